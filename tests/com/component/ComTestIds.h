#pragma once
// Identifiers and entry points of the test component library ComTestLib.dll,
// shared by the library and the tests that load it.
#include "platform/ComTypes.h"

namespace comtest {

constexpr const char *LibraryName = "ComTestLib";

// A plain class with one interface.
constexpr TGUID CLASS_Widget = {0x6F1D2B9A, 0x3C47, 0x4E21, {0x9B, 0x10, 0x51, 0x7A, 0x22, 0xC4, 0x80, 0x01}};
constexpr TGUID IID_IWidget = {0x6F1D2B9A, 0x3C47, 0x4E21, {0x9B, 0x10, 0x51, 0x7A, 0x22, 0xC4, 0x80, 0x02}};
// Listed in the type library, but the library gives no class object for it.
constexpr TGUID CLASS_NoFactory = {0x6F1D2B9A, 0x3C47, 0x4E21, {0x9B, 0x10, 0x51, 0x7A, 0x22, 0xC4, 0x80, 0x03}};
// An SSL certificate provider that records the questions asked.
constexpr TGUID CLASS_CertProvider = {0x6F1D2B9A, 0x3C47, 0x4E21, {0x9B, 0x10, 0x51, 0x7A, 0x22, 0xC4, 0x80, 0x04}};

class IWidget : public IUnknown {
public:
    virtual HRESULT GetName(BSTR *name) = 0;

protected:
    ~IWidget() = default;
};

// Exported besides the two entry points (C linkage):
//   int ComTestTakeLog(char *buffer, int size)  the call log since the last
//       take, one call per line, UTF-8; returns its full length.
//   void ComTestSetOption(const char *name, int value)
//       "no_engine_ex"     the transaction engine lacks ITransactEngineEx
//       "fail_session_id"  SetSessionID fails with E_FAIL and a text
using TComTestTakeLog = int (*)(char *buffer, int size);
using TComTestSetOption = void (*)(const char *name, int value);
constexpr const char *FailSessionText = "сессия отвергнута";

} // namespace comtest
