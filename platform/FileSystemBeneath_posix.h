#pragma once
// The way from a held folder (FileSystem::THeldFolder) to the names beneath
// it, for the operations of the file system layer. Declared apart so that
// tests can take the way without openat2 on any kernel.
#include <QByteArray>

namespace platform::posix {

// A path as the *at system calls take it: a folder descriptor and a name in
// that folder. Beneath a held folder the folder is opened from the held
// folder's descriptor with no symbolic link allowed on the way, and Held
// tells the caller to follow no link at the name either; elsewhere the
// folder is AT_FDCWD and the name the whole path.
class TAtPath {
public:
    TAtPath() = default;
    ~TAtPath();
    TAtPath(const TAtPath &) = delete;
    TAtPath &operator=(const TAtPath &) = delete;

    // False, with errno, when the way to the name is refused.
    bool Open(const QByteArray &native);
    int Dir() const { return FDir; }
    const char *Name() const { return FName.constData(); }
    bool Held() const { return FOwned >= 0; }
    // The name through /proc/self/fd, for calls that take paths alone; Held only.
    QByteArray ProcPath() const;

private:
    int FDir = -100; // AT_FDCWD
    int FOwned = -1;
    QByteArray FName;
};

// The folder relative ("/" separators, no ".." parts; empty for root itself)
// beneath the folder descriptor root, as an O_PATH descriptor: openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or, with walk or on kernels without
// it, one O_NOFOLLOW open per component. -1 with errno (ELOOP for a link on
// the way, EXDEV for a way out) when refused.
int OpenFolderBeneath(int root, const QByteArray &relative, bool walk = false);

// Makes every operation take the walk, as on a kernel without openat2 (tests).
void SetWalkOnly(bool walkOnly);

} // namespace platform::posix
