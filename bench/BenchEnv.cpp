#include "bench/BenchEnv.h"

#include "common/Log.h"
#include "params/UpdaterParams.h"
#include "platform/LocalTimeZone.h"

#include <cstdio>
#include <sys/resource.h>

namespace bench {

void PrepareProcess()
{
    platform::PinLocalTimeZone();
}

QString ResourceListXml(const QStringList &masks)
{
    QString items;
    for (const QString &mask : masks)
        items += QStringLiteral("<ITEM PATH=\"%1\"/>").arg(mask.toHtmlEscaped());
    return QStringLiteral("<RESOURCELIST><RESOURCE><RESOURCE NAME=\"CLIENT\" REQUIRED=\"1\"><ITEM>") + items
         + QStringLiteral("</ITEM></RESOURCE></RESOURCE></RESOURCELIST>");
}

void InitUpdater(const QStringList &masks)
{
    InitLog();
    TUpdaterParams::Init();
    UpdaterParams().SetResData(ResourceListXml(masks));
}

QStringList UpdateNames(const QStringList &resourceNames)
{
    QStringList names = resourceNames;
    names.removeAll(QStringLiteral("UPDATER"));
    return names;
}

long PeakResidentKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int Fail(const char *program, const QString &message)
{
    std::fprintf(stderr, "%s: %s\n", program, message.toLocal8Bit().constData());
    return 1;
}

} // namespace bench
