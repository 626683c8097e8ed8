#pragma once
// Fault switches of the reference server's HTTP front end. A fault fires at
// the n-th request that matches its method and action (or at every matching
// request when n is 0), so a test can break exactly one step of a dialogue:
// "the third job_get_status", "the second get_file".
#include <QString>

#include <mutex>
#include <optional>
#include <vector>

namespace refserver {

enum class TRefFaultKind {
    Delay,         // answer normally after DelayMs
    Http500,       // status 500; the request is not handled
    Reset,         // handled, then the connection is cut halfway through the body
    Malformed,     // handled, answered with text that is not XML
    CorruptGzip,   // handled, answered with a "gzipv2" block holding no valid member
    ErrorDocument, // handled, answered with an error document (Text as message)
    Vanish,        // the server stops listening; this connection is cut unanswered
};

struct TRefFault {
    TRefFaultKind Kind = TRefFaultKind::Http500;
    QString Method; // empty: every method
    QString Action; // empty: every action (the "action" attribute of the task)
    int Nth = 0;    // 1-based count among matching requests; 0: every one
    int DelayMs = 0;
    QString Text;
};

class TRefFaults {
public:
    void Add(const TRefFault &fault);
    void Clear();
    // Counts the request against every switch; the first one that fires.
    std::optional<TRefFault> Next(const QString &method, const QString &action);

    // "kind[:method[:nth[:arg]]]", kind one of delay, http500, reset, malformed,
    // corruptgzip, error, vanish; arg is the delay in ms or the error message.
    // method may carry "@action" ("error:job_process@get_file:2:Сбой"); an
    // empty method or action matches all.
    // Raises std::invalid_argument for an unknown kind or a bad number.
    static TRefFault Parse(const QString &definition);

private:
    struct TEntry {
        TRefFault Fault;
        int Seen = 0;
    };
    std::mutex FLock;
    std::vector<TEntry> FEntries;
};

} // namespace refserver
