#include "updater/CommandLineHelp.h"
#include "updater/MainForm.h"

#include "platform/ShutdownSignal.h"
#include "updater/CheckRun.h"

int main(int argc, char **argv)
{
    // Every log line of an unattended run goes to standard error too: a
    // reader that has gone away must not end the run.
    platform::TShutdownSignal::IgnoreBrokenPipe();
    // The updater's own options are answered, or refused, before anything
    // of the program body runs.
    TCommandLine line = ReadCommandLine(argc, argv);
    if (line.Answered)
        return *line.Answered;
    SetCheckRun(line.Check);
    return TMainForm::Main(int(line.Arguments.size()) - 1, line.Arguments.data());
}
