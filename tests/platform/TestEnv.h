#pragma once
// Helpers of the platform tests: an environment variable changed for one
// test, and a file written in one call (with readable QString values in
// failure messages).
#include "support/TestPrint.h"

#include <QByteArray>
#include <QFile>
#include <QString>

class TEnvGuard {
public:
    TEnvGuard(const char *name, const QByteArray &value) : FName(name)
    {
        FHad = qEnvironmentVariableIsSet(name);
        FOld = qgetenv(name);
        qputenv(name, value);
    }
    static TEnvGuard Unset(const char *name)
    {
        TEnvGuard guard(name, QByteArray());
        qunsetenv(name);
        return guard;
    }
    ~TEnvGuard()
    {
        if (!FName)
            return;
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }
    TEnvGuard(TEnvGuard &&other) noexcept : FName(other.FName), FOld(other.FOld), FHad(other.FHad)
    {
        other.FName = nullptr;
    }
    TEnvGuard(const TEnvGuard &) = delete;
    TEnvGuard &operator=(const TEnvGuard &) = delete;

private:
    const char *FName;
    QByteArray FOld;
    bool FHad = false;
};

inline bool WriteTestFile(const QString &nativePath, const QByteArray &content)
{
    QFile file(nativePath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}
