/*
 * Runs the process's ORB on one TCP or SSL endpoint and puts the protocol's servants under fixed
 * object names. Start settles the port, sets the SSL options before the ORB is made, activates the
 * servants and only then opens the POA to calls. What it built is kept in FImpl, whose presence is
 * what IsRunning reports. Stop destroys the ORB first and the context the servants refer to after
 * it; Start and the destructor both go through Stop.
 */
#include "tools/refserver/corba/RefCorbaServer.h"

#include "tools/refserver/corba/RefCorbaServants.h"

#include <omniORB4/sslContext.h>

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

#include <stdexcept>

namespace refserver {

namespace {

// A port the system has free right now. omniORB would pick one itself, but
// then it could only be read back out of an object reference.
int FreePort(const QString &host)
{
    // Listening on port 0 makes the system choose; the probe closes on return, which frees the
    // port for the ORB to bind.
    QTcpServer probe;
    if (!probe.listen(QHostAddress(host), 0))
        throw std::runtime_error("no free port on " + host.toStdString() + ": " + probe.errorString().toStdString());
    return probe.serverPort();
}

std::string ExceptionText(const CORBA::Exception &e)
{
    std::string text = e._name();
    // Only system exceptions carry a minor code, and its text is null when omniORB has no name for
    // it.
    if (const auto *system = CORBA::SystemException::_downcast(&e))
        if (const char *minor = system->NP_minorString())
            text += std::string(" ") + minor;
    return text;
}

} // namespace

// The servants keep a reference to Context, so this object must outlive the ORB that calls them.
struct TRefCorbaServer::TImpl {
    explicit TImpl(TRefProtocol &protocol) : Context{protocol} {}
    TRefCorbaContext Context;
    CORBA::ORB_var Orb;
};

TRefCorbaServer::TRefCorbaServer(TRefProtocol &protocol) : FProtocol(protocol) {}

TRefCorbaServer::~TRefCorbaServer()
{
    Stop();
}

int TRefCorbaServer::Start(const QString &host, int port, const TSSLFiles *ssl)
{
    // A second Start replaces the first: the running ORB has to be gone before ORB_init can take
    // new options.
    Stop();
    const int chosen = port ? port : FreePort(host);
    const std::string endpoint = (ssl ? "giop:ssl:" : "giop:tcp:") + host.toStdString() + ":" + std::to_string(chosen);
    if (ssl) {
        // Read by the SSL transport when the ORB starts; the texts must live
        // as long as the process's one ORB may.
        static QByteArray keyFile, authorityFile;
        keyFile = QFile::encodeName(ssl->KeyFile);
        authorityFile = QFile::encodeName(ssl->AuthorityFile);
        sslContext::key_file = keyFile.constData();
        sslContext::certificate_authority_file = authorityFile.constData();
        sslContext::key_file_password = "";
    }
    const char *options[][2] = {{"endPoint", endpoint.c_str()}, {"giopMaxMsgSize", "67108864"}, {nullptr, nullptr}};
    auto impl = std::make_unique<TImpl>(FProtocol);
    try {
        int argc = 0;
        impl->Orb = CORBA::ORB_init(argc, nullptr, "omniORB4", options);
        // In this POA the object id is the whole object key, so the names below are what a
        // corbaloc address ends with.
        CORBA::Object_var object = impl->Orb->resolve_initial_references("omniINSPOA");
        PortableServer::POA_var poa = PortableServer::POA::_narrow(object);
        const auto activate = [&poa](PortableServer::ServantBase *servant, const char *name) {
            PortableServer::ObjectId_var id = PortableServer::string_to_ObjectId(name);
            poa->activate_object_with_id(id, servant);
            servant->_remove_ref(); // the POA owns it now
        };
        activate(new TRefSessionProviderServant(impl->Context), "SessionProvider");
        activate(new TRefDataSetProviderServant(impl->Context), "DataSetProvider");
        activate(new TRefTransactEngineServant(impl->Context), "TransactEngine");
        PortableServer::POAManager_var manager = poa->the_POAManager();
        // The manager holds requests back until this call, so no client meets a half-registered
        // set of objects.
        manager->activate();
    } catch (const CORBA::Exception &e) {
        // Still nil when ORB_init itself raised; otherwise the ORB goes before impl does.
        if (!CORBA::is_nil(impl->Orb))
            impl->Orb->destroy();
        throw std::runtime_error("CORBA front end cannot start on " + endpoint + ": " + ExceptionText(e));
    }
    // Reached only on success, so a failed Start leaves FImpl empty and IsRunning false.
    FImpl = std::move(impl);
    FHost = host;
    FPort = chosen;
    return chosen;
}

void TRefCorbaServer::Stop()
{
    if (!FImpl)
        return;
    try {
        FImpl->Orb->destroy(); // waits for the calls in progress
    } catch (const CORBA::Exception &) {
    }
    FImpl.reset();
    FPort = 0;
}

bool TRefCorbaServer::IsRunning() const
{
    return FImpl != nullptr;
}

QString TRefCorbaServer::Server() const
{
    return FHost + QLatin1Char(':') + QString::number(FPort);
}

int TRefCorbaServer::RequestCount() const
{
    // The counter lives in TImpl, so it starts from zero again with each successful Start.
    return FImpl ? FImpl->Context.Requests.load() : 0;
}

} // namespace refserver
