#include "LoopFileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/loop.h>
#include <linux/types.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// The shutdown request of XFS, which ext4 answers too (EXT4_IOC_SHUTDOWN),
// and its flag that leaves the log as it is on the disk.
constexpr unsigned long ShutdownRequest = _IOR('X', 125, __u32);
constexpr __u32 ShutdownNoLogFlush = 2;

// XFS refuses to make file systems below 300 MiB; the image is sparse.
constexpr qint64 ImageBytes = qint64(320) << 20;

int ImageCount = 0;

// The mounts live in a mount namespace of this process: a process that
// makes a namespace of its own meanwhile (other tests do) would otherwise
// take a copy of them, which keeps the shut-down file system alive past our
// unmount, so that mounting again finds it still shut down. They also go
// with the process, however it ends. Before main, while there is one thread
// (a process with several cannot change its namespace).
[[maybe_unused]] const bool MountsPrivate = [] {
    return ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

TLoopFileSystem::TLoopFileSystem(const QString &type, const QString &tag) : FType(type)
{
    if (::geteuid() != 0) {
        FUnavailable = QStringLiteral("needs root to attach loop devices and mount");
        return;
    }
    if (!QFile::exists(QStringLiteral("/dev/loop-control"))) {
        FUnavailable = QStringLiteral("the kernel offers no loop devices (/dev/loop-control)");
        return;
    }
    const QString mkfs = QStringLiteral("mkfs.") + type;
    if (QStandardPaths::findExecutable(mkfs, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty()
        && QStandardPaths::findExecutable(mkfs).isEmpty()) {
        FUnavailable = mkfs + QStringLiteral(" is not installed");
        return;
    }
    const QString name = QStringLiteral("powercut-%1-%2-%3-%4").arg(::getpid()).arg(type, tag).arg(++ImageCount);
    FFolder = QDir::tempPath() + QLatin1Char('/') + name;
    FImage = FFolder + QStringLiteral("/image");
    FMountPoint = FFolder + QStringLiteral("/mnt");
    if (!QDir().mkpath(FMountPoint)) {
        FUnavailable = QStringLiteral("cannot make ") + FMountPoint;
        return;
    }
    QFile image(FImage);
    if (!image.open(QIODevice::WriteOnly) || !image.resize(ImageBytes)) {
        FUnavailable = QStringLiteral("cannot make the image ") + FImage;
        return;
    }
    image.close();
    const QStringList quiet = type == QLatin1String("xfs") ? QStringList{QStringLiteral("-q"), QStringLiteral("-f")}
                                                           : QStringList{QStringLiteral("-q"), QStringLiteral("-F")};
    if (!run(mkfs, quiet + QStringList{FImage}))
        return;
    QProcess losetup;
    losetup.start(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), FImage});
    if (!losetup.waitForFinished(30000) || losetup.exitCode() != 0) {
        FUnavailable = QStringLiteral("no loop device: ") + QString::fromLocal8Bit(losetup.readAllStandardError()).trimmed();
        return;
    }
    FDevice = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
    // Detached by the kernel once the last descriptor goes, ours included,
    // even when the process is killed.
    FDeviceFd = ::open(QFile::encodeName(FDevice).constData(), O_RDONLY | O_CLOEXEC);
    loop_info64 info{};
    if (FDeviceFd >= 0 && ::ioctl(FDeviceFd, LOOP_GET_STATUS64, &info) == 0) {
        info.lo_flags |= LO_FLAGS_AUTOCLEAR;
        FAutoclear = ::ioctl(FDeviceFd, LOOP_SET_STATUS64, &info) == 0;
    }
    mount();
}

TLoopFileSystem::~TLoopFileSystem()
{
    // Detached at the last, so that the device and the folder go all the same.
    if (FMounted && !unmount() && ::umount2(QFile::encodeName(FMountPoint).constData(), MNT_DETACH) == 0)
        FMounted = false;
    if (FDeviceFd >= 0)
        ::close(FDeviceFd);
    // Once cleared, the device may already be another process's.
    if (!FDevice.isEmpty() && !FAutoclear)
        run(QStringLiteral("losetup"), {QStringLiteral("-d"), FDevice});
    if (!FFolder.isEmpty() && !FMounted)
        QDir(FFolder).removeRecursively();
}

bool TLoopFileSystem::run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        FUnavailable = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(" failed: ")
                     + QString::fromLocal8Bit(p.readAll()).trimmed();
        return false;
    }
    return true;
}

bool TLoopFileSystem::mount()
{
    if (::mount(QFile::encodeName(FDevice).constData(), QFile::encodeName(FMountPoint).constData(),
                FType.toLatin1().constData(), 0, nullptr)
        != 0) {
        FUnavailable = QStringLiteral("cannot mount %1 (%2) on %3: %4").arg(FDevice, FType, FMountPoint, errnoText());
        return false;
    }
    FMounted = true;
    // A file system still shut down is the old one, kept by someone.
    if (!Sync()) {
        FUnavailable = QStringLiteral("%1 mounted again on %2 is still shut down: %3").arg(FDevice, FMountPoint, errnoText());
        return false;
    }
    FUnavailable.clear();
    return true;
}

bool TLoopFileSystem::unmount()
{
    // A process killed a moment ago, or the client it started, may still
    // hold a file open for a while.
    QElapsedTimer clock;
    clock.start();
    while (::umount2(QFile::encodeName(FMountPoint).constData(), 0) != 0) {
        if (errno != EBUSY || clock.elapsed() > 20000) {
            FUnavailable = QStringLiteral("cannot unmount %1: %2").arg(FMountPoint, errnoText());
            return false;
        }
        QThread::msleep(20);
    }
    FMounted = false;
    return true;
}

bool TLoopFileSystem::Sync() const
{
    const int fd = ::open(QFile::encodeName(FMountPoint).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

bool TLoopFileSystem::Remount()
{
    return unmount() && mount();
}

bool TLoopFileSystem::Cut(const QList<TLoopFileSystem *> &systems)
{
    // Every descriptor first, so that the shutdowns follow each other at once.
    QList<int> fds;
    for (TLoopFileSystem *system : systems)
        fds << ::open(QFile::encodeName(system->FMountPoint).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = true;
    for (int fd : fds) {
        __u32 flags = ShutdownNoLogFlush;
        ok = fd >= 0 && ::ioctl(fd, ShutdownRequest, &flags) == 0 && ok;
    }
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
    return ok;
}
