#include "ui/PlatformNoise.h"

#include <QGuiApplication>
#include <QtGlobal>

namespace {

// The handler the filter passes messages on to; Qt's handlers are plain
// functions, so it cannot travel with the filter.
QtMessageHandler g_next = nullptr;

void filter(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support ")))
        return;
    g_next(type, context, message);
}

bool windowlessPlatform()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

} // namespace

TPlatformNoiseFilter::TPlatformNoiseFilter()
{
    Q_ASSERT(!g_next); // one filter at a time
    if (!windowlessPlatform())
        return;
    g_next = qInstallMessageHandler(filter); // Qt's default one when none was installed
    FInstalled = true;
}

TPlatformNoiseFilter::~TPlatformNoiseFilter()
{
    if (!FInstalled)
        return;
    qInstallMessageHandler(g_next);
    g_next = nullptr;
}
