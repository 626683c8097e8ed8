#pragma once
// Document helpers of the reference server: parsing and writing request and
// response elements, the error document, and the request's trust code. The
// server computes the trust code on its own, from the request as it arrived,
// so a client that builds it wrongly is refused.
#include "common/XMLUtils.h"

#include <QDomElement>
#include <QList>
#include <QPair>
#include <QString>

namespace refserver {

// Roots come with their document (TXMLRoot): keep them while writing to the tree.

// The root element of text; a null element when text is not XML.
TXMLRoot ParseElement(const QString &text, QString *errorMessage = nullptr);
// The element as XML text, without declaration or indentation.
QString ElementText(const QDomElement &element);
// A new document whose root is named name.
TXMLRoot NewRoot(const QString &name);

// MD5 (lower-case hex) over the root name and the attributes action, ID,
// VERSION, DOCUMENT_ID, DOCUMENTCLASS_ID and ref_name, in that order.
QString TrustCode(const QDomElement &request);

struct TRefError {
    int Code = -1;
    QString Message;
    QString AlterMsg;
    QString Params;
    bool Ignorable = false;                    // writes IGNORE_PARAMS
    QList<QPair<QString, QString>> IgnoreParams; // CODE, PARAM
};

// The ERROR document (without prefix).
QString ErrorDocument(const TRefError &error);
QString ErrorDocument(int code, const QString &message);
// "error:" + the ERROR document.
QString ErrorText(const TRefError &error);
QString ErrorText(int code, const QString &message);

} // namespace refserver
