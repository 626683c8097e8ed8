// The other process of the platform tests. Modes:
//   registry-write <key> <prefix> <count>  writes DWORD values <prefix><i> = i
//   registry-read <key> <name>             prints the string value
//   hold-mutex <name>                      prints "held" or "exists", then
//                                          holds it until stdin closes
//   wait-stdin                             ends when stdin closes
//   print-args <file> [args...]            writes the current folder and
//                                          every argument, one per line
//   abort-hang <grace ms>                  makes the abort request (SIGTERM)
//                                          and then hangs, ignoring it
#include "base/Exception.h"
#include "platform/AbortRequest.h"
#include "platform/NamedMutex.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

void waitForStdinEnd()
{
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}

int registryWrite(const QString &key, const QString &prefix, int count)
{
    for (int i = 0; i < count; ++i) {
        // A fresh accessor per value: each write is its own open and
        // transaction, interleaving with the other writers.
        platform::TRegistry reg;
        if (!reg.OpenKey(key, true))
            return 3;
        reg.WriteInteger(prefix + QString::number(i), i);
    }
    return 0;
}

int registryRead(const QString &key, const QString &name)
{
    platform::TRegistry reg(platform::KEY_READ);
    if (!reg.OpenKeyReadOnly(key))
        return 3;
    std::fputs(reg.ReadString(name).toUtf8().constData(), stdout);
    return 0;
}

int holdMutex(const QString &name)
{
    auto mutex = platform::TNamedMutex::Create(name, true);
    if (!mutex)
        return 3;
    std::puts(mutex->AlreadyExisted() ? "exists" : "held");
    std::fflush(stdout);
    waitForStdinEnd();
    return 0;
}

int printArgs(int argc, char **argv)
{
    QSaveFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly))
        return 3;
    out.write(QDir::currentPath().toUtf8() + '\n');
    for (int i = 3; i < argc; ++i)
        out.write(QByteArray(argv[i]) + '\n');
    return out.commit() ? 0 : 3;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const char *mode = argv[1];
    try {
        if (!std::strcmp(mode, "registry-write") && argc == 5)
            return registryWrite(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
        if (!std::strcmp(mode, "registry-read") && argc == 4)
            return registryRead(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
        if (!std::strcmp(mode, "hold-mutex") && argc == 3)
            return holdMutex(QString::fromLocal8Bit(argv[2]));
        if (!std::strcmp(mode, "wait-stdin")) {
            waitForStdinEnd();
            return 0;
        }
        if (!std::strcmp(mode, "print-args") && argc >= 3)
            return printArgs(argc, argv);
        if (!std::strcmp(mode, "abort-hang") && argc == 3) {
            platform::StartAbortWatchdog(std::atoi(argv[2]), [] {
                std::puts("last words");
                std::fflush(stdout);
            });
            platform::RequestAbort(SIGTERM);
            ::sleep(30);
            return 0;
        }
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s: %s\n", e.ClassName().toUtf8().constData(), e.what());
        return 4;
    }
    return 2;
}
