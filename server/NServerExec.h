#pragma once
// Server tasks: a request document (an XML element naming a provider and an
// "action") bound to a session, and its execution as a server job with an
// optional status window and result procedures. A task lives while it is
// referenced; its document may change between runs (completed sub-requests
// of a "TASK" document are removed, "ignore_exception" elements added).
//
// Tasks are made and executed on the main thread. Unhandled server errors in
// a result are raised as ENError by the result wrapper: out of Exec for a
// waiting run, on the main thread's event loop for a background one.
#include "common/XMLUtils.h"
#include "server/NServerTypes.h"

#include <QString>
#include <QVariant>

class INServerTask {
public:
    virtual ~INServerTask() = default;
    virtual TNServer *GetServer() const = 0;
    virtual TXMLRoot GetDoc() const = 0;
    virtual QString GetXML() const = 0;
    virtual QVariant GetAttribute(const QString &Name) const = 0; // Null when absent
    virtual void SetAttribute(const QString &Name, const QVariant &Value) = 0;
    // The CDATA text of child Name; Null when there is no such child.
    virtual QVariant GetChildValue(const QString &Name) const = 0;
    virtual void SetChildValue(const QString &Name, const QVariant &Value) = 0;

    // The full form: runs (AWait) or starts the job; a background job gets
    // the status window that AFlags ask for.
    virtual void Exec(bool AWait, int AFlags, INServerJobPtr &Job, TNServerTaskResultProc AResultProc) = 0;
    // AResultProc gets the job's result text and the error.
    virtual void Exec(bool AWait, int AFlags, INServerJobPtr &Job, TNServerResultDataProc AResultProc) = 0;
    // The result text (complete only when waiting).
    virtual void Exec(bool AWait, int AFlags, QString &Data) = 0;
    // Flags 0xF0.
    virtual void Exec(bool AWait, TNServerTaskResultProc AResultProc, INServerJobPtr &Job) = 0;
    virtual void Exec(bool AWait, TNServerResultDataProc AResultProc, INServerJobPtr &Job) = 0;
    virtual void Exec(bool AWait, TNServerResultDataProc AResultProc) = 0;
    // Waiting, flags 0xF0.
    virtual void Exec(QString &Data) = 0;
    // Waiting, flags 0xF0; the result parsed, its root element.
    virtual void Exec(TXMLRoot &Node) = 0;
};

class TNServerTask final : public INServerTask {
public:
    TNServerTask(TNServer *AServer, const TXMLRoot &ADoc);

    TNServer *GetServer() const override { return FServer; }
    TXMLRoot GetDoc() const override { return FDoc; }
    QString GetXML() const override;
    QVariant GetAttribute(const QString &Name) const override;
    void SetAttribute(const QString &Name, const QVariant &Value) override;
    QVariant GetChildValue(const QString &Name) const override;
    void SetChildValue(const QString &Name, const QVariant &Value) override;

    void Exec(bool AWait, int AFlags, INServerJobPtr &Job, TNServerTaskResultProc AResultProc) override;
    void Exec(bool AWait, int AFlags, INServerJobPtr &Job, TNServerResultDataProc AResultProc) override;
    void Exec(bool AWait, int AFlags, QString &Data) override;
    void Exec(bool AWait, TNServerTaskResultProc AResultProc, INServerJobPtr &Job) override;
    void Exec(bool AWait, TNServerResultDataProc AResultProc, INServerJobPtr &Job) override;
    void Exec(bool AWait, TNServerResultDataProc AResultProc) override;
    void Exec(QString &Data) override;
    void Exec(TXMLRoot &Node) override;

private:
    TXMLRoot FDoc;
    TNServer *FServer;
};

// AProcType 1: a document whose root is AName in upper case; 2: root
// "REFERENCE" with "ref_name" = AName. Any other raises Exception
// "GetNServerTaskIntf: Invalid ProcType!". A non-empty AAction becomes the
// "action" attribute.
void GetNServerTaskIntf(TNServer *AServer, int AProcType, const QString &AName, INServerTaskPtr &Task,
                        const QString &AAction = QString());

// The server error in a job's result, or null. A server error text clears the
// result text. For a "TASK" request, the first sub-result with completed =
// "false" gives the error from its "errStr"; completed sub-requests are
// removed from the request so that a repeated run sends only the rest.
INServerErrorPtr GetTaskError(const INServerJobPtr &AJob);

// Runs the request text as a waiting task on ServerSession; the result text.
void ExecServerTask(const QString &ARequest, QString &AResult);
