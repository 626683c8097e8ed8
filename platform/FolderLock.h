#pragma once
// One updater per program folder, whatever the environment says: a lock tied
// to the folder itself, not to a runtime folder or user, held by one process
// at a time. The system releases it when the holder ends, however it ends,
// and programs that the holder starts do not inherit it.
//
// On POSIX it is an flock on the folder itself (opened read-only), so that
// nothing is added to the folder: every updater that opens the same folder,
// by whatever path, contends for the same lock. Where the users of a group
// share the folder's state, the lock is a file in that state instead, so
// that only the group's members can take it.
#include <QString>
#include <memory>

namespace platform {

class TFolderLock {
public:
    enum class TState {
        Held,        // this object holds the folder
        Busy,        // another holder has it
        Unavailable, // the folder cannot be opened or locked here
    };

    // Takes the lock on folder (Windows or native form) without waiting.
    // The object holds it only when State() is Held.
    static std::unique_ptr<TFolderLock> Acquire(const QString &folder);
    // The same on the lock file of a group's state folder (native), made
    // when missing, the group's to read and write; never through a link: a
    // link or a foreign file at the name is removed first.
    static std::unique_ptr<TFolderLock> AcquireFile(const QString &lockFile);

    ~TFolderLock(); // releases it
    TFolderLock(const TFolderLock &) = delete;
    TFolderLock &operator=(const TFolderLock &) = delete;

    TState State() const { return FState; }
    // The system's text for Unavailable.
    QString ErrorText() const { return FErrorText; }

private:
    static std::unique_ptr<TFolderLock> lock(int fd);
    TFolderLock(int fd, TState state, QString errorText) : FFd(fd), FState(state), FErrorText(std::move(errorText)) {}
    int FFd;
    TState FState;
    QString FErrorText;
};

} // namespace platform
