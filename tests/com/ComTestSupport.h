#pragma once
// Shared by the tests of this folder: the built component libraries and the
// exports of the test component library.
#include "common/ComObj.h"
#include "platform/Com.h"
#include "tests/com/component/ComTestIds.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

inline QString ComTestLibraryPath()
{
    return QString::fromUtf8(COMTEST_LIBRARY);
}

// Keeps the test component library loaded for a test and reaches its
// recording exports; the library's classes are registered anew.
class TComTestLib {
public:
    TComTestLib()
    {
        ResetComTables();
        RegisterComLibrary(ComTestLibraryPath());
        QString error;
        FModule = platform::Com::LoadModule(ComTestLibraryPath(), &error);
        FTake = reinterpret_cast<comtest::TComTestTakeLog>(
            platform::Com::ModuleSymbol(FModule, "ComTestTakeLog", &error));
        FSetOption = reinterpret_cast<comtest::TComTestSetOption>(
            platform::Com::ModuleSymbol(FModule, "ComTestSetOption", &error));
        TakeLog();
    }
    ~TComTestLib()
    {
        SetOption("no_engine_ex", 0);
        SetOption("fail_session_id", 0);
        platform::Com::FreeModule(FModule);
    }
    TComTestLib(const TComTestLib &) = delete;
    TComTestLib &operator=(const TComTestLib &) = delete;

    bool Loaded() const { return FModule && FTake && FSetOption; }
    // The calls since the last take, one per entry.
    QStringList TakeLog()
    {
        if (!FTake)
            return {};
        QByteArray buffer(FTake(nullptr, 0) + 1, '\0');
        FTake(buffer.data(), int(buffer.size()));
        return QString::fromUtf8(buffer.constData()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void SetOption(const char *name, int value)
    {
        if (FSetOption)
            FSetOption(name, value);
    }

private:
    platform::Com::ModuleHandle FModule = nullptr;
    comtest::TComTestTakeLog FTake = nullptr;
    comtest::TComTestSetOption FSetOption = nullptr;
};
