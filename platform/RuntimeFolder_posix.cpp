#include "platform/RuntimeFolder.h"

#include "platform/PrivateFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A folder in the shared temporary folder may have been made by someone
// else beforehand, and one that was open to others may hold what they put
// there: only a real folder of ours, closed to others, will do.
bool safeSharedFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    return ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
           && (st.st_mode & 077) == 0;
}

} // namespace

QString RuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        const QString folder = runtime + QStringLiteral("/pelmar");
        // One that cannot hold ours is taken as not set: without a folder no
        // lock could be had and the updater would end at once, silently.
        QString problem;
        if (MakeOwnFolder(folder, TFolderSharing::Owner, problem))
            return folder;
    }
    const QString folder = QDir::tempPath() + QStringLiteral("/pelmar-%1").arg(::geteuid());
    return safeSharedFolder(folder) ? folder : QString();
}

QString RuntimeFileName(const QString &objectName)
{
    // Room for the folder and a suffix within a socket path (108 bytes).
    constexpr int MaxLength = 56;
    const QByteArray utf8 = objectName.toUtf8();
    QString escaped;
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || byte == '-' || byte == '_')
            escaped += QLatin1Char(c);
        else
            escaped += QStringLiteral("%%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    }
    if (escaped.isEmpty())
        escaped = QStringLiteral("%00");
    if (escaped.size() > MaxLength) {
        const QByteArray hash = QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex().left(16);
        escaped = escaped.left(MaxLength - 17) + QLatin1Char('~') + QString::fromLatin1(hash);
    }
    return escaped;
}

} // namespace platform
