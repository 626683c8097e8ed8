#pragma once
// Helpers for tests that run the real program binary in a client folder of
// its own, with a fake client that records how it was started.
#include "support/LogLines.h"
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>

namespace programrun {

inline void SetTime(const QString &path, const QDateTime &time)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
}

// Writes a file (folders created); with a time, that becomes its last-write time.
inline void Write(const QString &path, const QByteArray &data, const QDateTime &time = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
    f.close();
    if (time.isValid())
        SetTime(path, time);
}

inline QByteArray Read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file below folder with the digest of its content, except the program,
// its settings and the fake client's record.
inline QMap<QString, QString> Digests(const QString &folder)
{
    QMap<QString, QString> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(folder).relativeFilePath(path);
        if (rel != QLatin1String("started.txt") && rel != QLatin1String("updater") && rel != QLatin1String("Tarvo2Clnt.ini"))
            files.insert(rel, QString::fromLatin1(QCryptographicHash::hash(Read(path), QCryptographicHash::Md5).toHex()));
    }
    return files;
}

inline void MakeExecutable(const QString &path)
{
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The fake client's script: each start adds its arguments, one a line, to
// started.txt. The new record is written beside the client folder and renamed
// over the old one, so that a reader sees each start whole or not at all.
inline QByteArray FakeClientScript(const QString &version)
{
    return QStringLiteral("#!/bin/sh\n# client %1\n"
                          "d=\"$(dirname \"$0\")\"\n"
                          "t=\"$(mktemp \"$d/../.started.XXXXXX\" 2>/dev/null)\" || "
                          "{ for a in \"$@\"; do echo \"$a\"; done >> \"$d/started.txt\"; exit 0; }\n"
                          "{ cat \"$d/started.txt\" 2>/dev/null; for a in \"$@\"; do echo \"$a\"; done; } > \"$t\"\n"
                          "mv -f \"$t\" \"$d/started.txt\"\n")
        .arg(version)
        .toUtf8();
}

inline void WriteFakeClient(const QString &folder, const QString &version)
{
    Write(folder + QStringLiteral("/MainController.exe"), FakeClientScript(version));
    MakeExecutable(folder + QStringLiteral("/MainController.exe"));
}

// The program binary and version 1 of the fake client.
inline void InstallProgram(const QString &folder, const QString &updaterBinary)
{
    QDir().mkpath(folder);
    ASSERT_TRUE(QFile::copy(updaterBinary, folder + QStringLiteral("/updater")));
    MakeExecutable(folder + QStringLiteral("/updater"));
    WriteFakeClient(folder, QStringLiteral("1"));
}

// How the program is run, beyond its folder and arguments.
struct TProgramRun {
    QProcessEnvironment Environment; // exactly this environment
    QString WorkingFolder;           // empty: the program's folder
    int TimeoutMs = 60000;
};

// What a run gave: its exit code (-1 when it did not end in time, -2 when it
// crashed) and its standard output and error.
struct TProgramResult {
    int ExitCode = -1;
    QString StdOut;
    QString StdErr;
};

inline TProgramResult RunProgram(const QString &folder, const QStringList &args, const TProgramRun &how)
{
    QProcess p;
    p.setProcessEnvironment(how.Environment);
    p.setWorkingDirectory(how.WorkingFolder.isEmpty() ? folder : how.WorkingFolder);
    p.start(folder + QStringLiteral("/updater"), args);
    TProgramResult result;
    if (!p.waitForFinished(how.TimeoutMs)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "the updater did not end";
        return result;
    }
    result.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    result.StdOut = QString::fromLocal8Bit(p.readAllStandardOutput());
    result.StdErr = QString::fromLocal8Bit(p.readAllStandardError());
    return result;
}

// Runs the program in folder with exactly this environment; returns its exit
// code as RunProgram does.
inline int RunWithEnvironment(const QString &folder, const QStringList &args, const QProcessEnvironment &env,
                              QString &stdErr, int timeoutMs = 60000)
{
    const TProgramResult result = RunProgram(folder, args, {env, QString(), timeoutMs});
    stdErr = result.StdErr;
    return result.ExitCode;
}

// Runs the program in folder, unattended and headless.
inline int Run(const QString &folder, const QStringList &args, const QStringList &extraEnv, QString &stdErr,
               int timeoutMs = 60000)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("UPDATER_UNATTENDED"), QStringLiteral("1"));
    for (const QString &kv : extraEnv)
        env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    return RunWithEnvironment(folder, args, env, stdErr, timeoutMs);
}

// The fake client's recorded arguments, once it has been started.
inline QStringList StartedWith(const QString &folder, int waitMs = 5000)
{
    const QString path = folder + QStringLiteral("/started.txt");
    for (int waited = 0; !QFile::exists(path) && waited < waitMs; waited += 20)
        QThread::msleep(20);
    if (!QFile::exists(path))
        return {QStringLiteral("<not started>")};
    return QString::fromUtf8(Read(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The same, and the record removed, so that the next run's start is seen alone.
// The client is started after the updater has ended: remove the file at once
// and a start still on its way lands in the next run's record.
inline QStringList TakeStarted(const QString &folder, int waitMs = 10000)
{
    const QStringList started = StartedWith(folder, waitMs);
    QFile::remove(folder + QStringLiteral("/started.txt"));
    return started;
}

// The log's messages without their time stamps.
inline QStringList LogMessages(const QString &logPath)
{
    return QFile::exists(logPath) ? LogMessagesOf(QString::fromUtf8(Read(logPath))) : QStringList();
}

} // namespace programrun
