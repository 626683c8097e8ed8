#include "updater/CommandLineHelp.h"
#include "updater/MainForm.h"

int main(int argc, char **argv)
{
    // --help and --version are answered before anything of the program body runs.
    if (const std::optional<int> answered = AnswerInformationSwitch(argc, argv))
        return *answered;
    return TMainForm::Main(argc, argv);
}
