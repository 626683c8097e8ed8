// The REFTEST provider: requests that make the server answer in each of the
// forms a client must understand, at once or as a server job ("polls").
//   echo    the request's attributes back; "size" adds a DATA text of that length
//   error   an error document ("code", "message", "altermsg", "params"; "ignore"
//           lists CODE:PARAM pairs separated by ";", "ignorable" = "1" offers
//           ignoring without pairs; "form" error | exception | tarvo). An
//           "ignore_exception" for the code (or a listed one) passes it over.
//   raw     the attribute "text" as it stands
//   notify  a result with WARNINGS and HINTS ("warnings", "hints": texts separated by "|")
#include "common/NXMLUtils.h"
#include "tools/refserver/RefDocuments.h"
#include "tools/refserver/RefProtocol.h"

#include <QDomDocument>

namespace refserver {

namespace {

const QString Provider = QStringLiteral("REFTEST");

TRefReply withJob(TRefReply reply, const TRefRequest &request)
{
    reply.Polls = request.Attr(QStringLiteral("polls")).toInt();
    reply.TaskName = request.Attr(QStringLiteral("task_name"), QStringLiteral("Выполнение задания"));
    return reply;
}

TRefReply echo(TRefProtocol &, const TRefRequest &request)
{
    TXMLRoot root = NewRoot(Provider);
    const QDomNamedNodeMap attrs = request.Doc.attributes();
    for (int i = 0; i < attrs.count(); ++i) {
        const QDomAttr attr = attrs.item(i).toAttr();
        root.setAttribute(attr.name(), attr.value());
    }
    root.setAttribute(QStringLiteral("session_user"), request.UserName);
    const int size = request.Attr(QStringLiteral("size")).toInt();
    if (size > 0)
        AppendCDATAElement(root, QStringLiteral("DATA"), QString(size, QLatin1Char('x')));
    return withJob(TRefReply::Of(root), request);
}

TRefReply error(TRefProtocol &, const TRefRequest &request)
{
    TRefError e;
    e.Code = request.Attr(QStringLiteral("code"), QStringLiteral("-1")).toInt();
    e.Message = request.Attr(QStringLiteral("message"), QStringLiteral("Ошибка сервера"));
    e.AlterMsg = request.Attr(QStringLiteral("altermsg"));
    e.Params = request.Attr(QStringLiteral("params"));
    e.Ignorable = request.Attr(QStringLiteral("ignorable")) == QLatin1String("1");
    bool ignored = request.IsIgnored(e.Code);
    const QStringList pairs = request.Attr(QStringLiteral("ignore")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &pair : pairs) {
        const QString code = pair.section(QLatin1Char(':'), 0, 0);
        const QString param = pair.section(QLatin1Char(':'), 1);
        e.IgnoreParams.append({code, param});
        ignored = ignored || request.IsIgnored(code.toInt(), param);
    }
    if (ignored && (e.Ignorable || !e.IgnoreParams.isEmpty())) {
        TXMLRoot root = NewRoot(Provider);
        root.setAttribute(QStringLiteral("ignored"), QStringLiteral("1"));
        return withJob(TRefReply::Of(root), request);
    }
    TRefReply reply;
    const QString form = request.Attr(QStringLiteral("form"), QStringLiteral("error"));
    if (form == QLatin1String("tarvo"))
        reply.Text = QStringLiteral("TARVO-%1: %2").arg(e.Code, 4, 10, QLatin1Char('0')).arg(e.Message);
    else if (form == QLatin1String("exception"))
        reply.Text = QStringLiteral("exception:") + ErrorDocument(e);
    else
        reply.Text = ErrorText(e);
    return withJob(reply, request);
}

TRefReply raw(TRefProtocol &, const TRefRequest &request)
{
    TRefReply reply;
    reply.Text = request.Attr(QStringLiteral("text"));
    return withJob(reply, request);
}

void appendList(QDomElement root, const QString &name, const QString &texts)
{
    if (texts.isEmpty())
        return;
    QDomElement list = root.ownerDocument().createElement(name);
    for (const QString &text : texts.split(QLatin1Char('|')))
        AppendCDATAElement(list, QStringLiteral("ITEM"), text);
    root.appendChild(list);
}

TRefReply notify(TRefProtocol &, const TRefRequest &request)
{
    TXMLRoot root = NewRoot(Provider);
    root.setAttribute(QStringLiteral("done"), QStringLiteral("1"));
    appendList(root, QStringLiteral("WARNINGS"), request.Attr(QStringLiteral("warnings")));
    appendList(root, QStringLiteral("HINTS"), request.Attr(QStringLiteral("hints")));
    return withJob(TRefReply::Of(root), request);
}

} // namespace

void RegisterTestHandlers(TRefProtocol &server)
{
    server.AddHandler(Provider, QStringLiteral("echo"), echo);
    server.AddHandler(Provider, QStringLiteral("error"), error);
    server.AddHandler(Provider, QStringLiteral("raw"), raw);
    server.AddHandler(Provider, QStringLiteral("notify"), notify);
}

} // namespace refserver
