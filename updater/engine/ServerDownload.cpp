#include "updater/engine/ServerDownload.h"

#include "common/Conversions.h"
#include "common/Log.h"
#include "common/NError.h"
#include "common/NXMLUtils.h"
#include "platform/FileSystem.h"
#include "server/NServerExec.h"
#include "server/NServerMain.h"
#include "ui/UserInterface.h"

#include <QFile>

#include <isa-l/crc.h>

namespace fs = platform::FileSystem;
using platform::FileOp;

namespace {

[[noreturn]] void raiseLogged(const QString &message)
{
    ENError error(message, -1);
    LogError(error);
    throw error;
}

} // namespace

QString GetFileRequestText(const QString &AFileName, qint64 AOffset)
{
    return QStringLiteral("<CLIENTUPDATE action=\"get_file\" file_name=\"") + AFileName.toHtmlEscaped()
         + QStringLiteral("\" max_size=\"") + QString::number(GetFileMaxSize) + QStringLiteral("\" offset = \"")
         + QString::number(AOffset) + QStringLiteral("\"/>");
}

QDateTime DownloadFileTime(const QString &ATime)
{
    const TDateTime value = ParseIsoDateTime(ATime);
    if (value == 0)
        return QDateTime();
    const QDateTime local = DateTimeToQDateTime(value);
    if (!local.isValid() || local.date().year() < 1980 || local.date().year() > 2107)
        return QDateTime();
    const QTime t = local.time();
    return QDateTime(local.date(), QTime(t.hour(), t.minute(), t.second() & ~1));
}

TServerDownload::TServerDownload(TNServer &ASession, const QString &AFileName, const QString &AStagedFile)
    : FSession(ASession), FFileName(AFileName), FStagedFile(AStagedFile)
{
}

quint32 TServerDownload::Run()
{
    const QString native = fs::NativePath(FStagedFile);
    QFile file(native);
    if (fs::FaultInjected(FileOp::Write, native))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(FStagedFile, fs::LastErrorText()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(FStagedFile, file.errorString()));
    // ISA-L's crc32_gzip_refl gives zlib's crc32 values.
    quint32 crc = 0;
    FOffset = 0;
    QString time;
    TFileChunk chunk; // its buffer serves every chunk
    QString answer;
    for (;;) {
        FSession.GetNServerTaskIntf(LoadXMLRoot(GetFileRequestText(FFileName, FOffset)))->Exec(answer);
        ++FRequests;
        ReadFileChunk(answer, chunk);
        if (chunk.HasChunk) {
            if (fs::FaultInjected(FileOp::Write, native))
                throw EInOutError(QStringLiteral("Stream write error. %1").arg(fs::LastErrorText()));
            if (file.write(chunk.Data) != chunk.Data.size())
                throw EInOutError(QStringLiteral("Stream write error. %1").arg(file.errorString()));
            crc = crc32_gzip_refl(crc, reinterpret_cast<const unsigned char *>(chunk.Data.constData()), quint64(chunk.Data.size()));
        }
        UI().ProcessMessages();
        FOffset += chunk.Data.size();
        if (chunk.Finished) {
            time = chunk.Time;
            break;
        }
        // Asking again for the same offset would never end.
        if (!chunk.HasChunk)
            raiseLogged(QStringLiteral("Сервер не передал данные файла: ") + FFileName);
    }
    if (!file.resize(FOffset) || !file.flush())
        throw EInOutError(QStringLiteral("Stream write error. %1").arg(file.errorString()));
    file.close();
    const QDateTime fileTime = DownloadFileTime(time);
    if (fileTime.isValid() && !fs::SetLastWriteTime(FStagedFile, fileTime))
        throw EOSError(QStringLiteral("Cannot set the time of file \"%1\". %2").arg(FStagedFile, fs::LastErrorText()),
                       fs::LastError());
    return crc;
}
