#include "updater/FaultSeam.h"

#include "platform/FileSystem.h"

#include <QList>
#include <QPair>
#include <QString>

using platform::FileOp;

void InstallFaultsFromEnvironment()
{
    const QString definition = qEnvironmentVariable("UPDATER_FAULTS");
    if (definition.isEmpty())
        return;
    static const QList<QPair<QString, FileOp>> OpNames = {
        {QStringLiteral("rename"), FileOp::Rename},   {QStringLiteral("copy"), FileOp::Copy},
        {QStringLiteral("delete"), FileOp::Delete},   {QStringLiteral("write"), FileOp::Write},
        {QStringLiteral("mkdir"), FileOp::CreateDir}, {QStringLiteral("settime"), FileOp::SetTime},
        {QStringLiteral("setattr"), FileOp::SetAttr},
    };
    QList<QPair<FileOp, QString>> faults;
    for (const QString &entry : definition.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString op = entry.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
        const QString text = entry.section(QLatin1Char(':'), 1);
        for (const auto &known : OpNames)
            if (known.first == op)
                faults.append({known.second, text});
    }
    platform::FileSystem::SetFaultHook([faults](FileOp op, const QString &nativePath) {
        for (const auto &fault : faults)
            if (fault.first == op && nativePath.contains(fault.second, Qt::CaseInsensitive))
                return true;
        return false;
    });
}
