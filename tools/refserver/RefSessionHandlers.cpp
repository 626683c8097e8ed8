// The login documents: SESSIONPROVIDER check_sessions_count, login, crtlogin
// and logout, and PUBLIC verify_cert.
#include "tools/refserver/RefDocuments.h"
#include "tools/refserver/RefProtocol.h"

namespace refserver {

namespace {

const QString Provider = QStringLiteral("SESSIONPROVIDER");

TXMLRoot answer()
{
    return NewRoot(Provider);
}

// LOGIN wins when both attributes are sent; the certificate serial is looked up only if LOGIN is
// empty.
TRefReply checkSessionsCount(TRefProtocol &server, const TRefRequest &request)
{
    QString user = request.Attr(QStringLiteral("LOGIN"));
    if (user.isEmpty())
        user = server.CertificateUser(request.Attr(QStringLiteral("CERTSN")));
    TXMLRoot root = answer();
    // A request that yields no user name is not an error: the session lookup is skipped and the
    // answer says "0".
    const bool exists = !user.isEmpty() && server.HasSessionFor(user);
    root.setAttribute(QStringLiteral("session_already_exists"), exists ? QStringLiteral("1") : QStringLiteral("0"));
    root.setAttribute(QStringLiteral("can_overwrite_session"),
                      server.CanOverwriteSession() ? QStringLiteral("1") : QStringLiteral("0"));
    return TRefReply::Of(root);
}

// Shared by both logins. The default-made reply at the end stands for "go on": callers test
// Failed() and return the reply only when it is set.
TRefReply refusedIfSessionKept(TRefProtocol &server, const QString &user)
{
    if (server.HasSessionFor(user) && !server.CanOverwriteSession())
        return TRefReply::Error(2, QStringLiteral("Для пользователя %1 уже открыта сессия").arg(user));
    return {};
}

// The order of the steps matters. The password comes first, so error 2, which tells that the user
// has a session, is given only after a correct password. The new password is stored after both
// checks, so a refused login leaves the old one in force.
TRefReply login(TRefProtocol &server, const TRefRequest &request)
{
    const QString user = request.Attr(QStringLiteral("LOGIN"));
    if (!server.CheckPassword(user, request.Attr(QStringLiteral("PASSWORD"))))
        return TRefReply::Error(1, QStringLiteral("Неверное имя пользователя или пароль"));
    if (TRefReply refused = refusedIfSessionKept(server, user); refused.Failed())
        return refused;
    const QString newPassword = request.Attr(QStringLiteral("NEW_PASSWORD"));
    // NEW_PASSWORD is optional; an empty or absent one keeps the present password.
    if (!newPassword.isEmpty())
        server.SetPasswordDigest(user, newPassword);
    TXMLRoot root = answer();
    root.setAttribute(QStringLiteral("SESSION_ID"), QString::number(server.OpenSession(user)));
    return TRefReply::Of(root);
}

// Here the user name is derived from the certificate serial, not sent by the client, so the answer
// carries it back in USER_NAME beside the session number. An unknown serial, an empty SIGNEDPHRASE
// and an empty CERTIFICATE all end in the same error 1.
TRefReply certificateLogin(TRefProtocol &server, const TRefRequest &request)
{
    const QString user = server.CertificateUser(request.Attr(QStringLiteral("CERTSN")));
    if (user.isEmpty() || request.Attr(QStringLiteral("SIGNEDPHRASE")).isEmpty()
        || request.Attr(QStringLiteral("CERTIFICATE")).isEmpty())
        return TRefReply::Error(1, QStringLiteral("Сертификат не зарегистрирован"));
    if (TRefReply refused = refusedIfSessionKept(server, user); refused.Failed())
        return refused;
    TXMLRoot root = answer();
    root.setAttribute(QStringLiteral("SESSION_ID"), QString::number(server.OpenSession(user)));
    root.setAttribute(QStringLiteral("USER_NAME"), user);
    return TRefReply::Of(root);
}

TRefReply logout(TRefProtocol &server, const TRefRequest &request)
{
    // The attribute must name the very session the request runs in, so a request cannot close
    // another one. The comparison is on text: for session 7, "7" matches and "07" does not.
    if (request.Attr(QStringLiteral("SESSION_ID")) != QString::number(request.SessionID))
        return TRefReply::Error(8, QStringLiteral("Сессия не найдена или закрыта"));
    server.CloseSession(request.SessionID);
    return TRefReply::Of(answer());
}

TRefReply verifyCertificate(TRefProtocol &, const TRefRequest &request)
{
    if (request.Attr(QStringLiteral("signFormat")) != QLatin1String("0") || request.Attr(QStringLiteral("cert")).isEmpty())
        return TRefReply::Error(3, QStringLiteral("Сертификат не прошёл проверку"));
    return TRefReply::Of(NewRoot(QStringLiteral("PUBLIC")));
}

} // namespace

// The handlers registered with a final false do not read request.SessionID; logout, which does,
// keeps that argument's default.
void RegisterSessionHandlers(TRefProtocol &server)
{
    server.AddHandler(Provider, QStringLiteral("check_sessions_count"), checkSessionsCount, false);
    server.AddHandler(Provider, QStringLiteral("login"), login, false);
    server.AddHandler(Provider, QStringLiteral("crtlogin"), certificateLogin, false);
    server.AddHandler(Provider, QStringLiteral("logout"), logout);
    server.AddHandler(QStringLiteral("PUBLIC"), QStringLiteral("verify_cert"), verifyCertificate, false);
}

} // namespace refserver
