#pragma once
// A file system of its own for a test: an image file in a temporary folder,
// attached to a loop device, made into ext4 or XFS and mounted. Cut() is a
// power cut as crash-consistency suites make one: the file-system shutdown
// ioctl without a log flush (what `xfs_io -x -c shutdown` sends), after
// which nothing that was not on the disk yet gets there; Remount() then
// unmounts it and mounts it again, which replays the log. The image, the
// loop device and the mount point carry the process id, and all go at the
// end, also when the test fails; the mounts are seen by this process and its
// children alone.
//
// Needs root, loop devices and the mkfs tool of the type; Available() says
// why not where it cannot be.
#include <QList>
#include <QString>
#include <QStringList>

class TLoopFileSystem {
public:
    // type: "ext4" or "xfs"; tag tells two file systems of a test apart.
    TLoopFileSystem(const QString &type, const QString &tag);
    ~TLoopFileSystem();
    TLoopFileSystem(const TLoopFileSystem &) = delete;
    TLoopFileSystem &operator=(const TLoopFileSystem &) = delete;

    // Empty when the file system is mounted; otherwise why it is not.
    const QString &Unavailable() const { return FUnavailable; }
    const QString &MountPoint() const { return FMountPoint; }

    // Everything written so far reaches the disk (syncfs).
    bool Sync() const;
    // Unmounts (waiting a bounded time for what still uses it) and mounts
    // again; false with Unavailable() set when that fails.
    bool Remount();

    // Shuts the file systems down at once, without flushing their logs.
    static bool Cut(const QList<TLoopFileSystem *> &systems);

private:
    bool run(const QString &program, const QStringList &args);
    bool mount();
    bool unmount();

    QString FType;
    QString FFolder;     // holds the image and the mount point
    QString FImage;
    QString FDevice;     // /dev/loopN, once attached
    int FDeviceFd = -1;  // holds the device while the test runs
    bool FAutoclear = false;
    QString FMountPoint;
    bool FMounted = false;
    QString FUnavailable;
};
