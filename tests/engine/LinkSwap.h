#pragma once
// A folder of the program tree swapped for a symbolic link to an outside
// copy of itself in the middle of an update, at a moment chosen through the
// fault seam (which every file operation asks just before its system call,
// after its names were judged). The copy holds every name the run expects,
// so a step that followed the link would succeed there and show in the
// copy's picture.
#include "EngineFixture.h"

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace enginetest {

// Every entry below folder: name -> content (for a file), mode and time.
inline QMap<QString, QString> Picture(const QString &folder)
{
    QMap<QString, QString> picture;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        QFile file(path);
        const QByteArray content = S_ISREG(st.st_mode) && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        picture.insert(QDir(folder).relativeFilePath(path), QStringLiteral("%1 %2 %3")
                                                                .arg(st.st_mode, 0, 8)
                                                                .arg(qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec)
                                                                .arg(QString::fromLatin1(content.toHex())));
    }
    return picture;
}

class TLinkSwap {
public:
    // sub: a folder of program (relative, "/" separators).
    TLinkSwap(const TTree &program, const QString &sub) : FProgram(program), FSub(sub) {}
    ~TLinkSwap() { Restore(); }

    void Swap()
    {
        if (FSwapped)
            return;
        const QString real = FProgram.Path(FSub);
        ASSERT_EQ(::rename(QFile::encodeName(real).constData(), QFile::encodeName(real + ".real").constData()), 0);
        copyTree(real + ".real", FOutside.Path("copy"));
        ASSERT_EQ(::symlink(QFile::encodeName(FOutside.Path("copy")).constData(), QFile::encodeName(real).constData()), 0);
        FBefore = Picture(FOutside.Path());
        FSwapped = true;
    }
    void Restore()
    {
        if (!FSwapped)
            return;
        const QString real = FProgram.Path(FSub);
        ::unlink(QFile::encodeName(real).constData());
        ::rename(QFile::encodeName(real + ".real").constData(), QFile::encodeName(real).constData());
        FSwapped = false;
    }
    bool Swapped() const { return FSwapped; }
    // What changed outside since the swap, one line each: empty when nothing did.
    std::string OutsideChanges() const
    {
        const QMap<QString, QString> now = Picture(FOutside.Path());
        QStringList changes;
        for (auto it = FBefore.begin(); it != FBefore.end(); ++it)
            if (now.value(it.key()) != it.value())
                changes << (now.contains(it.key()) ? "changed " : "removed ") + it.key();
        for (auto it = now.begin(); it != now.end(); ++it)
            if (!FBefore.contains(it.key()))
                changes << "added " + it.key();
        return changes.join(QLatin1Char('\n')).toStdString();
    }

private:
    static void copyTree(const QString &from, const QString &to)
    {
        QDir().mkpath(to);
        QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(path);
            if (QFileInfo(path).isDir()) {
                QDir().mkpath(target);
                continue;
            }
            ASSERT_TRUE(QFile::copy(path, target)) << target.toStdString();
            QFile copy(target);
            ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
            copy.setFileTime(QFileInfo(path).lastModified(), QFileDevice::FileModificationTime);
        }
    }

    const TTree &FProgram;
    QString FSub;
    TTree FOutside;
    QMap<QString, QString> FBefore;
    bool FSwapped = false;
};

// When the swap happens: at the nth operation (counting from 0) that the
// fault seam is asked about and that when accepts.
struct TSwapMoment {
    using TWhen = std::function<bool(platform::FileOp op, const QString &nativePath)>;
    int Nth = 0;
    TWhen When = [](platform::FileOp, const QString &) { return true; };
    // Makes this operation fail (to drive a run into its rollback).
    TWhen Fail = [](platform::FileOp, const QString &) { return false; };
};

// Runs run with the seam set: swap at the moment, and counts the operations
// asked about. Answers how many there were.
inline int RunWithSwap(TLinkSwap &swap, const TSwapMoment &moment, const std::function<void()> &run)
{
    int seen = 0;
    const TFaultScope faults([&](platform::FileOp op, const QString &path) {
        if (moment.When(op, path) && seen++ == moment.Nth)
            swap.Swap();
        return moment.Fail(op, path);
    });
    run();
    return seen;
}

} // namespace enginetest
