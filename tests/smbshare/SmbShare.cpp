/*
 * Drives a test SMB share by running a shell script for each step of its life and keeping the
 * mount point the script reports. Up has to succeed first, since it supplies the path that Mounted
 * and WaitUntilSeen build on. Files are then written on the server's side, and WaitUntilSeen polls
 * both sides until their names, sizes and times agree. The destructor has the script take
 * everything down.
 */
#include "SmbShare.h"

#include "support/ProgramRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Size and time (milliseconds, the inventory's precision) of every file below root.
QMap<QString, QString> Stamps(const QString &root)
{
    QMap<QString, QString> stamps;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        stamps.insert(QDir(root).relativeFilePath(path),
                      QStringLiteral("%1 %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch()));
    }
    return stamps;
}

} // namespace

TSmbShare::TSmbShare(const QString &dir) : FDir(dir) {}

TSmbShare::~TSmbShare()
{
    // The folder decides, not FUp, so a share that came up halfway is taken down too.
    if (QFileInfo::exists(FDir))
        script({QStringLiteral("down"), FDir});
}

bool TSmbShare::script(const QStringList &args, QString *out, int *code) const
{
    QProcess p;
    p.start(QStringLiteral(SMBSHARE_SCRIPT), args);
    const bool ended = p.waitForFinished(60000);
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    const QString text = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    const QString errors = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    // Standard output wins; the error text stands in when there is none.
    if (out)
        *out = text.isEmpty() ? errors : text;
    // -1 marks a script that timed out or crashed, apart from any exit code of its own.
    if (code)
        *code = ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    const bool ok = ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    // A caller that takes the output reports the trouble itself, as Up does; for the others the
    // test is failed here.
    if (!ok && !out)
        ADD_FAILURE() << "smbshare.sh " << args.join(QLatin1Char(' ')).toStdString() << ": " << errors.toStdString();
    return ok;
}

bool TSmbShare::Up(QString &problem, bool &missingPart)
{
    int code = 0;
    QString out;
    FUp = script({QStringLiteral("up"), FDir, QString::number(QCoreApplication::applicationPid())}, &out, &code);
    missingPart = code == 77;
    // The mount point is the last line of the output, so earlier lines do no harm.
    if (FUp)
        FMounted = out.section(QLatin1Char('\n'), -1);
    else
        problem = missingPart ? out.mid(out.indexOf(QLatin1Char(':')) + 2) : out;
    return FUp;
}

QString TSmbShare::Served(const QString &rel) const
{
    return FDir + QStringLiteral("/share") + (rel.isEmpty() ? QString() : QLatin1Char('/') + rel);
}

QString TSmbShare::Mounted(const QString &rel) const
{
    return rel.isEmpty() ? FMounted : FMounted + QLatin1Char('/') + rel;
}

void TSmbShare::Write(const QString &rel, const QByteArray &data, const QDateTime &time) const
{
    programrun::Write(Served(rel), data, time);
}

bool TSmbShare::WaitUntilSeen()
{
    const QMap<QString, QString> served = Stamps(Served());
    // A name seen before and removed since is still found for a while,
    // though no longer listed.
    QStringList removed;
    for (const QString &name : std::as_const(FSeen))
        if (!served.contains(name))
            removed << name;
    const auto removedGone = [&] {
        return std::none_of(removed.begin(), removed.end(), [&](const QString &name) { return QFileInfo::exists(Mounted(name)); });
    };
    // 200 rounds of 50 ms make the 10 s; the time spent listing both trees comes on top.
    for (int waited = 0; waited < 10000; waited += 50) {
        if (Stamps(FMounted) == served && removedGone()) {
            // Updated on success alone, so after a timeout the next wait still checks the names
            // removed before.
            FSeen = served.keys();
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

void TSmbShare::StopServer()
{
    script({QStringLiteral("stop-server"), FDir});
}

void TSmbShare::StartServer()
{
    script({QStringLiteral("start-server"), FDir});
}

void TSmbShare::LoseMount()
{
    script({QStringLiteral("lose-mount"), FDir});
}

void TSmbShare::Remount()
{
    script({QStringLiteral("remount"), FDir});
}
