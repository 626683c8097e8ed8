#include "updater/HeadlessRun.h"

#include "common/Log.h"
#include "platform/DisplaySession.h"
#include "platform/JournalStream.h"
#include "platform/Process.h"
#include "ui/InstallUserInterface.h"

namespace {

TAudience g_audience = TAudience::Display;
// The log line that says why the run is unattended, for a run that did not
// ask for it.
QString g_audienceLine;

// The first platform the caller named (Qt takes "a;b" as a list to try and
// "name:options" as options), in lower case.
QString askedPlatform()
{
    return qEnvironmentVariable("QT_QPA_PLATFORM").section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0).trimmed().toLower();
}

bool showsNoWindow(const QString &platform)
{
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// The platforms that need a display server; an empty one is Qt's default.
bool needsDisplay(const QString &platform)
{
    return platform.isEmpty() || platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

void setUnattended()
{
    if (!UnattendedRequested())
        platform::Process::SetOwnVariable("UPDATER_UNATTENDED", "1");
}

} // namespace

TAudience PrepareHeadlessRun()
{
    const QString platformName = askedPlatform();
    if (showsNoWindow(platformName)) {
        g_audience = TAudience::Invisible;
        // "0" says that someone answers the windows all the same (tests,
        // tools that drive them).
        if (!UnattendedRequested() && qEnvironmentVariable("UPDATER_UNATTENDED") != QLatin1String("0")) {
            g_audienceLine = QStringLiteral("The platform %1 shows no window: the updater runs unattended.").arg(platformName);
            setUnattended();
        }
        return g_audience;
    }
    if (!needsDisplay(platformName))
        return g_audience;
    const platform::TDisplayProbe probe = platform::ProbeDisplay();
    if (probe.Usable)
        return g_audience;
    g_audience = TAudience::Headless;
    const QString tried = probe.Description.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(probe.Description);
    g_audienceLine =
        QStringLiteral("No display%1: the updater runs on the offscreen platform, unattended, and does not start the client.")
            .arg(tried);
    platform::Process::SetOwnVariable("QT_QPA_PLATFORM", "offscreen");
    setUnattended();
    return g_audience;
}

TAudience RunAudience()
{
    return g_audience;
}

void StartRunLog()
{
    // A service's standard error is the journal, which takes the lines in
    // its own form. (A desktop session may hand the journal to the client,
    // and so to the updater it starts: attended runs leave it alone.)
    if (UnattendedRequested())
        CopyLogToStandardError(true, platform::StandardErrorIsJournal());
    if (!g_audienceLine.isEmpty())
        Log(g_audienceLine);
}
