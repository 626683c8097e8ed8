#pragma once
// A named mutex shared by all processes of the user, as the updater and the
// client use it: one process at a time holds a name, and others can see that
// it is held. There is no waiting for it; "exists" means another holder.
// The system releases it when the holding process ends, however it ends, and
// it is not inherited by programs that the holder starts.
//
// On POSIX it is an flock on a lock file (mode 0600) named after the mutex in
// the runtime folder (RuntimeFolder.h). Lock files stay behind when released:
// removing them would let two processes lock different files of one name.
#include <QString>
#include <memory>

namespace platform {

class TNamedMutex {
public:
    // Creates the mutex, or opens it when another process holds it: then
    // AlreadyExisted() is true and this object holds nothing. initialOwner is
    // accepted for the callers' sake; a created mutex is always held. Null
    // when the lock file cannot be made.
    static std::unique_ptr<TNamedMutex> Create(const QString &name, bool initialOwner);
    // Whether a process (this one included, through another object) holds it.
    static bool Exists(const QString &name);

    ~TNamedMutex(); // releases it
    TNamedMutex(const TNamedMutex &) = delete;
    TNamedMutex &operator=(const TNamedMutex &) = delete;

    bool AlreadyExisted() const { return FAlreadyExisted; }
    bool Held() const { return !FAlreadyExisted; }

private:
    TNamedMutex(int fd, bool alreadyExisted) : FFd(fd), FAlreadyExisted(alreadyExisted) {}
    int FFd;
    bool FAlreadyExisted;
};

// The lock file of a mutex name (native form), for messages and tests.
QString NamedMutexFile(const QString &name);

} // namespace platform
