#include "updater/engine/ServerDownload.h"

#include "common/Conversions.h"
#include "common/Log.h"
#include "common/NError.h"
#include "common/NXMLUtils.h"
#include "platform/FileSystem.h"
#include "server/NServerMain.h"
#include "ui/UserInterface.h"
#include "updater/engine/ServerParams.h"

#include <QFile>

#include <zlib.h>

namespace fs = platform::FileSystem;
using platform::FileOp;

namespace {

QByteArray decodeBase64(const QString &text)
{
    // Written through a pointer: a chunk is some 130,000 characters, and an
    // append call for each was a sizeable share of a chunk's cost.
    QByteArray packed(text.size(), Qt::Uninitialized);
    char *out = packed.data();
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 128 ? (u == u' ' || (u >= u'\t' && u <= u'\r')) : c.isSpace())
            continue;
        if (u > 127)
            throw EConvertError(QStringLiteral("Invalid base64 data in the server's answer"));
        *out++ = char(u);
    }
    packed.truncate(out - packed.constData());
    auto decoded = QByteArray::fromBase64Encoding(packed, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw EConvertError(QStringLiteral("Invalid base64 data in the server's answer"));
    return *decoded;
}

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

TFileChunk TFileChunk::Read(const QDomElement &AResponse)
{
    TFileChunk chunk;
    const QDomElement file = FindDescendantElement(AResponse, QStringLiteral("FILE"));
    chunk.HasFileElement = !file.isNull();
    if (chunk.HasFileElement) {
        chunk.Data = decodeBase64(file.text());
        chunk.HasChunk = !chunk.Data.isEmpty();
    }
    if (chunk.HasChunk) {
        qint64 partSize = -1;
        if (!TryStrToInt64(AResponse.attribute(QStringLiteral("part_size")), partSize) || partSize != chunk.Data.size()) {
            Log(QStringLiteral("get_file: part_size \"%1\", %2 bytes received")
                    .arg(AResponse.attribute(QStringLiteral("part_size")))
                    .arg(chunk.Data.size()));
            Assert(false, QStringLiteral("Assertion failure"));
        }
    }
    chunk.Finished = StrToBool(AResponse.attribute(QStringLiteral("finished")));
    chunk.Time = AResponse.attribute(QStringLiteral("time"));
    return chunk;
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
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fs::DisplayPath(FStagedFile), fs::LastErrorText()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fs::DisplayPath(FStagedFile), file.errorString()));
    uLong crc = crc32(0L, Z_NULL, 0);
    FOffset = 0;
    QString time;
    for (;;) {
        const TXMLRoot response = ExecUpdateTask(FSession.GetNServerTaskIntf(LoadXMLRoot(GetFileRequestText(FFileName, FOffset))));
        ++FRequests;
        const TFileChunk chunk = TFileChunk::Read(response);
        if (chunk.HasChunk) {
            if (fs::FaultInjected(FileOp::Write, native))
                throw EInOutError(QStringLiteral("Stream write error. %1").arg(fs::LastErrorText()));
            if (file.write(chunk.Data) != chunk.Data.size())
                throw EInOutError(QStringLiteral("Stream write error. %1").arg(file.errorString()));
            crc = crc32(crc, reinterpret_cast<const Bytef *>(chunk.Data.constData()), uInt(chunk.Data.size()));
        }
        UI().ProcessMessages();
        FOffset += chunk.Data.size();
        if (chunk.Finished) {
            time = chunk.Time;
            break;
        }
        // Asking again for the same offset would never end.
        if (!chunk.HasChunk)
            raiseLogged(QStringLiteral("Сервер не передал данные файла: ") + fs::DisplayPath(FFileName));
    }
    if (!file.resize(FOffset) || !file.flush())
        throw EInOutError(QStringLiteral("Stream write error. %1").arg(file.errorString()));
    file.close();
    const QDateTime fileTime = DownloadFileTime(time);
    if (fileTime.isValid() && !fs::SetLastWriteTime(FStagedFile, fileTime))
        throw EOSError(QStringLiteral("Cannot set the time of file \"%1\". %2").arg(fs::DisplayPath(FStagedFile), fs::LastErrorText()),
                       fs::LastError());
    return quint32(crc);
}
