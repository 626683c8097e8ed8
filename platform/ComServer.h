#pragma once
// Building blocks for the implementing side of a component library: reference
// counted objects, a class factory per co-class, the answer of the type
// library entry and the per-thread failure texts behind IComErrorInfo. Header-only, like ComTypes.h, so that a library
// needs nothing of the program at link time. No C++ exception may leave a
// library: every entry turns them into result codes.
#include "platform/ComTypes.h"

#include <QHash>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <cstddef>
#include <new>

// Reference-counted implementation of one or more interfaces. A concrete
// class names its interfaces and answers GetInterface for their ids.
template <class... Interfaces>
class TComObject : public Interfaces... {
public:
    HRESULT QueryInterface(const TGUID &iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = GetInterface(iid);
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++FRefCount; }
    ULONG Release() override
    {
        const ULONG count = --FRefCount;
        if (count == 0)
            delete this;
        return count;
    }

protected:
    virtual ~TComObject() = default;
    // The interface pointer for iid, or null. IID_IUnknown must be answered
    // with the same pointer every time.
    virtual void *GetInterface(const TGUID &iid) = 0;

private:
    std::atomic<ULONG> FRefCount{0};
};

// Creates objects of class T (default-constructible, a TComObject).
template <class T>
class TComClassFactory final : public TComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown *outer, const TGUID &iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        T *instance = nullptr;
        try {
            instance = new T();
        } catch (const std::bad_alloc &) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
        instance->AddRef();
        const HRESULT hr = instance->QueryInterface(iid, object);
        instance->Release();
        return hr;
    }
    HRESULT LockServer(bool) override { return S_OK; }

    // The factory of T as interface iid, for DllGetClassObject.
    static HRESULT Get(const TGUID &iid, void **object)
    {
        auto *factory = new (std::nothrow) TComClassFactory<T>();
        if (!factory)
            return E_OUTOFMEMORY;
        factory->AddRef();
        const HRESULT hr = factory->QueryInterface(iid, object);
        factory->Release();
        return hr;
    }

protected:
    void *GetInterface(const TGUID &iid) override
    {
        if (iid == IID_IUnknown || iid == IID_IClassFactory)
            return static_cast<IClassFactory *>(this);
        return nullptr;
    }
};

// What a library's ComGetTypeLib answers: its name and its table of types.
template <std::size_t N>
HRESULT ComTypeLibAnswer(const char *name, const ComTypeInfo (&table)[N], const char **libName,
                         const ComTypeInfo **types, int *count)
{
    if (!libName || !types || !count)
        return E_POINTER;
    *libName = name;
    *types = table;
    *count = int(N);
    return S_OK;
}

// The failure texts of one object, one per calling thread, so that two
// threads that share an object each read their own reason.
class TComErrorTexts {
public:
    // Records text for the calling thread and returns hr.
    HRESULT Fail(HRESULT hr, const QString &text)
    {
        QMutexLocker lock(&FMutex);
        FTexts.insert(QThread::currentThreadId(), text);
        return hr;
    }
    void Clear()
    {
        QMutexLocker lock(&FMutex);
        FTexts.remove(QThread::currentThreadId());
    }
    HRESULT Describe(char16_t **description)
    {
        if (!description)
            return E_POINTER;
        QMutexLocker lock(&FMutex);
        const auto it = FTexts.constFind(QThread::currentThreadId());
        if (it == FTexts.cend()) {
            *description = nullptr;
            return S_FALSE;
        }
        *description = SysAllocQString(*it);
        return *description ? S_OK : E_OUTOFMEMORY;
    }

private:
    QMutex FMutex;
    QHash<Qt::HANDLE, QString> FTexts;
};
