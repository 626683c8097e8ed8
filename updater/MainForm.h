#pragma once

class TMainForm {
public:
    // The program body: start-up, the update run, exit code.
    static int Main(int argc, char **argv);
};
