#pragma once
// A share served by smbd in a network namespace of its own and mounted here
// through the FUSE SMB client (tools/smbshare.sh does the work). The test
// writes the reference files on the server's side (Served) and the updater
// reads them through the mount (Mounted), as a desktop reads a Windows
// file server. Everything is removed when the object goes, and by the
// script's watchdog when the test process is killed.
#include <QDateTime>
#include <QString>
#include <QStringList>

// The regular suite runs the short round; ./dev smb the long one
// (SMBSHARE_ROUND=long), with more files to the same checks.
inline int ForRound(int shortRound, int longRound)
{
    return qEnvironmentVariable("SMBSHARE_ROUND") == QLatin1String("long") ? longRound : shortRound;
}

class TSmbShare {
public:
    // dir must not exist; it is made and removed whole.
    explicit TSmbShare(const QString &dir);
    ~TSmbShare();
    TSmbShare(const TSmbShare &) = delete;
    TSmbShare &operator=(const TSmbShare &) = delete;

    // True when the share is mounted; else why not, and whether that is a
    // missing part of the machine (skip) rather than a failure.
    bool Up(QString &problem, bool &missingPart);

    // The folder on the server's side, and a file in it.
    QString Served(const QString &rel = QString()) const;
    // The share as the desktop sees it: the folder the updater is given.
    QString Mounted(const QString &rel = QString()) const;

    // Writes a file on the server's side (folders made), with its time.
    void Write(const QString &rel, const QByteArray &data, const QDateTime &time) const;

    // Waits until every served file reads through the mount with its size
    // and time, and no other file does: the client keeps what it saw for a
    // second, a name removed since the last wait included. False when that
    // did not happen within 10 s.
    bool WaitUntilSeen();

    void StopServer();  // smbd ends: the file server went away
    void StartServer(); // and is back; the mount answers again
    void LoseMount();   // the FUSE client ends: the mount is lost
    void Remount();     // and mounts the share again

private:
    bool script(const QStringList &args, QString *out = nullptr, int *code = nullptr) const;

    QString FDir;
    QString FMounted;
    QStringList FSeen; // the served files at the last wait
    bool FUp = false;
};

// In a fixture's SetUp: brings the share up, skips the test when the machine
// lacks a part of it, and fails the test on any other trouble.
#define SMB_SHARE_UP_OR_SKIP(share)                                                                          \
    do {                                                                                                     \
        QString smbProblem;                                                                                  \
        bool smbMissingPart = false;                                                                         \
        if (!(share).Up(smbProblem, smbMissingPart)) {                                                       \
            if (smbMissingPart)                                                                              \
                GTEST_SKIP() << smbProblem.toStdString();                                                    \
            FAIL() << "the SMB share did not come up: " << smbProblem.toStdString();                         \
        }                                                                                                    \
    } while (false)
