#pragma once
// ENError: the exception of the program's own code and of server errors.
// Besides the full text (Message) it carries the user message, extra
// information, a parameter text, the error code, the server's raw answer and
// the list of error codes the server may be told to pass over when the
// request is sent again.
#include "base/Exception.h"
#include "platform/ComTypes.h"

#include <QDomElement>
#include <QList>
#include <QString>
#include <optional>

struct TIgnoreParam {
    QString Code;
    QString Param;
    bool operator==(const TIgnoreParam &) const = default;
};

class TIgnoreParams : public QList<TIgnoreParam> {
public:
    // Reads the entries of the first child "IGNORE_PARAMS" of data (its child
    // elements "IGNORE_PARAMS" with the attributes "CODE" and "PARAM").
    // False without that child; true otherwise, also with no entries.
    bool Load(const QDomElement &data);
    // Appends <ignore_exception id="code" [param="param"]/> to taskData and
    // returns it. taskData must belong to a live document.
    static QDomElement AssignParam(QDomElement taskData, const QString &code);
    static QDomElement AssignParam(QDomElement taskData, const QString &code, const QString &param);
    // Adds an "ignore_exception" element to taskData for every entry with a
    // code ("id" only when codeOnly, "id" and "param" otherwise), or one with
    // "id" = errorCode when no entry has a code.
    void AssignTo(QDomElement taskData, int errorCode, bool codeOnly) const;
};

class ENError : public Exception {
public:
    // Message := source; the user message, information and code as given.
    ENError(const QString &source, const QString &msg, const QString &info, int code);
    // ENError(msg, msg, info, -1).
    ENError(const QString &msg, const QString &info);
    // Splits msg: "message" ["<ALTERMSG>" "information"] ["<EXINFO>"
    // "parameters"]; Message keeps the whole text.
    ENError(const QString &msg, int code);
    // Decodes a server error document; a text that is not XML becomes a
    // plain error "Произошла серверная ошибка " CR + text, whose code is the
    // number after the "TARVO-" prefix (-1 when none). Never fails.
    static ENError CreateFromServerResult(const QString &msg);

    QString ClassName() const override { return QStringLiteral("ENError"); }

    // The user message, or Message when there is none.
    QString Msg() const { return FMsg.isEmpty() ? Message() : FMsg; }
    const QString &Info() const { return FInfo; }
    const QString &AlterMsg() const { return FInfo; }
    const QString &Params() const { return FParams; }
    void SetParams(const QString &params) { FParams = params; }
    int Code() const { return FCode; }
    bool Ignorable() const { return FIgnorable; }
    // Null when the error has no list.
    const TIgnoreParams *IgnoreParams() const { return FIgnoreParams ? &*FIgnoreParams : nullptr; }
    TIgnoreParams *IgnoreParams() { return FIgnoreParams ? &*FIgnoreParams : nullptr; }
    const QString &ResponseData() const { return FResponseData; }
    // E_ABORT is the code the HTTP transport gives a lost server connection.
    bool IsServerConnectionInvalid() const { return FCode == E_ABORT; }

    // Appends an entry, creating the list when needed.
    void AddIgnoreParam(const QString &code, const QString &param);
    // TIgnoreParams::AssignTo with Code; without a list nothing is added.
    void AssignIgnoreParams(QDomElement taskData, bool codeOnly) const;

private:
    int FCode = -1;
    QString FMsg;
    QString FInfo;
    QString FParams;
    std::optional<TIgnoreParams> FIgnoreParams;
    bool FIgnorable = false;
    QString FResponseData;
};
