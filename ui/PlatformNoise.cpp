#include "ui/PlatformNoise.h"

#include <QGuiApplication>
#include <QtGlobal>

namespace {

// The handler the filter passes messages on to; Qt's handlers are plain
// functions, so it cannot travel with the filter.
QtMessageHandler g_next = nullptr;
bool g_installed = false;

// Asked per message: the filter may be made before the platform is known.
bool windowlessPlatform()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

bool noise(const QString &message)
{
    // Qt's runtime folder, missing or unfit, is none of the updater's concern.
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))
        || (message.startsWith(QLatin1String("QStandardPaths: ")) && message.contains(QLatin1String("runtime directory"))))
        return true;
    return message.startsWith(QLatin1String("This plugin does not support ")) && windowlessPlatform();
}

void filter(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && noise(message))
        return;
    g_next(type, context, message);
}

} // namespace

TPlatformNoiseFilter::TPlatformNoiseFilter()
{
    if (g_installed)
        return;
    g_next = qInstallMessageHandler(filter); // Qt's default one when none was installed
    g_installed = FInstalled = true;
}

TPlatformNoiseFilter::~TPlatformNoiseFilter()
{
    if (!FInstalled)
        return;
    qInstallMessageHandler(g_next);
    g_next = nullptr;
    g_installed = false;
}
