#pragma once
// The binary contract between the program and its component libraries: class
// and interface identifiers, result codes, the IUnknown-style base, class
// factories, strings and variants that cross a library boundary, and the two
// entry points a component library exports.
//
// Everything here is header-only on purpose: a component library includes
// this file and nothing else of the program, and both sides agree on the
// layout because they are built by the same compiler. Memory that crosses the
// boundary (strings, result blocks) comes from the C heap, which the program
// and every library loaded into it share.
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using VARIANT_BOOL = std::int16_t;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
constexpr HRESULT E_ABORT = HRESULT(0x80004004u);
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = HRESULT(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HRESULT(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT(0x80040154u);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = HRESULT(0x80029C4Au);
constexpr HRESULT RPC_E_DISCONNECTED = HRESULT(0x80010108u);
constexpr HRESULT RPC_S_SERVER_UNAVAILABLE = HRESULT(0x800706BAu);
constexpr HRESULT RPC_S_CALL_FAILED = HRESULT(0x800706BEu);
constexpr HRESULT DISP_E_TYPEMISMATCH = HRESULT(0x80020005u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// A class or interface identifier. Its text form is the braced one,
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (platform/Com.h).
struct TGUID {
    std::uint32_t D1 = 0;
    std::uint16_t D2 = 0;
    std::uint16_t D3 = 0;
    std::uint8_t D4[8] = {};

    friend bool operator==(const TGUID &a, const TGUID &b)
    {
        return a.D1 == b.D1 && a.D2 == b.D2 && a.D3 == b.D3 && std::memcmp(a.D4, b.D4, 8) == 0;
    }
    bool IsNull() const { return *this == TGUID(); }
};

inline size_t qHash(const TGUID &g, size_t seed = 0)
{
    size_t h = seed ^ g.D1 ^ (size_t(g.D2) << 16) ^ g.D3;
    for (std::uint8_t b : g.D4)
        h = h * 31 + b;
    return h;
}

constexpr TGUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr TGUID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The base of every interface. Objects are reference-counted: AddRef for
// every new holder, Release when a holder lets go; the last Release frees it.
// The destructor is not part of the contract, so nobody deletes through it.
class IUnknown {
public:
    virtual HRESULT QueryInterface(const TGUID &iid, void **object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
public:
    virtual HRESULT CreateInstance(IUnknown *outer, const TGUID &iid, void **object) = 0;
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

// A library object that keeps the text of its last failure, per calling
// thread, so that a failure result can be reported with a reason.
constexpr TGUID IID_IComErrorInfo = {0x5B0C61E2, 0x7A43, 0x4F0B, {0x9E, 0x12, 0x6C, 0x3D, 0x88, 0x41, 0xA7, 0x0F}};
class IComErrorInfo : public IUnknown {
public:
    // S_FALSE and a null text when this thread has no failure recorded.
    virtual HRESULT GetErrorDescription(char16_t **description) = 0;

protected:
    ~IComErrorInfo() = default;
};

// Task allocator: blocks handed from a library to its caller.
inline void *CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }
inline void CoTaskMemFree(void *block) { std::free(block); }

// COM wide strings: UTF-16, zero-terminated, with their byte length stored in
// front of the first character. A null BSTR is the empty string.
using BSTR = char16_t *;

inline BSTR SysAllocStringLen(const char16_t *text, std::uint32_t length)
{
    auto *block = static_cast<std::uint32_t *>(std::malloc(sizeof(std::uint32_t) + (size_t(length) + 1) * 2));
    if (!block)
        return nullptr;
    block[0] = length * 2;
    auto *chars = reinterpret_cast<char16_t *>(block + 1);
    if (text)
        std::memcpy(chars, text, size_t(length) * 2);
    chars[length] = 0;
    return chars;
}
inline void SysFreeString(BSTR text)
{
    if (text)
        std::free(reinterpret_cast<std::uint32_t *>(text) - 1);
}
inline std::uint32_t SysStringLen(const char16_t *text)
{
    return text ? reinterpret_cast<const std::uint32_t *>(text)[-1] / 2 : 0;
}
inline BSTR SysAllocQString(const QString &text)
{
    return SysAllocStringLen(reinterpret_cast<const char16_t *>(text.utf16()), std::uint32_t(text.size()));
}
inline QString QStringFromBSTR(const char16_t *text)
{
    return QString(reinterpret_cast<const QChar *>(text), qsizetype(SysStringLen(text)));
}

// Owns one BSTR: passes a text in, or receives one through Out().
class TBStr {
public:
    TBStr() = default;
    explicit TBStr(const QString &text) : FText(SysAllocQString(text)) {}
    ~TBStr() { SysFreeString(FText); }
    TBStr(const TBStr &) = delete;
    TBStr &operator=(const TBStr &) = delete;

    BSTR Get() const { return FText; }
    BSTR *Out()
    {
        SysFreeString(FText);
        FText = nullptr;
        return &FText;
    }
    QString ToString() const { return QStringFromBSTR(FText); }

private:
    BSTR FText = nullptr;
};

// A variant of the kinds that cross our interfaces.
enum : std::uint16_t { VT_EMPTY = 0, VT_NULL = 1, VT_I4 = 3, VT_BSTR = 8, VT_BOOL = 11 };

struct VARIANT {
    std::uint16_t vt = VT_EMPTY;
    std::uint16_t reserved[3] = {};
    union {
        std::int32_t lVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        std::int64_t llVal = 0;
    };
};

inline void VariantClear(VARIANT *v)
{
    if (v->vt == VT_BSTR)
        SysFreeString(v->bstrVal);
    v->vt = VT_EMPTY;
    v->llVal = 0;
}

// Holds one interface reference.
template <class T>
class TComPtr {
public:
    TComPtr() = default;
    TComPtr(std::nullptr_t) {}
    // Takes over a reference the caller already owns.
    static TComPtr Attach(T *raw)
    {
        TComPtr p;
        p.FRaw = raw;
        return p;
    }
    explicit TComPtr(T *raw) : FRaw(raw)
    {
        if (FRaw)
            FRaw->AddRef();
    }
    TComPtr(const TComPtr &other) : TComPtr(other.FRaw) {}
    TComPtr(TComPtr &&other) noexcept : FRaw(other.FRaw) { other.FRaw = nullptr; }
    TComPtr &operator=(TComPtr other) noexcept
    {
        std::swap(FRaw, other.FRaw);
        return *this;
    }
    ~TComPtr() { Reset(); }

    void Reset()
    {
        if (FRaw) {
            T *raw = FRaw;
            FRaw = nullptr;
            raw->Release();
        }
    }
    T *Get() const { return FRaw; }
    T *operator->() const { return FRaw; }
    explicit operator bool() const { return FRaw != nullptr; }
    // For an out parameter: drops the current reference first.
    void **Out()
    {
        Reset();
        return reinterpret_cast<void **>(&FRaw);
    }
    // The same object as interface U, or null when it does not support it.
    template <class U>
    TComPtr<U> As(const TGUID &iid) const
    {
        TComPtr<U> result;
        if (FRaw)
            FRaw->QueryInterface(iid, result.Out());
        return result;
    }

private:
    T *FRaw = nullptr;
};

// The type library of a component library: its name and its type
// descriptions in index order. Names are UTF-8.
enum TYPEKIND : std::int32_t { TKIND_ENUM = 0, TKIND_RECORD = 1, TKIND_INTERFACE = 3, TKIND_DISPATCH = 4,
                               TKIND_COCLASS = 5 };

struct ComTypeInfo {
    TYPEKIND Kind;
    const char *Name;
    TGUID Guid;
};

// Entry points of a component library (C linkage):
//   HRESULT DllGetClassObject(const TGUID *classId, const TGUID *iid, void **object);
//   HRESULT ComGetTypeLib(const char **libName, const ComTypeInfo **types, int *count);
// The type library stays owned by the library and valid while it is loaded.
using TDllGetClassObject = HRESULT (*)(const TGUID *classId, const TGUID *iid, void **object);
using TComGetTypeLib = HRESULT (*)(const char **libName, const ComTypeInfo **types, int *count);
constexpr const char *DllGetClassObjectName = "DllGetClassObject";
constexpr const char *ComGetTypeLibName = "ComGetTypeLib";

#define COM_EXPORT extern "C" __attribute__((visibility("default")))
