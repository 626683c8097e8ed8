#include "updater/CommandLineHelp.h"
#include "updater/MainForm.h"

#include "platform/ShutdownSignal.h"

int main(int argc, char **argv)
{
    // Every log line of an unattended run goes to standard error too: a
    // reader that has gone away must not end the run.
    platform::TShutdownSignal::IgnoreBrokenPipe();
    // --help and --version are answered before anything of the program body runs.
    if (const std::optional<int> answered = AnswerInformationSwitch(argc, argv))
        return *answered;
    return TMainForm::Main(argc, argv);
}
