#pragma once
// The updater's own options, told apart from the client's switches before
// anything else of the program runs. Options begin with "--"; the
// questions --help (-h) and --version (-V) are options only as the one
// argument, and are then answered on standard output with no application
// object, no display, no log line, no lock, no registry or file change.
// --status (alone) prints the last run's result line. --check, anywhere,
// makes the run a dry one (CheckRun.h) and is taken out of the arguments.
// Any other argument beginning with "--" is refused with the usage on
// standard error and exit code 64, nothing done; every other argument keeps
// its meaning and goes to the program body unseen. Raises nothing.
#include <QString>

#include <optional>
#include <vector>

// The usage text, GNU style: what the program does, the switches, the
// environment, the files and the exit codes.
QString UsageText();
// "updater <version of the build>" and the versions of Qt, libcurl and zlib
// the process runs with.
QString VersionText();

struct TCommandLine {
    // The exit code when the command line has been answered (a question,
    // --status, a refusal); otherwise the program body runs.
    std::optional<int> Answered;
    bool Check = false;
    // argv less the updater's options, for the program body; ends in null.
    std::vector<char *> Arguments;
};

// Reads the options, answering what needs no run. Prints to standard output
// (1 when it cannot be written) or, for a refusal, to standard error.
TCommandLine ReadCommandLine(int argc, char **argv);
