#pragma once
// Types shared by the session, tasks, jobs and error handlers of the server
// library. Tasks, jobs and errors are reference-counted objects held through
// their interfaces (shared pointers); the session (TNServer) is a plain object
// owned by its creator.
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class TNServer;
class INServerJob;
class INServerTask;
class INServerError;
using INServerJobPtr = std::shared_ptr<INServerJob>;
using INServerTaskPtr = std::shared_ptr<INServerTask>;
using INServerErrorPtr = std::shared_ptr<INServerError>;

// A job's progress as the server reports it; finished when
// GlobalCompletionStatus >= GlobalWorkAmount.
struct TNServerJobStatus {
    int GlobalWorkAmount = 0;
    int GlobalCompletionStatus = 0;
    QString GlobalTaskName;
    int LocalWorkAmount = 0;
    int LocalCompletionStatus = 0;
    QString LocalTaskName;
};

// The integer type code of a field as the server sends it.
using TNDataType = int;

struct TNServerFieldDef {
    QString Name;
    TNDataType DataType = 0;
    int Length = 0;
    int Scale = 0;
};

struct TNServerMetadata {
    QList<TNServerFieldDef> Fields;
    QList<TNServerFieldDef> Header;
    QList<TNServerFieldDef> Params;
};

// Called on the main thread with every polled status.
using TNServerJobStatusProc = std::function<void(const TNServerJobStatus &status)>;
// Called when the job's result is there; setting Redo runs the job again.
using TNServerJobResultProc = std::function<void(const INServerJobPtr &job, bool &Redo)>;
// A task's result procedure: the job, the server error found in its result
// (null when none) and Redo, false on entry.
using TNServerTaskResultProc =
    std::function<void(const INServerJobPtr &job, const INServerErrorPtr &error, bool &Redo)>;
// A task's data procedure: the result text and the server error (null when none).
using TNServerResultDataProc = std::function<void(const QString &data, const INServerErrorPtr &error)>;
// An error handler: may mark the error handled and ask for Redo.
using TNServerResultHandlerProc =
    std::function<void(const INServerJobPtr &job, const INServerErrorPtr &error, bool &Redo)>;

// Task flags.
namespace TaskFlags {
constexpr int StatusWindow = 0x10; // show the status window while the job runs in the background
constexpr int ModalStatus = 0x20;  // show it modally; Cancel cancels the job
constexpr int CancelButton = 0x40;
constexpr int HideButton = 0x80;
constexpr int Default = 0xF0;
} // namespace TaskFlags

// The status window's option bits (bit 0 Cancel, bit 1 hide) of task flags.
constexpr int StatusOptions(int flags) { return flags >> 6; }
