/*
 * Offers the reference server's protocol to CORBA clients. Most operations turn their arguments
 * into a named protocol call, and its text answer goes back as an octet block or, where the
 * interface wants a number or a flag, is searched for one attribute. Failures reach the client as
 * a Fault holding UTF-8 text. The servants work on a context that carries the protocol and a
 * request counter; the pings and the session check raise the counter themselves, the other
 * operations through the common call.
 */
#include "tools/refserver/corba/RefCorbaServants.h"

#include "server/transport/Compression.h"
#include "tools/refserver/RefProtocol.h"

#include <QMap>

#include <cstring>

namespace refserver {

namespace {

// The bytes are copied, so the result stays valid after the request's sequence is gone.
QByteArray FromOctets(const ServIntf::Octets &octets)
{
    return QByteArray(reinterpret_cast<const char *>(octets.get_buffer()), qsizetype(octets.length()));
}

// The caller owns the new sequence. As the result of a servant operation it passes to the ORB,
// which frees it after sending, so it must be neither kept nor deleted here.
ServIntf::Octets *NewOctets(const QByteArray &bytes)
{
    auto *octets = new ServIntf::Octets;
    octets->length(CORBA::ULong(bytes.size()));
    if (!bytes.isEmpty())
        std::memcpy(octets->get_buffer(), bytes.constData(), size_t(bytes.size()));
    return octets;
}

[[noreturn]] void RaiseFault(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    ServIntf::Octets message;
    message.length(CORBA::ULong(bytes.size()));
    if (!bytes.isEmpty())
        std::memcpy(message.get_buffer(), bytes.constData(), size_t(bytes.size()));
    throw ServIntf::Fault(message);
}

// The client cuts session identifiers to 32 bits; ours fit in them.
qint64 SessionOf(CORBA::Long id)
{
    // The step through quint32 prevents sign extension: an identifier of 2147483648 arrives as the
    // Long -2147483648 and becomes 2147483648 again.
    return qint64(quint32(id));
}

TRefAnswer Call(TRefCorbaContext &context, const QString &method, CORBA::Long sessionId,
                const QMap<QString, QString> &params = {})
{
    // Counted before the call, so a request that ends in a fault is included.
    ++context.Requests;
    try {
        return context.Protocol.Call(method, SessionOf(sessionId), params);
    } catch (const std::exception &e) {
        // RaiseFault does not return, which is why this branch needs no return value.
        RaiseFault(QString::fromUtf8(e.what()));
    }
}

QMap<QString, QString> JobParams(CORBA::Long jobId)
{
    return {{QStringLiteral("job_id"), QString::number(jobId)}};
}

// The answer as the HTTP front end sends it: UTF-8, packed when asked for.
ServIntf::Octets *Block(const TRefAnswer &answer)
{
    QByteArray bytes = answer.Text.toUtf8();
    if (answer.Compress)
        CompressBytes(bytes);
    return NewOctets(bytes);
}

// The integer of name="..." in an answer; a fault carrying the answer when
// it has none.
int Attribute(const TRefAnswer &answer, const QString &name)
{
    // For job_id="17" the key is 8 characters long, so the value starts at from + 8 and runs to
    // the next quote: "17". The answer is searched as text, not parsed as XML.
    const QString key = name + QStringLiteral("=\"");
    const int from = int(answer.Text.indexOf(key));
    const int to = from < 0 ? -1 : int(answer.Text.indexOf(QLatin1Char('"'), from + key.size()));
    bool ok = false;
    const int value = to < 0 ? 0 : answer.Text.mid(from + key.size(), to - from - key.size()).toInt(&ok);
    // One test covers a missing attribute, a missing closing quote and a value that is no integer,
    // since ok stays or becomes false in each case.
    if (!ok)
        RaiseFault(answer.Text);
    return value;
}

} // namespace

void TRefSessionProviderServant::Ping()
{
    ++FContext.Requests;
}

CORBA::Boolean TRefSessionProviderServant::IsSessionAlive(CORBA::Long sessionId)
{
    ++FContext.Requests;
    // An unknown session is an ordinary "false" here, not a fault.
    return !FContext.Protocol.SessionUser(SessionOf(sessionId)).isEmpty();
}

void TRefDataSetProviderServant::Ping()
{
    ++FContext.Requests;
}

ServIntf::Octets *TRefDataSetProviderServant::GetMetadata(CORBA::Long sessionId,
                                                          const ServIntf::Octets &providerName)
{
    return Block(Call(FContext, QStringLiteral("get_metadata"), sessionId,
                      {{QStringLiteral("provider_name"), QString::fromUtf8(FromOctets(providerName))}}));
}

void TRefTransactEngineServant::Ping()
{
    ++FContext.Requests;
}

ServIntf::Octets *TRefTransactEngineServant::ProcessJob(CORBA::Long sessionId, const ServIntf::Octets &block)
{
    QByteArray bytes = FromOctets(block);
    try {
        // The block is unpacked in place before the call; StartJob, by contrast, takes its task as
        // plain UTF-8. A block that cannot be unpacked raises the fault before Call, so it does
        // not raise the request counter.
        DecompressBytes(bytes);
    } catch (const std::exception &e) {
        RaiseFault(QStringLiteral("bad compressed body: ") + QString::fromUtf8(e.what()));
    }
    return Block(Call(FContext, QStringLiteral("job_process"), sessionId,
                      {{QStringLiteral("task"), QString::fromUtf8(bytes)}}));
}

CORBA::Long TRefTransactEngineServant::StartJob(CORBA::Long sessionId, const ServIntf::Octets &task)
{
    const TRefAnswer answer = Call(FContext, QStringLiteral("job_start"), sessionId,
                                   {{QStringLiteral("task"), QString::fromUtf8(FromOctets(task))}});
    // Only the number can be returned, so an answer without job_id, such as an error text, reaches
    // the client as a fault carrying that text.
    return Attribute(answer, QStringLiteral("job_id"));
}

ServIntf::Octets *TRefTransactEngineServant::GetJobStatus(CORBA::Long sessionId, CORBA::Long jobId)
{
    return Block(Call(FContext, QStringLiteral("job_get_status"), sessionId, JobParams(jobId)));
}

CORBA::Boolean TRefTransactEngineServant::CancelJob(CORBA::Long sessionId, CORBA::Long jobId)
{
    // Zero means the job was not cancelled; an answer without "ok" is a fault, not "false".
    return Attribute(Call(FContext, QStringLiteral("job_cancel"), sessionId, JobParams(jobId)),
                     QStringLiteral("ok")) > 0;
}

ServIntf::Octets *TRefTransactEngineServant::FetchJob(CORBA::Long sessionId, CORBA::Long jobId)
{
    return Block(Call(FContext, QStringLiteral("job_fetch"), sessionId, JobParams(jobId)));
}

} // namespace refserver
