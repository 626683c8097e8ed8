// refserver --port N --root <folder> [--bind 127.0.0.1] [--user name:password]...
//           [--fault kind[:method[@action][:nth[:arg]]]]...
// The reference application server for tests and the demo. With --port 0 it
// prints the port it chose on stdout. It runs until SIGINT or SIGTERM.
#include "tools/refserver/RefHttpServer.h"
#include "tools/refserver/RefProtocol.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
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
    parser.addOption({QStringLiteral("user"), QStringLiteral("A user besides \"nobody\"."),
                      QStringLiteral("name:password")});
    parser.addOption({QStringLiteral("fault"), QStringLiteral("A fault switch."),
                      QStringLiteral("kind[:method[@action][:nth[:arg]]]")});
    parser.process(app);

    bool ok = false;
    const int port = parser.value(QStringLiteral("port")).toInt(&ok);
    if (!ok || port < 0 || port > 65535)
        return fail(QStringLiteral("bad port: ") + parser.value(QStringLiteral("port")));
    const QString root = parser.value(QStringLiteral("root"));
    if (root.isEmpty() || !QDir(root).exists())
        return fail(QStringLiteral("--root must name an existing folder"));

    refserver::TRefProtocol protocol;
    protocol.SetRootFolder(QDir(root).absolutePath());
    for (const QString &user : parser.values(QStringLiteral("user")))
        protocol.AddUser(user.section(QLatin1Char(':'), 0, 0), user.section(QLatin1Char(':'), 1));

    refserver::TRefHttpServer http(protocol);
    try {
        for (const QString &fault : parser.values(QStringLiteral("fault")))
            http.Faults().Add(refserver::TRefFault(refserver::TRefFaults::Parse(fault)));
        const int bound = http.Start(parser.value(QStringLiteral("bind")), port);
        if (port == 0) {
            std::printf("%d\n", bound);
            std::fflush(stdout);
        }
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!g_stop && http.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    http.Stop();
    return 0;
}
