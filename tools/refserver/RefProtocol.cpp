/*
 * Turns a wire call into an answer text. Call picks the operation, and job_process and job_start
 * go on through runDocument, which parses and checks the request, to dispatch, which finds and
 * runs the registered handler; runComposite does this for each sub-request of a TASK. A reply that
 * must wait, or one asked for through job_start, is stored in FJobs and collected by status polls
 * and a fetch. Public operations take FLock, while the private helpers expect the caller to hold
 * it. The lock is recursive because handlers run under it and call back into the session and
 * configuration methods.
 */
#include "tools/refserver/RefProtocol.h"

#include "common/Log.h"
#include "common/NXMLUtils.h"
#include "tools/refserver/RefDocuments.h"
#include "tools/refserver/RefUpdateHandlers.h"

#include <QDomDocument>

namespace refserver {

namespace {

// Shared by ignoredBy, which reads these elements, and runComposite, which must not run them as
// sub-requests.
const QString IgnoreElement = QStringLiteral("ignore_exception");

// These prefixes are the only mark of failure: a handler that writes its own failure text must
// start it with one of them, in this exact case.
bool isFailureText(const QString &text)
{
    return text.startsWith(QLatin1String("error:")) || text.startsWith(QLatin1String("exception:"))
        || text.startsWith(QLatin1String("TARVO-"));
}

// The code is compared as text, so id="8" matches 8 but id="08" does not. An element without
// "param" covers the code for every parameter, while one with "param" covers that value only.
bool ignoredBy(const QDomElement &parent, int code, const QString &param)
{
    for (QDomElement e = parent.firstChildElement(IgnoreElement); !e.isNull();
         e = e.nextSiblingElement(IgnoreElement)) {
        if (e.attribute(QStringLiteral("id")) != QString::number(code))
            continue;
        if (!e.hasAttribute(QStringLiteral("param")) || e.attribute(QStringLiteral("param")) == param)
            return true;
    }
    return false;
}

// A missing job_id gives an empty string, which toInt rejects like any other text that is not a
// number. Call evaluates this before it enters the operation, so a bad id is neither logged nor
// looked up.
int jobIdParam(const QMap<QString, QString> &params)
{
    bool ok = false;
    const int id = params.value(QStringLiteral("job_id")).toInt(&ok);
    if (!ok)
        throw ERefBadRequest("job_id is missing or not a number");
    return id;
}

} // namespace

// The default stands in for an absent attribute only; one that is present but empty returns its
// empty value.
QString TRefRequest::Attr(const QString &name, const QString &def) const
{
    return Doc.hasAttribute(name) ? Doc.attribute(name) : def;
}

// For a standalone request dispatch gets the same element as document and envelope, and the
// comparison saves a second search of it. Inside a TASK, an element placed directly under the root
// applies to all its sub-requests.
bool TRefRequest::IsIgnored(int code, const QString &param) const
{
    return ignoredBy(Doc, code, param) || (Envelope != Doc && ignoredBy(Envelope, code, param));
}

TRefReply TRefReply::Of(const QDomElement &element)
{
    TRefReply reply;
    reply.Text = ElementText(element);
    return reply;
}

// Polls stays 0, so job_process answers an error at once and starts no job.
TRefReply TRefReply::Error(int code, const QString &message)
{
    TRefReply reply;
    reply.Text = ErrorText(code, message);
    return reply;
}

bool TRefReply::Failed() const
{
    return isFailureText(Text);
}

TRefProtocol::TRefProtocol()
{
    AddUser(QStringLiteral("nobody"), QString());
    RegisterSessionHandlers(*this);
    RegisterTestHandlers(*this);
    RegisterUpdateHandlers(*this);
}

// The root is stored in upper case and dispatch raises its key likewise, so the root matches in
// any case but the action must match exactly. Registering the same pair again replaces the earlier
// handler.
void TRefProtocol::AddHandler(const QString &root, const QString &action, TRefHandler handler,
                              bool needsSession)
{
    std::lock_guard lock(FLock);
    FHandlers[root.toUpper() + QLatin1Char('/') + action] = {std::move(handler), needsSession};
}

void TRefProtocol::AddUser(const QString &name, const QString &password)
{
    SetPasswordDigest(name, PasswordDigest(password));
}

void TRefProtocol::AddCertificateUser(const QString &certSN, const QString &name)
{
    std::lock_guard lock(FLock);
    FCertificateUsers[certSN] = name;
}

void TRefProtocol::SetCanOverwriteSession(bool can)
{
    std::lock_guard lock(FLock);
    FCanOverwriteSession = can;
}

void TRefProtocol::SetMetadata(const QString &provider, const QString &document)
{
    std::lock_guard lock(FLock);
    FMetadata[provider.toUpper()] = document;
}

void TRefProtocol::SetRootFolder(const QString &folder)
{
    std::lock_guard lock(FLock);
    FRootFolder = folder;
}

QString TRefProtocol::RootFolder() const
{
    std::lock_guard lock(FLock);
    return FRootFolder;
}

// The caller must hold FLock and have called logRequest first. The compress flag is written only
// once the document parses, so a parse error goes out with the caller's false.
TRefReply TRefProtocol::runDocument(qint64 sessionId, const QString &task, bool &compress)
{
    QString parseError;
    const TXMLRoot root = ParseElement(task, &parseError);
    if (root.isNull())
        return TRefReply::Error(-1, QStringLiteral("Ошибка разбора запроса: ") + parseError);
    // Completes the line that logRequest added under the same lock, so back() exists and belongs
    // to this request. A TASK without an action becomes "job_process TASK/"; its sub-requests get
    // no lines of their own.
    if (FKeepLog)
        FRequestLog.back() += QLatin1Char(' ') + root.tagName() + QLatin1Char('/')
                            + root.attribute(QStringLiteral("action"));
    // Read before the trust code check, so that a refusal is also compressed when the request
    // asked for it.
    compress = root.attribute(QStringLiteral("zip_result")) == QLatin1String("1");
    if (root.attribute(QStringLiteral("TRUST_CODE")) != TrustCode(root))
        return TRefReply::Error(-1, QStringLiteral("Неверный код доверия запроса"));
    if (root.tagName() == QLatin1String("TASK"))
        return runComposite(sessionId, root);
    return dispatch(sessionId, root, root);
}

// Runs the sub-requests in document order and stops at the first failure, so the result holds the
// completed answers, then at most one with completed="false". What earlier sub-requests changed is
// not undone. The failure sits inside the result, and Polls stays 0, so a TASK never waits as a
// job under job_process.
TRefReply TRefProtocol::runComposite(qint64 sessionId, const QDomElement &root)
{
    TXMLRoot result = NewRoot(QStringLiteral("TASK"));
    QDomDocument doc = result.ownerDocument();
    for (QDomElement sub = root.firstChildElement(); !sub.isNull(); sub = sub.nextSiblingElement()) {
        if (sub.tagName() == IgnoreElement)
            continue;
        const TRefReply reply = dispatch(sessionId, sub, root);
        QDomElement answer;
        if (reply.Failed() || reply.Polls > 0) {
            answer = doc.createElement(sub.tagName());
            answer.setAttribute(QStringLiteral("completed"), QStringLiteral("false"));
            // errStr holds the bare ERROR document; the client adds the prefix.
            QString document;
            // The handler has already run by now; only its wish to continue as a job is refused,
            // as a composite result has no place for a job id.
            if (reply.Polls > 0) {
                document = ErrorDocument(-1, QStringLiteral("Задание не может выполняться в составе TASK"));
            } else if (reply.Text.startsWith(QLatin1String("TARVO-"))) {
                // Four characters after the six of "TARVO-" are taken as the code: "TARVO-0008:
                // text" gives "0008" and so 8. If they are not a number, toInt gives 0.
                document = ErrorDocument(reply.Text.mid(6, 4).toInt(), reply.Text);
            } else {
                // Failed() leaves only "error:" and "exception:" here, so a colon is certain to be
                // found: "error:<ERROR/>" becomes "<ERROR/>".
                document = reply.Text.mid(reply.Text.indexOf(QLatin1Char(':')) + 1);
            }
            AppendCDATAElement(answer, QStringLiteral("errStr"), document);
            result.appendChild(answer);
            break;
        }
        const TXMLRoot replyRoot = ParseElement(reply.Text);
        // The parsed reply belongs to another document, so it is imported with its children before
        // it can be appended. A reply that is not XML is represented by an empty element named
        // after the sub-request.
        answer = replyRoot.isNull() ? doc.createElement(sub.tagName())
                                    : doc.importNode(replyRoot, true).toElement();
        answer.setAttribute(QStringLiteral("completed"), QStringLiteral("true"));
        result.appendChild(answer);
    }
    return TRefReply::Of(result);
}

TRefReply TRefProtocol::dispatch(qint64 sessionId, const QDomElement &doc, const QDomElement &envelope)
{
    const QString key = doc.tagName().toUpper() + QLatin1Char('/') + doc.attribute(QStringLiteral("action"));
    const auto it = FHandlers.find(key);
    if (it == FHandlers.end())
        return TRefReply::Error(-1, QStringLiteral("Неизвестный запрос ") + key);
    TRefRequest request;
    request.SessionID = sessionId;
    // value() gives an empty name for an unknown id and adds no session. Handlers that need no
    // session still run, with that empty name.
    request.UserName = FSessions.value(sessionId);
    request.Doc = doc;
    request.Envelope = envelope;
    if (it->second.NeedsSession && request.UserName.isEmpty())
        return TRefReply::Error(8, QStringLiteral("Сессия не найдена или закрыта"));
    // The copy also keeps the function alive if the handler replaces its own entry while running.
    const TRefHandler handler = it->second.Handler; // a handler may register others
    try {
        // FLock stays held during the handler, so a slow one holds up every other request.
        return handler(*this, request);
    } catch (const std::exception &e) {
        // Turned into text, a handler's exception counts as a failed reply, inside a TASK too. An
        // ERefBadRequest thrown by a handler also ends here and does not reach the front end.
        TRefError error;
        error.Message = QString::fromUtf8(e.what());
        TRefReply reply;
        reply.Text = QStringLiteral("exception:") + ErrorDocument(error);
        return reply;
    }
}

int TRefProtocol::newJob(qint64 sessionId, const TRefReply &reply, bool compress)
{
    TJob job;
    job.SessionID = sessionId;
    // job_start makes a job of replies with Polls 0 as well; they get an amount of 1 and finish at
    // the first status poll.
    job.Amount = qMax(1, reply.Polls);
    job.TaskName = reply.TaskName;
    job.Text = reply.Text;
    job.Compress = compress;
    const int id = FNextJob++;
    FJobs[id] = job;
    return id;
}

void TRefProtocol::logRequest(const QString &line, const QString *task)
{
    if (!FKeepLog)
        return;
    FRequestLog << line;
    if (task)
        FTasks << *task;
}

// The returned pointer is into FJobs and holds until that job is erased; adding other jobs does
// not move it. On null, error holds the text to send back. A job of another session is refused
// with the same error as a lost session.
TRefProtocol::TJob *TRefProtocol::findJob(qint64 sessionId, int jobId, QString &error)
{
    const auto it = FJobs.find(jobId);
    if (it == FJobs.end()) {
        error = ErrorText(-1, QStringLiteral("Задание %1 не найдено").arg(jobId));
        return nullptr;
    }
    if (it->second.SessionID != sessionId) {
        error = ErrorText(8, QStringLiteral("Сессия не найдена или закрыта"));
        return nullptr;
    }
    return &it->second;
}

// When a job is started, the compression wish is kept with it for job_fetch; the short "job
// started:" text goes out plain.
TRefAnswer TRefProtocol::ProcessJob(qint64 sessionId, const QString &task)
{
    std::lock_guard lock(FLock);
    logRequest(QStringLiteral("job_process"), &task);
    bool compress = false;
    const TRefReply reply = runDocument(sessionId, task, compress);
    if (reply.Polls > 0)
        return {QStringLiteral("job started:") + QString::number(newJob(sessionId, reply, compress)), false};
    return {reply.Text, compress};
}

// The document is run here, before the id is returned; the polls only delay the result. A failure
// is stored like any other text, so the client learns of it from job_fetch.
TRefAnswer TRefProtocol::StartJob(qint64 sessionId, const QString &task)
{
    std::lock_guard lock(FLock);
    logRequest(QStringLiteral("job_start"), &task);
    bool compress = false;
    const TRefReply reply = runDocument(sessionId, task, compress);
    TXMLRoot root = NewRoot(QStringLiteral("JOB"));
    root.setAttribute(QStringLiteral("job_id"), QString::number(newJob(sessionId, reply, compress)));
    return {ElementText(root), false};
}

TRefAnswer TRefProtocol::GetJobStatus(qint64 sessionId, int jobId)
{
    std::lock_guard lock(FLock);
    logRequest(QStringLiteral("job_get_status %1").arg(jobId));
    QString error;
    TJob *job = findJob(sessionId, jobId, error);
    if (!job)
        return {error, false};
    // Each poll is one step of work: with an amount of 3, Done reads 1, 2, 3 and then stays at 3.
    // A cancelled job jumps to the full amount, so the client stops polling and fetches the
    // cancellation message.
    job->Done = job->Cancelled ? job->Amount : qMin(job->Done + 1, job->Amount);
    TXMLRoot root = NewRoot(QStringLiteral("JOB"));
    root.setAttribute(QStringLiteral("job_id"), QString::number(jobId));
    QDomElement status = root.ownerDocument().createElement(QStringLiteral("status"));
    status.setAttribute(QStringLiteral("global_work_amount"), QString::number(job->Amount));
    status.setAttribute(QStringLiteral("global_completion_status"), QString::number(job->Done));
    status.setAttribute(QStringLiteral("global_task_name"), job->TaskName);
    status.setAttribute(QStringLiteral("local_work_amount"), QStringLiteral("0"));
    status.setAttribute(QStringLiteral("local_completion_status"), QStringLiteral("0"));
    status.setAttribute(QStringLiteral("local_task_name"), QString());
    root.appendChild(status);
    return {ElementText(root), false};
}

TRefAnswer TRefProtocol::FetchJob(qint64 sessionId, int jobId)
{
    std::lock_guard lock(FLock);
    logRequest(QStringLiteral("job_fetch %1").arg(jobId));
    QString error;
    TJob *job = findJob(sessionId, jobId, error);
    if (!job)
        return {error, false};
    // Tested before the progress, as a job cancelled but not polled since would otherwise be
    // reported as still running and stay in FJobs.
    if (job->Cancelled) {
        FJobs.erase(jobId);
        return {ErrorText(-1, QStringLiteral("Задание %1 отменено").arg(jobId)), false};
    }
    if (job->Done < job->Amount)
        return {ErrorText(-1, QStringLiteral("Задание %1 ещё выполняется").arg(jobId)), false};
    // Copied out first, because the erase destroys what job points to. A result can be fetched
    // once; a second fetch finds no job.
    const TRefAnswer answer{job->Text, job->Compress};
    FJobs.erase(jobId);
    return answer;
}

TRefAnswer TRefProtocol::CancelJob(qint64 sessionId, int jobId)
{
    std::lock_guard lock(FLock);
    logRequest(QStringLiteral("job_cancel %1").arg(jobId));
    QString error;
    TJob *job = findJob(sessionId, jobId, error);
    // Only an unfinished job can be cancelled, and only once. An unknown job, or one of another
    // session, also answers ok="0", without the text findJob gave. The entry stays until job_fetch
    // removes it.
    const bool cancelled = job && job->Done < job->Amount && !job->Cancelled;
    if (cancelled)
        job->Cancelled = true;
    TXMLRoot root = NewRoot(QStringLiteral("JOB"));
    root.setAttribute(QStringLiteral("job_id"), QString::number(jobId));
    root.setAttribute(QStringLiteral("ok"), cancelled ? QStringLiteral("1") : QStringLiteral("0"));
    return {ElementText(root), false};
}

TRefAnswer TRefProtocol::GetMetadata(qint64 sessionId, const QString &provider)
{
    std::lock_guard lock(FLock);
    logRequest(QStringLiteral("get_metadata ") + provider);
    if (!FSessions.contains(sessionId))
        return {ErrorText(8, QStringLiteral("Сессия не найдена или закрыта")), false};
    // SetMetadata stores the name in upper case too, so providers match in any case.
    const auto it = FMetadata.constFind(provider.toUpper());
    if (it == FMetadata.constEnd())
        return {ErrorText(-1, QStringLiteral("Провайдер данных %1 не найден").arg(provider)), false};
    return {it.value(), false};
}

// Takes no lock, as each operation takes its own. Method names are case-sensitive. A missing task
// is passed on as empty text, unlike a missing job_id, which raises.
TRefAnswer TRefProtocol::Call(const QString &method, qint64 sessionId, const QMap<QString, QString> &params)
{
    if (method == QLatin1String("job_process"))
        return ProcessJob(sessionId, params.value(QStringLiteral("task")));
    if (method == QLatin1String("job_start"))
        return StartJob(sessionId, params.value(QStringLiteral("task")));
    if (method == QLatin1String("job_get_status"))
        return GetJobStatus(sessionId, jobIdParam(params));
    if (method == QLatin1String("job_fetch"))
        return FetchJob(sessionId, jobIdParam(params));
    if (method == QLatin1String("job_cancel"))
        return CancelJob(sessionId, jobIdParam(params));
    if (method == QLatin1String("get_metadata"))
        return GetMetadata(sessionId, params.value(QStringLiteral("provider_name")));
    throw ERefBadRequest("unknown method \"" + method.toStdString() + "\"");
}

bool TRefProtocol::SessionsSideBySide(const QString &user)
{
    return user.compare(QLatin1String("nobody"), Qt::CaseInsensitive) == 0;
}

qint64 TRefProtocol::OpenSession(const QString &user)
{
    std::lock_guard lock(FLock);
    // erase returns the next entry, so the iterator is advanced only when nothing was removed.
    // Names are compared without case: a login as "Anna" ends a session of "anna".
    for (auto it = FSessions.begin(); it != FSessions.end();) {
        if (!SessionsSideBySide(user) && it.value().compare(user, Qt::CaseInsensitive) == 0)
            it = FSessions.erase(it);
        else
            ++it;
    }
    // Numbers are not reused, so the id of an ended session cannot reach a newer one.
    const qint64 id = FNextSession++;
    FSessions[id] = user;
    return id;
}

// False means the id was unknown or already closed.
bool TRefProtocol::CloseSession(qint64 sessionId)
{
    std::lock_guard lock(FLock);
    return FSessions.remove(sessionId) > 0;
}

// Must follow the same rule as OpenSession, so that it reports exactly the sessions a login would
// end.
bool TRefProtocol::HasSessionFor(const QString &user) const
{
    if (SessionsSideBySide(user))
        return false;
    std::lock_guard lock(FLock);
    for (const QString &name : FSessions)
        if (name.compare(user, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString TRefProtocol::SessionUser(qint64 sessionId) const
{
    std::lock_guard lock(FLock);
    return FSessions.value(sessionId);
}

int TRefProtocol::SessionCount() const
{
    std::lock_guard lock(FLock);
    return int(FSessions.size());
}

bool TRefProtocol::CanOverwriteSession() const
{
    std::lock_guard lock(FLock);
    return FCanOverwriteSession;
}

bool TRefProtocol::CheckPassword(const QString &user, const QString &digest) const
{
    std::lock_guard lock(FLock);
    const auto it = FPasswordDigests.constFind(user.toLower());
    // The test for the end makes an unknown user fail whatever the digest; value() alone would
    // give an empty string, which an empty digest would equal.
    return it != FPasswordDigests.constEnd() && it.value() == digest;
}

void TRefProtocol::SetPasswordDigest(const QString &user, const QString &digest)
{
    std::lock_guard lock(FLock);
    FPasswordDigests[user.toLower()] = digest;
}

// Serials are matched exactly; an unknown one gives an empty name.
QString TRefProtocol::CertificateUser(const QString &certSN) const
{
    std::lock_guard lock(FLock);
    return FCertificateUsers.value(certSN);
}

QStringList TRefProtocol::RequestLog() const
{
    std::lock_guard lock(FLock);
    return FRequestLog;
}

QStringList TRefProtocol::Tasks() const
{
    std::lock_guard lock(FLock);
    return FTasks;
}

void TRefProtocol::ClearLog()
{
    std::lock_guard lock(FLock);
    FRequestLog.clear();
    FTasks.clear();
}

void TRefProtocol::SetKeepLog(bool keep)
{
    std::lock_guard lock(FLock);
    FKeepLog = keep;
    // Turning the log off also frees what was collected, so turning it on again starts from an
    // empty log.
    if (!keep) {
        FRequestLog.clear();
        FTasks.clear();
    }
}

} // namespace refserver
