#pragma once
// A server error found in a job's result, and the handlers it is offered to
// before it is raised as ENError: one per error code and one default. A
// handler may mark the error handled and ask for the job to run again (Redo),
// for instance after the user chose to ignore the error.
//
// Handlers run on the main thread. The registry is program-wide; the default
// handlers (NServerHandlers.h) are registered when it is first used.
#include "common/NError.h"
#include "server/NServerTypes.h"

#include <QList>
#include <QString>

#include <exception>
#include <functional>

// The ENError of a server error, keeping the response text it was read
// from. A job that such an error ends (a status poll answered with an error
// document) takes that text as its result, so the error reaches the result
// procedure as the server sent it: its own message and ignore list.
class ENServerError final : public ENError {
public:
    ENServerError(const ENError &AError, const QString &AResponseText)
        : ENError(AError), FResponseText(AResponseText)
    {
    }
    const QString &ResponseText() const { return FResponseText; }

private:
    QString FResponseText;
};

class INServerError {
public:
    virtual ~INServerError() = default;
    virtual QString GetSourceType() const = 0; // "error:", "exception:" or "TARVO-"
    virtual QString GetSourceData() const = 0; // the text after the prefix for the XML forms
    virtual QString GetMessage() const = 0;
    virtual QString GetExInfo() const = 0;     // the "ALTERMSG" text
    virtual QString GetParams() const = 0;
    virtual int GetCode() const = 0;
    virtual bool GetIgnorable() const = 0;     // the server allows ignoring it
    virtual bool HasIgnoreParams() const = 0;
    virtual int IgnoreParamCount() const = 0;
    virtual QString IgnoreParamCode(int I) const = 0;
    virtual QString IgnoreParamParam(int I) const = 0;
    // The source data when the source type is "error:", else empty.
    virtual QString GetErrorData() const = 0;
    virtual bool GetHandled() const = 0;
    virtual void SetHandled(bool Value) = 0;
    // Appends "ignore_exception" elements to the job's request: one per
    // ignore entry with a code ("id", and "param" unless ACodeOnly), or one
    // with "id" = the error code when no entry has a code.
    virtual void AssignIgnoreParams(const INServerJobPtr &AJob, bool ACodeOnly) = 0;
    virtual ENError CreateException() const = 0;
    // Throws CreateException as an ENServerError with the response text.
    [[noreturn]] virtual void RaiseException() const = 0;
    // A silent abort (EAbort) when handled, otherwise RaiseException.
    [[noreturn]] virtual void RaiseOrAbort() const = 0;
    // Nothing for a null E; rethrows E when not handled; otherwise drops it
    // and aborts silently.
    virtual void RaiseObjectIfNotHandled(std::exception_ptr &E) const = 0;
    // Offers the error to the handlers; then, with ARaise and no Redo, RaiseOrAbort.
    virtual void Handle(const INServerJobPtr &AJob, bool &Redo, bool ARaise) = 0;
};

class TNServerErrorIntf final : public INServerError,
                                public std::enable_shared_from_this<TNServerErrorIntf> {
public:
    TNServerErrorIntf(const QString &ASourceType, const QString &ASourceData, const QString &AMessage,
                      int ACode);
    // ASource is a prefix up to its first ":" followed by an ERROR document
    // (code, MESSAGE, ALTERMSG, PARAMS, IGNORE_PARAMS). A document that does
    // not parse raises the XML helpers' error.
    static std::shared_ptr<TNServerErrorIntf> CreateFromXML(const QString &ASource);

    QString GetSourceType() const override { return FSourceType; }
    QString GetSourceData() const override { return FSourceData; }
    QString GetMessage() const override { return FMessage; }
    QString GetExInfo() const override { return FExInfo; }
    QString GetParams() const override { return FParams; }
    int GetCode() const override { return FCode; }
    bool GetIgnorable() const override { return FIgnorable; }
    bool HasIgnoreParams() const override { return !FIgnoreParams.isEmpty(); }
    int IgnoreParamCount() const override { return int(FIgnoreParams.size()); }
    QString IgnoreParamCode(int I) const override { return FIgnoreParams.at(I).Code; }
    QString IgnoreParamParam(int I) const override { return FIgnoreParams.at(I).Param; }
    QString GetErrorData() const override;
    bool GetHandled() const override { return FHandled; }
    void SetHandled(bool Value) override { FHandled = Value; }
    void AssignIgnoreParams(const INServerJobPtr &AJob, bool ACodeOnly) override;
    ENError CreateException() const override;
    [[noreturn]] void RaiseException() const override;
    [[noreturn]] void RaiseOrAbort() const override;
    void RaiseObjectIfNotHandled(std::exception_ptr &E) const override;
    void Handle(const INServerJobPtr &AJob, bool &Redo, bool ARaise) override;

private:
    QString FSourceType;
    QString FSourceData;
    QString FMessage;
    QString FExInfo;
    QString FParams;
    bool FIgnorable = false;
    TIgnoreParams FIgnoreParams;
    int FCode = -1;
    bool FHandled = false;
};

class TNServerErrorHandlers {
public:
    // A second handler for the same code raises EArgumentException.
    static void RegisterHandler(qint64 ACode, TNServerResultHandlerProc AHandler);
    static void UnregisterHandler(qint64 ACode);
    // Redo := false; the handler of the error's code, if any; then, unless
    // the error is marked handled, the default handler.
    static void Handle(const INServerJobPtr &AJob, const INServerErrorPtr &AError, bool &Redo);

    static TNServerResultHandlerProc DefaultErrorHandler();
    // Returns the previous one.
    static TNServerResultHandlerProc SetDefaultErrorHandler(TNServerResultHandlerProc AHandler);
};

// Asked to restore a lost session (error code 8); the updater installs none.
using TReloginHook = std::function<bool()>;
TReloginHook ReloginHook();
TReloginHook SetReloginHook(TReloginHook AHook);
