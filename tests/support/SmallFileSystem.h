#pragma once
// A tmpfs of a given size mounted on a folder for the length of a test, so
// that a full disk is real: unmounted (lazily, in case a child still holds a
// file there) when the object goes. Needs root; Mounted() is false, with the
// system's reason, where the mount is refused.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mount.h>

class TSmallFileSystem {
public:
    TSmallFileSystem(const QString &folder, const char *size) : FTarget(QFile::encodeName(folder))
    {
        const std::string options = std::string("size=") + size + ",mode=0755";
        FMounted = ::mount("tmpfs", FTarget.constData(), "tmpfs", 0, options.c_str()) == 0;
        if (!FMounted)
            FError = std::strerror(errno);
    }
    ~TSmallFileSystem()
    {
        if (FMounted)
            ::umount2(FTarget.constData(), MNT_DETACH);
    }
    TSmallFileSystem(const TSmallFileSystem &) = delete;
    TSmallFileSystem &operator=(const TSmallFileSystem &) = delete;

    bool Mounted() const { return FMounted; }
    std::string Error() const { return FError; }

private:
    QByteArray FTarget;
    bool FMounted = false;
    std::string FError;
};
