#include "updater/HeadlessRun.h"

#include "common/Log.h"
#include "platform/DisplaySession.h"
#include "ui/InstallUserInterface.h"

bool PrepareHeadlessRun()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || platform::DisplayAvailable())
        return false;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("UPDATER_UNATTENDED", "1");
    return true;
}

void StartRunLog(bool headless)
{
    if (UnattendedRequested())
        CopyLogToStandardError(true);
    if (headless)
        Log(QStringLiteral("No display: the updater runs on the offscreen platform, unattended."));
}
