#include "updater/FaultSeam.h"

#include "platform/FileSystem.h"

#include <QList>
#include <QPair>
#include <QString>

#include <algorithm>
#include <chrono>
#include <thread>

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
        {QStringLiteral("setattr"), FileOp::SetAttr}, {QStringLiteral("exchange"), FileOp::Exchange},
    };
    QList<QPair<FileOp, QString>> faults;
    int slowMs = 0;
    for (const QString &entry : definition.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString op = entry.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
        const QString text = entry.section(QLatin1Char(':'), 1);
        if (op == QLatin1String("slow"))
            slowMs = std::max(0, text.trimmed().toInt());
        for (const auto &known : OpNames)
            if (known.first == op)
                faults.append({known.second, text});
    }
    platform::FileSystem::SetFaultHook([faults, slowMs](FileOp op, const QString &nativePath) {
        // Storage as slow as a network file system's: not interrupted by
        // the abort request, as a system call would not be.
        if (slowMs > 0 && (op == FileOp::Rename || op == FileOp::Delete))
            std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
        for (const auto &fault : faults)
            if (fault.first == op && nativePath.contains(fault.second, Qt::CaseInsensitive))
                return true;
        return false;
    });
}
