/*
 * Turns text into DOM trees and back for the server's requests and answers, and builds its error
 * documents. The four error functions end in one: the short forms fill a TRefError, and the
 * ErrorText forms put "error:" before what ErrorDocument returns. The trust code is computed from
 * a parsed request element and depends on nothing else.
 */
#include "tools/refserver/RefDocuments.h"

#include "common/NXMLUtils.h"

#include <QCryptographicHash>
#include <QDomDocument>
#include <QTextStream>

namespace refserver {

TXMLRoot ParseElement(const QString &text, QString *errorMessage)
{
    QDomDocument doc;
    QString message;
    int line = 0, column = 0;
    if (!doc.setContent(text, &message, &line, &column)) {
        if (errorMessage)
            *errorMessage = QStringLiteral("%1 (line %2, column %3)").arg(message).arg(line).arg(column);
        // A null root is the sign of failure. The message is optional, so callers have to test the
        // root and not the text.
        return {};
    }
    return TXMLRoot(doc, doc.documentElement());
}

QString ElementText(const QDomElement &element)
{
    QString text;
    QTextStream stream(&text);
    // An indent of -1 makes Qt add no white space at all; 0 would still insert line breaks.
    element.save(stream, -1);
    return text;
}

TXMLRoot NewRoot(const QString &name)
{
    QDomDocument doc;
    QDomElement root = doc.createElement(name);
    doc.appendChild(root);
    return TXMLRoot(doc, root);
}

QString TrustCode(const QDomElement &request)
{
    QString text = request.tagName();
    // Values are joined without names or separators, and the order is part of the result. A root
    // TASK with action "get_file" and ID "7" hashes "TASKget_file7". An absent attribute and an
    // empty one give the same code.
    for (const char *name : {"action", "ID", "VERSION", "DOCUMENT_ID", "DOCUMENTCLASS_ID", "ref_name"}) {
        const QString attr = QLatin1String(name);
        if (request.hasAttribute(attr))
            text += request.attribute(attr);
    }
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString ErrorDocument(const TRefError &error)
{
    TXMLRoot root = NewRoot(QStringLiteral("ERROR"));
    root.setAttribute(QStringLiteral("code"), QString::number(error.Code));
    AppendCDATAElement(root, QStringLiteral("MESSAGE"), error.Message);
    AppendCDATAElement(root, QStringLiteral("ALTERMSG"), error.AlterMsg);
    AppendCDATAElement(root, QStringLiteral("PARAMS"), error.Params);
    // Either condition is enough: an ignorable error without parameters still gets an empty list,
    // and parameters are written even when Ignorable is false.
    if (error.Ignorable || !error.IgnoreParams.isEmpty()) {
        // New elements are created by the document that owns the root, as they are to be appended
        // to its tree.
        QDomDocument doc = root.ownerDocument();
        QDomElement list = doc.createElement(QStringLiteral("IGNORE_PARAMS"));
        for (const auto &[code, param] : error.IgnoreParams) {
            // Entries carry the list's own name: readers look for either.
            QDomElement entry = doc.createElement(QStringLiteral("IGNORE_PARAMS"));
            entry.setAttribute(QStringLiteral("CODE"), code);
            entry.setAttribute(QStringLiteral("PARAM"), param);
            list.appendChild(entry);
        }
        root.appendChild(list);
    }
    return ElementText(root);
}

QString ErrorDocument(int code, const QString &message)
{
    TRefError error;
    error.Code = code;
    error.Message = message;
    return ErrorDocument(error);
}

QString ErrorText(const TRefError &error)
{
    return QStringLiteral("error:") + ErrorDocument(error);
}

QString ErrorText(int code, const QString &message)
{
    return QStringLiteral("error:") + ErrorDocument(code, message);
}

} // namespace refserver
