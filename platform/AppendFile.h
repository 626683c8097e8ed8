#pragma once
// A file that lines are appended to by name, as a log is: each line goes out
// in one write, so the lines of other processes sharing the file interleave
// but are not torn. The file stays open between lines instead of being
// opened for each; before every line one look at the name tells whether it
// still names the open file, and a file removed or replaced meanwhile (by a
// person, a log rotation, a test) is opened again, created readable and
// writable by its owner alone. Safe to use from several threads.
#include <QByteArray>
#include <QString>

#include <mutex>

namespace platform {

class TAppendFile {
public:
    TAppendFile() = default;
    ~TAppendFile();
    TAppendFile(const TAppendFile &) = delete;
    TAppendFile &operator=(const TAppendFile &) = delete;

    // Appends data to the file of that native path; false when it cannot be
    // opened or written (the reason in FileSystem::LastError). With a size
    // limit, a file that the data would take past it is first renamed to
    // its name + ".1" (replacing an older one) and a new file begun, so the
    // file stays below the limit unless one piece of data is larger.
    bool Append(const QString &nativePath, const QByteArray &data, qint64 sizeLimit = 0);
    void Close();

private:
    void closeLocked();
    // Opens the file; size is what it holds.
    bool openLocked(const QString &nativePath, qint64 &size);

    std::mutex FLock;
    QByteArray FPath;
    int FFd = -1;
    unsigned long long FDevice = 0;
    unsigned long long FInode = 0;
};

} // namespace platform
