#pragma once
// Real temporary folders for the engine tests: files with chosen content and
// last-write time, a byte-for-byte picture of a tree; the fault seam's
// guard (TFaultScope) comes with them.
#include "platform/FileSystem.h"
#include "support/FaultScope.h"
#include "updater/engine/UpdaterTransaction.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace enginetest {

// A fixed time, so that two files written with it compare equal.
inline QDateTime FixedTime(int secondsLater = 0)
{
    return QDateTime(QDate(2023, 3, 14), QTime(10, 20, 30, 250)).addSecs(secondsLater);
}

class TTree {
public:
    TTree() { EXPECT_TRUE(FDir.isValid()); }

    // Native path of the tree (or of a file in it); the engines accept it as
    // it stands.
    QString Path(const QString &rel = QString()) const
    {
        return rel.isEmpty() ? FDir.path() : FDir.path() + QLatin1Char('/') + rel;
    }

    void Write(const QString &rel, const QByteArray &content, const QDateTime &time = FixedTime()) const
    {
        const QString path = Path(rel);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(content);
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }

    QByteArray Read(const QString &rel) const
    {
        QFile file(Path(rel));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    bool Exists(const QString &rel) const { return QFileInfo::exists(Path(rel)); }

    // The permission bits of a file; -1 when it is missing.
    int Mode(const QString &rel) const
    {
        struct stat st;
        return ::stat(QFile::encodeName(Path(rel)).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }
    void SetMode(const QString &rel, int mode) const
    {
        ASSERT_EQ(::chmod(QFile::encodeName(Path(rel)).constData(), mode_t(mode)), 0) << rel.toStdString();
    }

    // Every file below the tree (relative name -> content).
    QMap<QString, QByteArray> Snapshot() const
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(FDir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            files.insert(QDir(FDir.path()).relativeFilePath(path), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        }
        return files;
    }

private:
    QTemporaryDir FDir;
};

// An installed file of tree moved aside and its new content staged, both
// journalled in the program-wide transaction.
inline void Stage(const TTree &tree, const QString &name, const QByteArray &oldContent, const QByteArray &newContent)
{
    tree.Write(name + ".~del", oldContent);
    tree.Write(name + ".~new", newContent);
    TUpdaterTransaction::GlobalAddChange(tree.Path(name + ".~del"), actDelete);
    TUpdaterTransaction::GlobalAddChange(tree.Path(name + ".~new"), actCopy);
}

} // namespace enginetest
