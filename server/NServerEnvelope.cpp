#include "server/NServerEnvelope.h"

#include "common/Conversions.h"
#include "common/NError.h"
#include "common/NXMLUtils.h"
#include "server/NServerResult.h"

#include <QCryptographicHash>

namespace {

const QString TarvoPrefix = QStringLiteral("TARVO-");

QString errorDocument(const QString &message, const int *code)
{
    TXMLRoot root = NewXMLRoot(QStringLiteral("ERROR"));
    if (code)
        root.setAttribute(QStringLiteral("code"), QString::number(*code));
    AppendCDATAElement(root, QStringLiteral("MESSAGE"), message);
    return ElementXML(root);
}

} // namespace

QString TrustCode(const QDomElement &ADoc)
{
    QString text = ADoc.tagName();
    for (const char *name : {"action", "ID", "VERSION", "DOCUMENT_ID", "DOCUMENTCLASS_ID", "ref_name"})
        text += ADoc.attribute(QLatin1String(name)); // an absent one gives ""
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

void CompleteTaskDoc(QDomElement ADoc, bool AWait, bool AServerCompression)
{
    if (!AWait && !ADoc.hasAttribute(QStringLiteral("timeout")))
        ADoc.setAttribute(QStringLiteral("timeout"), QStringLiteral("1000"));
    ADoc.setAttribute(QStringLiteral("TRUST_CODE"), TrustCode(ADoc));
    ADoc.setAttribute(QStringLiteral("zip_result"), AServerCompression ? QStringLiteral("1") : QStringLiteral("0"));
}

INServerErrorPtr ServerErrorFromText(const QString &AText)
{
    if (AText.startsWith(QLatin1String("error:")) || AText.startsWith(QLatin1String("exception:")))
        return TNServerErrorIntf::CreateFromXML(AText);
    if (AText.startsWith(TarvoPrefix)) {
        const qsizetype dash = AText.indexOf(QLatin1Char('-'));
        int code = -1;
        if (!TryStrToInt(AText.mid(dash + 1, 4), code))
            code = -1;
        return std::make_shared<TNServerErrorIntf>(TarvoPrefix, AText,
                                                   QStringLiteral("Произошла серверная ошибка\r") + AText, code);
    }
    return nullptr;
}

QString JobErrorText(const std::exception &E)
{
    if (const auto *server = dynamic_cast<const ENServerError *>(&E))
        return server->ResponseText();
    const auto *own = dynamic_cast<const Exception *>(&E);
    const QString message = own ? own->Message() : QString::fromUtf8(E.what());
    if (message.startsWith(TarvoPrefix))
        return message;
    int code = 0;
    const int *withCode = nullptr;
    if (const auto *error = dynamic_cast<const ENError *>(&E)) {
        code = error->Code();
        withCode = &code;
    } else if (const auto *com = dynamic_cast<const EOleSysError *>(&E)) {
        code = com->ErrorCode();
        withCode = &code;
    }
    return QStringLiteral("exception:") + errorDocument(message, withCode);
}

QString JobErrorText(const std::exception_ptr &E)
{
    try {
        std::rethrow_exception(E);
    } catch (const std::exception &e) {
        return JobErrorText(e);
    } catch (...) {
        return QStringLiteral("exception:") + errorDocument(QStringLiteral("Unknown exception"), nullptr);
    }
}
