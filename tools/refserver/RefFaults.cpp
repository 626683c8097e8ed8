/*
 * Keeps a list of faults, each with its own count of matching requests, and decides for each
 * request which fault, if any, applies. Parse only builds a fault from text; it takes effect once
 * passed to Add. One mutex guards list and counts, and Next returns a copy, so the result stays
 * valid after Clear.
 */
#include "tools/refserver/RefFaults.h"

#include <QStringList>

#include <stdexcept>

namespace refserver {

void TRefFaults::Add(const TRefFault &fault)
{
    std::lock_guard lock(FLock);
    FEntries.push_back({fault, 0});
}

void TRefFaults::Clear()
{
    std::lock_guard lock(FLock);
    FEntries.clear();
}

std::optional<TRefFault> TRefFaults::Next(const QString &method, const QString &action)
{
    std::lock_guard lock(FLock);
    std::optional<TRefFault> fired;
    // The loop goes on after a hit so that later faults count this request too. With faults for
    // the first and the second job_get_status, stopping early would delay the second fault to the
    // third request. When two are due at once, the one added first wins.
    for (TEntry &entry : FEntries) {
        const TRefFault &f = entry.Fault;
        if ((!f.Method.isEmpty() && f.Method != method) || (!f.Action.isEmpty() && f.Action != action))
            continue;
        ++entry.Seen;
        if (!fired && (f.Nth == 0 || f.Nth == entry.Seen))
            fired = f;
    }
    return fired;
}

TRefFault TRefFaults::Parse(const QString &definition)
{
    static const std::pair<const char *, TRefFaultKind> kinds[] = {
        {"delay", TRefFaultKind::Delay},         {"http500", TRefFaultKind::Http500},
        {"reset", TRefFaultKind::Reset},         {"malformed", TRefFaultKind::Malformed},
        {"corruptgzip", TRefFaultKind::CorruptGzip}, {"error", TRefFaultKind::ErrorDocument},
        {"vanish", TRefFaultKind::Vanish},
    };
    // split returns at least one part even for empty text, so parts[0] exists; an empty kind is
    // then refused as unknown.
    const QStringList parts = definition.split(QLatin1Char(':'));
    TRefFault fault;
    bool known = false;
    for (const auto &[name, kind] : kinds) {
        if (parts[0].compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            fault.Kind = kind;
            known = true;
        }
    }
    if (!known)
        throw std::invalid_argument("unknown fault kind: " + parts[0].toStdString());
    fault.Method = parts.value(1).section(QLatin1Char('@'), 0, 0);
    fault.Action = parts.value(1).section(QLatin1Char('@'), 1);
    bool ok = true;
    // An omitted or empty number leaves Nth at 0, which means every matching request.
    if (!parts.value(2).isEmpty())
        fault.Nth = parts[2].toInt(&ok);
    if (!ok || fault.Nth < 0)
        throw std::invalid_argument("bad request number in fault: " + definition.toStdString());
    // The argument may contain colons itself: "error::1:a:b" gives the text "a:b".
    const QString arg = parts.mid(3).join(QLatin1Char(':'));
    if (fault.Kind == TRefFaultKind::Delay) {
        // A delay needs its number: plain "delay" leaves arg empty, toInt fails and the definition
        // is refused.
        fault.DelayMs = arg.toInt(&ok);
        if (!ok || fault.DelayMs < 0)
            throw std::invalid_argument("bad delay in fault: " + definition.toStdString());
    } else {
        fault.Text = arg;
    }
    return fault;
}

} // namespace refserver
