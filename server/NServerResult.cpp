/*
 * Turns a server's error text into an object, offers it to handlers and raises it when none of
 * them deals with it. CreateFromXML fills the object; Handle passes it through one program-wide
 * registry, first to the handler of its code and then, if still unhandled, to the default one.
 * Handlers answer through two channels: the handled flag kept in the error and the Redo argument.
 * The raising methods read that flag afterwards to choose between a silent EAbort and the full
 * ENServerError.
 */
#include "server/NServerResult.h"

#include "common/Conversions.h"
#include "common/NXMLUtils.h"
#include "server/NServerHandlers.h"
#include "server/NServerJobs.h"

#include <map>

namespace {

// The program-wide handler table, with the default handlers from the start.
struct THandlerRegistry {
    std::map<qint64, TNServerResultHandlerProc> Handlers;
    // May be empty; Handle tests it before calling.
    TNServerResultHandlerProc Default;
    TReloginHook Relogin;

    THandlerRegistry()
    {
        // The lambdas below capture this object by reference, so it must stay alive for as long as
        // the handlers can be called.
        TNServerDefaultHandlers &defaults = TNServerDefaultHandlers::Instance();
        Handlers[8] = [&defaults](const INServerJobPtr &job, const INServerErrorPtr &error, bool &Redo) {
            defaults.SessionHandler(job, error, Redo);
        };
        Handlers[E_ABORT] = [&defaults](const INServerJobPtr &job, const INServerErrorPtr &error, bool &Redo) {
            defaults.ConnectionHandler(job, error, Redo);
        };
        Default = [&defaults](const INServerJobPtr &job, const INServerErrorPtr &error, bool &Redo) {
            defaults.IgnoreHandler(job, error, Redo);
        };
    }
};

THandlerRegistry &registry()
{
    // Built on the first call. The constructor must not reach registry() again through Instance(),
    // because re-entering the initialisation of a local static is undefined.
    static THandlerRegistry instance;
    return instance;
}

} // namespace

TNServerErrorIntf::TNServerErrorIntf(const QString &ASourceType, const QString &ASourceData,
                                     const QString &AMessage, int ACode)
    : FSourceType(ASourceType), FSourceData(ASourceData), FMessage(AMessage), FCode(ACode)
{
}

std::shared_ptr<TNServerErrorIntf> TNServerErrorIntf::CreateFromXML(const QString &ASource)
{
    // "error:<ERROR/>" splits into "error:" and "<ERROR/>". Without a colon the index is -1, so
    // the type becomes ":" and the whole text is the data.
    const qsizetype colon = ASource.indexOf(QLatin1Char(':'));
    auto error = std::make_shared<TNServerErrorIntf>(ASource.left(qMax<qsizetype>(colon, 0)) + QLatin1Char(':'),
                                                     ASource.mid(colon + 1), QString(), -1);
    const TXMLRoot root = LoadXMLRoot(error->FSourceData);
    error->FMessage = GetChildCDATAValue(root, QStringLiteral("MESSAGE")).toString();
    error->FExInfo = GetChildCDATAValue(root, QStringLiteral("ALTERMSG")).toString();
    error->FParams = GetChildCDATAValue(root, QStringLiteral("PARAMS")).toString();
    QString code;
    // The code stays -1 when the attribute is absent.
    if (GetAttrText(root, QStringLiteral("code"), code))
        error->FCode = StrToInt(code);
    QDomElement list;
    // The presence of the node alone makes the error ignorable, so an empty list gives an
    // ignorable error without entries.
    error->FIgnorable = FindChildNode(root, QStringLiteral("IGNORE_PARAMS"), list);
    if (error->FIgnorable) {
        for (const QDomElement &entry : ChildElements(list))
            error->FIgnoreParams.append({entry.attribute(QStringLiteral("CODE")), entry.attribute(QStringLiteral("PARAM"))});
    }
    return error;
}

QString TNServerErrorIntf::GetErrorData() const
{
    return FSourceType == QLatin1String("error:") ? FSourceData : QString();
}

void TNServerErrorIntf::AssignIgnoreParams(const INServerJobPtr &AJob, bool ACodeOnly)
{
    FIgnoreParams.AssignTo(AJob->GetTaskDoc(), FCode, ACodeOnly);
}

ENError TNServerErrorIntf::CreateException() const
{
    ENError error(FSourceData, FMessage, FExInfo, FCode);
    error.SetParams(FParams);
    for (const TIgnoreParam &entry : FIgnoreParams)
        error.AddIgnoreParam(entry.Code, entry.Param);
    return error;
}

void TNServerErrorIntf::RaiseException() const
{
    // A "TARVO-" text is its own source data; the XML forms keep their prefix.
    const bool tarvo = !FSourceType.endsWith(QLatin1Char(':'));
    throw ENServerError(CreateException(), tarvo ? FSourceData : FSourceType + FSourceData);
}

void TNServerErrorIntf::RaiseOrAbort() const
{
    if (FHandled)
        throw EAbort();
    RaiseException();
}

void TNServerErrorIntf::RaiseObjectIfNotHandled(std::exception_ptr &E) const
{
    if (!E)
        return;
    // E keeps its exception on this path; only the handled path below clears the caller's pointer.
    if (!FHandled)
        std::rethrow_exception(E);
    E = nullptr;
    throw EAbort();
}

void TNServerErrorIntf::Handle(const INServerJobPtr &AJob, bool &Redo, bool ARaise)
{
    // shared_from_this needs the error to be owned by a shared_ptr already. A Redo request returns
    // normally even with ARaise, so the caller must look at Redo.
    TNServerErrorHandlers::Handle(AJob, shared_from_this(), Redo);
    if (ARaise && !Redo)
        RaiseOrAbort();
}

void TNServerErrorHandlers::RegisterHandler(qint64 ACode, TNServerResultHandlerProc AHandler)
{
    // emplace leaves an existing entry untouched. Codes 8 and E_ABORT are taken from the start, so
    // replacing their handlers needs UnregisterHandler first.
    if (!registry().Handlers.emplace(ACode, std::move(AHandler)).second)
        throw EArgumentException(QStringLiteral("Duplicates not allowed"));
}

void TNServerErrorHandlers::UnregisterHandler(qint64 ACode)
{
    registry().Handlers.erase(ACode);
}

void TNServerErrorHandlers::Handle(const INServerJobPtr &AJob, const INServerErrorPtr &AError, bool &Redo)
{
    Redo = false;
    THandlerRegistry &r = registry();
    const auto it = r.Handlers.find(AError->GetCode());
    if (it != r.Handlers.end()) {
        const TNServerResultHandlerProc handler = it->second; // it may unregister itself
        handler(AJob, AError, Redo);
    }
    // The flag is read after the first handler ran, and Redo is not reset in between, so the
    // default handler sees the value left there.
    if (!AError->GetHandled() && r.Default) {
        // The copy keeps the function alive if the handler replaces the default while it runs.
        const TNServerResultHandlerProc handler = r.Default;
        handler(AJob, AError, Redo);
    }
}

TNServerResultHandlerProc TNServerErrorHandlers::DefaultErrorHandler()
{
    return registry().Default;
}

TNServerResultHandlerProc TNServerErrorHandlers::SetDefaultErrorHandler(TNServerResultHandlerProc AHandler)
{
    // An empty AHandler switches the default step off.
    return std::exchange(registry().Default, std::move(AHandler));
}

TReloginHook ReloginHook()
{
    return registry().Relogin;
}

TReloginHook SetReloginHook(TReloginHook AHook)
{
    return std::exchange(registry().Relogin, std::move(AHook));
}
