// corba_test_server: the reference server's protocol behind its CORBA front
// end, on 127.0.0.1 and a free port, which it prints on stdout. It serves
// until its standard input closes, so it never outlives the test that
// started it.
#include "tools/refserver/RefProtocol.h"
#include "tools/refserver/corba/RefCorbaServer.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    refserver::TRefProtocol protocol;
    refserver::TRefCorbaServer server(protocol);
    try {
        std::printf("%d\n", server.Start(QStringLiteral("127.0.0.1"), 0));
        std::fflush(stdout);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "corba_test_server: %s\n", e.what());
        return 2;
    }
    while (std::fgetc(stdin) != EOF) {
    }
    server.Stop();
    return 0;
}
