// refserver --port N --root <folder> [--bind 127.0.0.1] [--corba-port N]
//           [--corba-ssl-key <pem> --corba-ssl-ca <pem>] [--watch-stdin]
//           [--user name:password]... [--fault kind[:method[@action][:nth[:arg]]]]...
//           [--account file]
// The reference application server for tests and the demo. It always serves
// HTTP; with --corba-port it also serves the CORBA objects (corbaloc on the
// same address) over the same sessions and files. Every port given as 0 is
// chosen free and printed on stdout, one line each: the HTTP port first, then
// the CORBA port. Faults apply to HTTP requests only. It runs until SIGINT or
// SIGTERM, or with --watch-stdin until its standard input ends, so that a
// test that started it through a pipe never leaves it behind. With --account
// it appends a line per HTTP request to the file (RefAccounting.h).
#include "tools/refserver/RefHttpServer.h"
#include "tools/refserver/RefProtocol.h"
#include "tools/refserver/corba/RefCorbaServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

// Set by the signal handlers and the input watch; lock-free, so safe in both.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onSignal(int)
{
    g_stop = true;
}

int fail(const QString &message)
{
    std::fprintf(stderr, "refserver: %s\n", message.toLocal8Bit().constData());
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Reference application server"));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port to listen on (0: a free one, printed)."),
                      QStringLiteral("N"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("root"), QStringLiteral("Folder served as the reference copy."),
                      QStringLiteral("folder")});
    parser.addOption({QStringLiteral("bind"), QStringLiteral("Address to listen on."), QStringLiteral("address"),
                      QStringLiteral("127.0.0.1")});
    parser.addOption({QStringLiteral("corba-port"),
                      QStringLiteral("Also serve CORBA on this port (0: a free one, printed)."), QStringLiteral("N")});
    parser.addOption({QStringLiteral("corba-ssl-key"),
                      QStringLiteral("Serve CORBA over SSL: this server's certificate and key in one PEM file."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("corba-ssl-ca"),
                      QStringLiteral("With --corba-ssl-key: the authorities whose client certificates are accepted."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("watch-stdin"), QStringLiteral("End when the standard input ends.")});
    parser.addOption({QStringLiteral("user"), QStringLiteral("A user besides \"nobody\"."),
                      QStringLiteral("name:password")});
    parser.addOption({QStringLiteral("account"), QStringLiteral("Append a line per HTTP request to this file."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("fault"), QStringLiteral("A fault switch."),
                      QStringLiteral("kind[:method[@action][:nth[:arg]]]")});
    parser.process(app);

    bool ok = false;
    const int port = parser.value(QStringLiteral("port")).toInt(&ok);
    if (!ok || port < 0 || port > 65535)
        return fail(QStringLiteral("bad port: ") + parser.value(QStringLiteral("port")));
    const bool corba = parser.isSet(QStringLiteral("corba-port"));
    const int corbaPort = corba ? parser.value(QStringLiteral("corba-port")).toInt(&ok) : 0;
    if (corba && (!ok || corbaPort < 0 || corbaPort > 65535))
        return fail(QStringLiteral("bad CORBA port: ") + parser.value(QStringLiteral("corba-port")));
    const QString root = parser.value(QStringLiteral("root"));
    if (root.isEmpty() || !QDir(root).exists())
        return fail(QStringLiteral("--root must name an existing folder"));

    refserver::TRefProtocol protocol;
    // Nobody reads what arrived from outside the process.
    protocol.SetKeepLog(false);
    protocol.SetRootFolder(QDir(root).absolutePath());
    for (const QString &user : parser.values(QStringLiteral("user")))
        protocol.AddUser(user.section(QLatin1Char(':'), 0, 0), user.section(QLatin1Char(':'), 1));

    // Before the ORB starts its threads, and before a reader learns the ports
    // and may want to stop us.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    refserver::TRefHttpServer http(protocol);
    refserver::TRefCorbaServer corbaServer(protocol);
    try {
        if (parser.isSet(QStringLiteral("account")))
            http.Accounting().Open(parser.value(QStringLiteral("account")));
        for (const QString &fault : parser.values(QStringLiteral("fault")))
            http.Faults().Add(refserver::TRefFault(refserver::TRefFaults::Parse(fault)));
        const QString bind = parser.value(QStringLiteral("bind"));
        // Over a slow, lossy link a client's first request can take longer
        // than a second to arrive after its connection was made: a server
        // that closes the connection first answers it with nothing.
        http.SetIdleSeconds(5);
        const int bound = http.Start(bind, port);
        const refserver::TRefCorbaServer::TSSLFiles ssl{parser.value(QStringLiteral("corba-ssl-key")),
                                                        parser.value(QStringLiteral("corba-ssl-ca"))};
        const bool useSSL = !ssl.KeyFile.isEmpty();
        const int corbaBound = corba ? corbaServer.Start(bind, corbaPort, useSSL ? &ssl : nullptr) : 0;
        // Printed once both listen, so that a reader may connect at once.
        if (port == 0)
            std::printf("%d\n", bound);
        if (corba && corbaPort == 0)
            std::printf("%d\n", corbaBound);
        std::fflush(stdout);
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }

    if (parser.isSet(QStringLiteral("watch-stdin"))) {
        // Blocked in a read until the end; the process exit takes it along.
        std::thread([] {
            while (std::fgetc(stdin) != EOF) {
            }
            g_stop = true;
        }).detach();
    }
    while (!g_stop && http.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    corbaServer.Stop();
    http.Stop();
    return 0;
}
