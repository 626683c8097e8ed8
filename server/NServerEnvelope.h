#pragma once
// The envelope shared by all requests and responses: the attributes every
// request gets before it is sent, the way a server error is recognised in a
// response text, and the text a client-side failure leaves as a job's result.
#include "server/NServerEnvelopeXML.h"
#include "server/NServerTypes.h"

#include <QDomElement>
#include <QString>

#include <exception>

// A response that begins with this names a job still running on the server.
inline const QString JobStartedPrefix = QStringLiteral("job started:");

// MD5 (32 lower-case hex digits) of the UTF-8 of the root's name followed by
// the values of "action", "ID", "VERSION", "DOCUMENT_ID", "DOCUMENTCLASS_ID"
// and "ref_name", in this order; absent attributes add nothing.
QString TrustCode(const QDomElement &ADoc);

// Before a request is sent: "timeout" = "1000" for a job not waited for
// (unless the caller set one), then "TRUST_CODE", then "zip_result".
void CompleteTaskDoc(QDomElement ADoc, bool AWait, bool AServerCompression);

// The server error a response text holds: "error:"/"exception:" + an ERROR
// document, or a "TARVO-NNNN" text; null for any other text.
INServerErrorPtr ServerErrorFromText(const QString &AText);

// The result text a client-side failure leaves in a job: the response text
// of a server error raised on the way (ENServerError); the message itself
// when it begins with "TARVO-", otherwise "exception:" + an ERROR document
// with the message (and the code of an ENError or a COM error).
QString JobErrorText(const std::exception &E);
// The same for whatever was thrown.
QString JobErrorText(const std::exception_ptr &E);
