#pragma once
// What every server object of the library shares: its location (one or more
// corbaloc texts), the session identifier sent with each call, failover and
// the call timeout, the resolved object reference, and the translation of
// CORBA failures into result codes with a text (IComErrorInfo).
//
// An object may be called from several threads at once (the session and its
// job threads); the settings and the resolved reference are guarded, the
// calls themselves run in parallel.
#include "servintf/ServIntf.hh"

#include "platform/ComServer.h"
#include "servintf/SERVINTFLib_TLB.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>

ServIntf::Octets ToOctets(const QByteArray &bytes);
QByteArray FromOctets(const ServIntf::Octets &octets);

class TServiceCore {
public:
    QString Location() const;
    void SetLocation(const QString &location);
    std::int32_t SessionID() const;
    void SetSessionID(std::int32_t id);
    bool Failover() const;
    void SetFailover(bool on);
    std::int32_t CallTimeout() const;
    void SetCallTimeout(std::int32_t ms);
    // Drops the resolved reference.
    void Reset();

    // Runs call with the object narrowed to T (T::_narrow), resolving the
    // location first when needed. With failover, a location that cannot be
    // reached gives way to the next one. Failures become result codes with
    // their text recorded in Errors.
    template <class T>
    HRESULT Invoke(const std::function<void(typename T::_ptr_type)> &call);

    TComErrorTexts Errors;

private:
    // narrow returns a new reference of the expected type (nil when the
    // object is of another); call runs on that reference.
    using TNarrow = std::function<CORBA::Object_ptr(CORBA::Object_ptr)>;
    using TCall = std::function<void(CORBA::Object_ptr)>;
    HRESULT invokeObject(const TNarrow &narrow, const TCall &call);

    mutable QMutex FMutex;
    QStringList FLocations;
    QString FLocation;
    std::int32_t FSessionID = 0;
    bool FFailover = false;
    std::int32_t FCallTimeout = 0;
    int FCurrent = 0;              // index of the location in use
    CORBA::Object_var FObject;     // narrowed, with the timeout applied
};

template <class T>
HRESULT TServiceCore::Invoke(const std::function<void(typename T::_ptr_type)> &call)
{
    return invokeObject([](CORBA::Object_ptr object) -> CORBA::Object_ptr { return T::_narrow(object); },
                        [&call](CORBA::Object_ptr object) {
                            // Already of the type: narrowing is local.
                            typename T::_var_type typed = T::_narrow(object);
                            call(typed.in());
                        });
}

// The IService part of a library object; Base is its interface, Extra are
// further interfaces it implements.
template <class Base, class... Extra>
class TServiceObject : public TComObject<Base, IComErrorInfo, Extra...> {
public:
    HRESULT GetLocation(BSTR *value) override { return out(value, FCore.Location()); }
    HRESULT SetLocation(BSTR value) override
    {
        FCore.SetLocation(QStringFromBSTR(value));
        return S_OK;
    }
    HRESULT GetSessionID(std::int32_t *value) override
    {
        if (!value)
            return E_POINTER;
        *value = FCore.SessionID();
        return S_OK;
    }
    HRESULT SetSessionID(std::int32_t value) override
    {
        FCore.SetSessionID(value);
        return S_OK;
    }
    HRESULT GetFailover(VARIANT_BOOL *value) override
    {
        if (!value)
            return E_POINTER;
        *value = FCore.Failover() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT SetFailover(VARIANT_BOOL value) override
    {
        FCore.SetFailover(value != 0);
        return S_OK;
    }
    HRESULT GetCallTimeout(std::int32_t *value) override
    {
        if (!value)
            return E_POINTER;
        *value = FCore.CallTimeout();
        return S_OK;
    }
    HRESULT SetCallTimeout(std::int32_t value) override
    {
        if (value < 0)
            return FCore.Errors.Fail(E_INVALIDARG, QStringLiteral("Недопустимое время ожидания: %1").arg(value));
        FCore.SetCallTimeout(value);
        return S_OK;
    }
    HRESULT GetErrorDescription(char16_t **description) override { return FCore.Errors.Describe(description); }

protected:
    static HRESULT out(BSTR *value, const QString &text)
    {
        if (!value)
            return E_POINTER;
        *value = SysAllocQString(text);
        return *value ? S_OK : E_OUTOFMEMORY;
    }
    void *serviceInterface(const TGUID &iid, const TGUID &ownIid)
    {
        if (iid == IID_IUnknown || iid == ownIid || iid == SERVINTFLib::IID_IService)
            return static_cast<Base *>(this);
        if (iid == IID_IComErrorInfo)
            return static_cast<IComErrorInfo *>(this);
        return nullptr;
    }

    TServiceCore FCore;
};
