#pragma once
// The protocol core of the reference application server: sessions, request
// documents and server jobs, independent of the wire. The HTTP front end
// (RefHttpServer) and the CORBA front end call the wire operations below with
// the texts they received; every operation returns the text to send back.
//
// Requests are handled one at a time (one lock around the whole state), which
// is plenty for tests and the demo. Handlers are registered per root element
// and action; the login documents and the REFTEST provider are built in, the
// update actions are registered from their own file.
//
// A handler answers either at once or as a server job: a reply with Polls > 0
// is answered "job started:<id>", and the job is finished at the Polls-th
// status poll, so tests decide how many polls a job takes without any clock.
#include <QDomElement>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>

namespace refserver {

struct TRefRequest {
    qint64 SessionID = 0;
    QString UserName;     // the session's user; empty without a session
    QDomElement Doc;      // the request (a sub-request of a TASK document)
    QDomElement Envelope; // the document's root as it arrived (the TASK itself)

    QString Attr(const QString &name, const QString &def = QString()) const;
    // An "ignore_exception" child of the request or of its envelope names the
    // code (and the parameter, where the element gives one).
    bool IsIgnored(int code, const QString &param = QString()) const;
};

struct TRefReply {
    QString Text;     // an XML document, "error:"/"exception:" + ERROR, "TARVO-..." or any text
    int Polls = 0;    // > 0: run as a server job, finished at this status poll
    QString TaskName; // the job's global_task_name

    static TRefReply Of(const QDomElement &element);
    static TRefReply Error(int code, const QString &message);
    bool Failed() const;
};

class TRefProtocol;
using TRefHandler = std::function<TRefReply(TRefProtocol &server, const TRefRequest &request)>;

// A text to send back; Compress when the request asked for a compressed result.
struct TRefAnswer {
    QString Text;
    bool Compress = false;
};

// A request the wire mapping does not know (unknown method, missing or
// malformed parameter); the front end answers it with an HTTP error status.
class ERefBadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TRefProtocol {
public:
    // Users: "nobody" with the empty password. Handlers: the login documents
    // and the REFTEST provider.
    TRefProtocol();
    TRefProtocol(const TRefProtocol &) = delete;
    TRefProtocol &operator=(const TRefProtocol &) = delete;

    // Configuration; allowed while serving.
    void AddHandler(const QString &root, const QString &action, TRefHandler handler,
                    bool needsSession = true);
    void AddUser(const QString &name, const QString &password);
    void AddCertificateUser(const QString &certSN, const QString &name);
    void SetCanOverwriteSession(bool can);
    void SetMetadata(const QString &provider, const QString &document);
    void SetRootFolder(const QString &folder);
    QString RootFolder() const;

    // The wire operations, named as on the wire.
    TRefAnswer ProcessJob(qint64 sessionId, const QString &task);   // job_process
    TRefAnswer StartJob(qint64 sessionId, const QString &task);     // job_start
    TRefAnswer GetJobStatus(qint64 sessionId, int jobId);           // job_get_status
    TRefAnswer FetchJob(qint64 sessionId, int jobId);               // job_fetch
    TRefAnswer CancelJob(qint64 sessionId, int jobId);              // job_cancel
    TRefAnswer GetMetadata(qint64 sessionId, const QString &provider); // get_metadata
    // Dispatches by method name with the parameters task, job_id or
    // provider_name; raises ERefBadRequest for anything else.
    TRefAnswer Call(const QString &method, qint64 sessionId, const QMap<QString, QString> &params);

    // Sessions, for the login handlers.
    // Ends the user's older sessions, except those of the built-in user
    // "nobody": every desktop updates as "nobody", all at once.
    qint64 OpenSession(const QString &user);
    bool CloseSession(qint64 sessionId);
    // Whether the user has a session that a new login would end: never for "nobody".
    bool HasSessionFor(const QString &user) const;
    static bool SessionsSideBySide(const QString &user);
    QString SessionUser(qint64 sessionId) const; // empty for an unknown session
    int SessionCount() const;
    bool CanOverwriteSession() const;
    bool CheckPassword(const QString &user, const QString &digest) const;
    void SetPasswordDigest(const QString &user, const QString &digest);
    QString CertificateUser(const QString &certSN) const;

    // What arrived, for tests: one "method ROOT/action" line per request (or
    // "method job_id" for job calls), and every task text as received.
    QStringList RequestLog() const;
    QStringList Tasks() const;
    void ClearLog();
    // Whether the above is kept (it is by default). A server that runs for
    // long turns it off: a check of a large folder sends megabytes of task.
    void SetKeepLog(bool keep);

private:
    struct THandlerEntry {
        TRefHandler Handler;
        bool NeedsSession = true;
    };
    struct TJob {
        qint64 SessionID = 0;
        int Amount = 1;
        int Done = 0;
        bool Cancelled = false;
        bool Compress = false;
        QString TaskName;
        QString Text;
    };

    TRefReply runDocument(qint64 sessionId, const QString &task, bool &compress);
    TRefReply runComposite(qint64 sessionId, const QDomElement &root);
    TRefReply dispatch(qint64 sessionId, const QDomElement &doc, const QDomElement &envelope);
    int newJob(qint64 sessionId, const TRefReply &reply, bool compress);
    TJob *findJob(qint64 sessionId, int jobId, QString &error);
    void logRequest(const QString &line, const QString *task = nullptr);

    mutable std::recursive_mutex FLock;
    std::map<QString, THandlerEntry> FHandlers; // "ROOT/action"
    QMap<QString, QString> FPasswordDigests;    // user in lower case -> digest
    QMap<QString, QString> FCertificateUsers;   // certificate serial -> user
    QMap<qint64, QString> FSessions;            // id -> user
    QMap<QString, QString> FMetadata;
    std::map<int, TJob> FJobs;
    QString FRootFolder;
    bool FCanOverwriteSession = true;
    bool FKeepLog = true;
    qint64 FNextSession = 101;
    int FNextJob = 1;
    QStringList FRequestLog, FTasks;
};

// Registers the built-in handlers (login documents, REFTEST).
void RegisterSessionHandlers(TRefProtocol &server);
void RegisterTestHandlers(TRefProtocol &server);

} // namespace refserver
