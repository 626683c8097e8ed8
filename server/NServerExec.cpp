/*
 * Runs a request document as a server job and turns the job's result text into a handler call, a
 * repeat or an exception. The shorter Exec forms end in the one with a TNServerTaskResultProc,
 * which hands the session a wrapper around the caller's procedure. For a result the wrapper takes
 * the error out with GetTaskError, shows it to the procedure and passes on what is left unhandled.
 * The job's procedures share the wrapper, so it outlives Exec in a background run.
 */
#include "server/NServerExec.h"

#include "common/Conversions.h"
#include "common/NXMLUtils.h"
#include "server/NServerEnvelope.h"
#include "server/NServerJobs.h"
#include "server/NServerMain.h"
#include "server/NServerResult.h"
#include "ui/IStatusForm.h"
#include "ui/UserInterface.h"

namespace {

// Status procedure and result procedure of one Exec: feeds the status window
// and turns an unhandled server error into an exception.
struct TResultWrapper {
    TNServerTaskResultProc Proc;
    IStatusFormPtr StatusForm;

    void Status(const TNServerJobStatus &status) const
    {
        if (!StatusForm)
            return;
        StatusForm->SetInfo(status.GlobalTaskName);
        // Progress mode needs an amount above 1: 5 of 20 sets the maximum to 20 and the position
        // to 5, while 0 of 1 shows the task name alone.
        StatusForm->SetProgressMode(status.GlobalWorkAmount > 1);
        if (StatusForm->GetProgressMode()) {
            StatusForm->SetMax(status.GlobalWorkAmount);
            StatusForm->SetPosition(status.GlobalCompletionStatus);
        }
    }

    void Result(const INServerJobPtr &job, bool &Redo)
    {
        // Keep the window for the whole call, even if a handler lets go of it.
        const IStatusFormPtr form = StatusForm;
        if (form)
            form->Hide();
        try {
            const INServerErrorPtr error = GetTaskError(job);
            if (Proc)
                Proc(job, error, Redo);
            // The caller's procedure comes first: once it asks for a repeat or marks the error
            // handled, Handle is not called. Handle gets the same Redo, which decides below
            // whether the window returns for another pass.
            if (!Redo && error && !error->GetHandled())
                error->Handle(job, Redo, true);
        } catch (...) {
            if (form)
                form->Close();
            throw;
        }
        if (form) {
            if (Redo)
                form->Show();
            else
                form->Close();
        }
    }
};

// The next element among node and its following siblings that takes part in
// pairing sub-requests with sub-results.
QDomElement pairedElement(QDomNode node)
{
    // Text, comments and ignore_exception entries are passed over, as they would shift a
    // sub-request against its answer. At the end toElement gives a null element, which stops the
    // pairing loop.
    while (!node.isNull() && (!node.isElement() || node.nodeName() == QLatin1String("ignore_exception")))
        node = node.nextSibling();
    return node.toElement();
}

} // namespace

TNServerTask::TNServerTask(TNServer *AServer, const TXMLRoot &ADoc) : FDoc(ADoc), FServer(AServer) {}

QString TNServerTask::GetXML() const
{
    return ElementXML(FDoc);
}

QVariant TNServerTask::GetAttribute(const QString &Name) const
{
    QVariant value;
    GetAttr(FDoc, Name, value);
    return value;
}

void TNServerTask::SetAttribute(const QString &Name, const QVariant &Value)
{
    FDoc.setAttribute(Name, VarToStr(Value));
}

QVariant TNServerTask::GetChildValue(const QString &Name) const
{
    return GetChildCDATAValue(FDoc, Name);
}

void TNServerTask::SetChildValue(const QString &Name, const QVariant &Value)
{
    SetChildCDATAValue(FDoc, Name, Value);
}

void TNServerTask::Exec(bool AWait, int AFlags, INServerJobPtr &Job, TNServerTaskResultProc AResultProc)
{
    auto wrapper = std::make_shared<TResultWrapper>();
    wrapper->Proc = std::move(AResultProc);
    FServer->ExecJob(
        FDoc, AWait, [wrapper](const INServerJobPtr &job, bool &Redo) { wrapper->Result(job, Redo); }, Job);
    // A waiting run is over by now and its result delivered, so only a job still being sent or
    // polled gets a window.
    if (!Job->IsRunning() || !(AFlags & TaskFlags::StatusWindow))
        return;
    Job->SetStatusProc([wrapper](const TNServerJobStatus &status) { wrapper->Status(status); });
    const IStatusFormPtr form = UI().CreateStatusForm(StatusOptions(AFlags));
    wrapper->StatusForm = form;
    // The job keeps the wrapper through its procedures; dropping the form here, also when
    // ShowModal raises, keeps it from being held as long as the job.
    struct TLetGo {
        TResultWrapper &Wrapper;
        ~TLetGo() { Wrapper.StatusForm.reset(); }
    } letGo{*wrapper};
    if (AFlags & TaskFlags::ModalStatus) {
        if (form->ShowModal() == mrCancel)
            Job->Cancel();
    } else {
        form->Show();
    }
}

void TNServerTask::Exec(bool AWait, int AFlags, INServerJobPtr &Job, TNServerResultDataProc AResultProc)
{
    // GetTaskError has run before this procedure, so a server error text arrives as empty data,
    // while a failed sub-request leaves the whole result document. The procedure cannot ask for a
    // repeat itself, but is called again if an error handler does.
    Exec(AWait, AFlags, Job,
         TNServerTaskResultProc([proc = std::move(AResultProc)](const INServerJobPtr &job,
                                                                  const INServerErrorPtr &error, bool &) {
             if (proc)
                 proc(job->GetResultData(), error);
         }));
}

void TNServerTask::Exec(bool AWait, int AFlags, QString &Data)
{
    // Shared, not a reference to Data: a background result arrives after this returns.
    auto result = std::make_shared<QString>();
    INServerJobPtr job;
    Exec(AWait, AFlags, job,
         TNServerResultDataProc([result](const QString &data, const INServerErrorPtr &) { *result = data; }));
    // When Exec raises, this line is not reached and Data keeps its former value.
    Data = *result;
}

void TNServerTask::Exec(bool AWait, TNServerTaskResultProc AResultProc, INServerJobPtr &Job)
{
    Exec(AWait, TaskFlags::Default, Job, std::move(AResultProc));
}

void TNServerTask::Exec(bool AWait, TNServerResultDataProc AResultProc, INServerJobPtr &Job)
{
    Exec(AWait, TaskFlags::Default, Job, std::move(AResultProc));
}

void TNServerTask::Exec(bool AWait, TNServerResultDataProc AResultProc)
{
    INServerJobPtr job;
    Exec(AWait, std::move(AResultProc), job);
}

void TNServerTask::Exec(QString &Data)
{
    Exec(true, TaskFlags::Default, Data);
}

void TNServerTask::Exec(TXMLRoot &Node)
{
    QString data;
    Exec(data);
    Node = LoadXMLRoot(data);
}

void GetNServerTaskIntf(TNServer *AServer, int AProcType, const QString &AName, INServerTaskPtr &Task,
                        const QString &AAction)
{
    TXMLRoot root;
    if (AProcType == 1) {
        root = NewXMLRoot(AName.toUpper());
    } else if (AProcType == 2) {
        root = NewXMLRoot(QStringLiteral("REFERENCE"));
        root.setAttribute(QStringLiteral("ref_name"), AName);
    } else {
        throw Exception(QStringLiteral("GetNServerTaskIntf: Invalid ProcType!"));
    }
    if (!AAction.isEmpty())
        root.setAttribute(QStringLiteral("action"), AAction);
    Task = std::make_shared<TNServerTask>(AServer, root);
}

INServerErrorPtr GetTaskError(const INServerJobPtr &AJob)
{
    const QString text = AJob->GetResultData();
    if (INServerErrorPtr error = ServerErrorFromText(text)) {
        AJob->SetResultData(QString());
        return error;
    }
    TXMLRoot request = AJob->GetTaskDoc();
    if (request.tagName() != QLatin1String("TASK"))
        return nullptr;
    const TXMLRoot result = LoadXMLRoot(text);
    QDomElement sub = pairedElement(request.firstChild());
    QDomElement answer = pairedElement(result.firstChild());
    // Sub-requests and answers are paired by position. With A, B and C sent, A answered true and B
    // false, A leaves the request, B gives the error, and a repeat sends B and C. An answer with
    // neither value keeps its sub-request and the loop goes on.
    while (!sub.isNull() && !answer.isNull()) {
        // Taken before removeChild, since a removed node has no next sibling.
        const QDomElement nextSub = pairedElement(sub.nextSibling());
        const QString completed = answer.attribute(QStringLiteral("completed"));
        if (completed == QLatin1String("false")) {
            QDomElement errStr;
            FindChildNode(answer, QStringLiteral("errStr"), errStr);
            // errStr holds the error document alone; the prefix makes it a text that
            // ServerErrorFromText recognises.
            INServerErrorPtr error = ServerErrorFromText(QStringLiteral("error:") + errStr.text());
            AJob->SetResultData(ElementXML(result));
            return error;
        }
        if (completed == QLatin1String("true"))
            request.removeChild(sub);
        sub = nextSub;
        answer = pairedElement(answer.nextSibling());
    }
    return nullptr;
}

void ExecServerTask(const QString &ARequest, QString &AResult)
{
    const INServerTaskPtr task = ServerSession().GetNServerTaskIntf(LoadXMLRoot(ARequest));
    task->Exec(AResult);
}
