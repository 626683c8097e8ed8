// Entry points of ServIntf.dll: the class objects and the type library.
#include "servintf/CertificateProvider.h"
#include "servintf/ORBProvider.h"
#include "servintf/Providers.h"

using namespace SERVINTFLib;

namespace {

// Lists the library's interfaces and classes for callers of ComGetTypeLib. The table does not
// create anything: a new class needs a TKIND_COCLASS row here and also a branch in
// DllGetClassObject, or it is listed but cannot be obtained.
const ComTypeInfo TypeLib[] = {
    {TKIND_INTERFACE, "IORBProvider", IID_IORBProvider},
    {TKIND_INTERFACE, "IService", IID_IService},
    {TKIND_INTERFACE, "IDataSetProvider", IID_IDataSetProvider},
    {TKIND_INTERFACE, "ISessionProvider", IID_ISessionProvider},
    {TKIND_INTERFACE, "ITransactEngine", IID_ITransactEngine},
    {TKIND_INTERFACE, "ITransactEngineEx", IID_ITransactEngineEx},
    {TKIND_INTERFACE, "IORBSSLSettings", IID_IORBSSLSettings},
    {TKIND_COCLASS, "ORBProvider", CLASS_ORBProvider},
    {TKIND_COCLASS, "DataSetProvider", CLASS_DataSetProvider},
    {TKIND_COCLASS, "TransactEngine", CLASS_TransactEngine},
    {TKIND_COCLASS, "SessionProvider", CLASS_SessionProvider},
    {TKIND_INTERFACE, "ISSLCertificateProvider", IID_ISSLCertificateProvider},
    {TKIND_COCLASS, "CertificateProvider", CLASS_CertificateProvider},
};

} // namespace

// classId picks the factory, while iid names the interface wanted from that factory, not from the
// object it will create. CLASS_SessionProvider, for example, leads to the factory of
// TSessionProvider.
COM_EXPORT HRESULT DllGetClassObject(const TGUID *classId, const TGUID *iid, void **object)
{
    if (!classId || !iid || !object)
        return E_POINTER;
    *object = nullptr;
    if (*classId == CLASS_ORBProvider)
        return TComClassFactory<TORBProvider>::Get(*iid, object);
    if (*classId == CLASS_DataSetProvider)
        return TComClassFactory<TDataSetProvider>::Get(*iid, object);
    if (*classId == CLASS_TransactEngine)
        return TComClassFactory<TTransactEngine>::Get(*iid, object);
    if (*classId == CLASS_SessionProvider)
        return TComClassFactory<TSessionProvider>::Get(*iid, object);
    if (*classId == CLASS_CertificateProvider)
        return TComClassFactory<TCertificateProvider>::Get(*iid, object);
    // Reached when no branch matched; object was set to null above, so the caller holds no stale
    // pointer.
    return CLASS_E_CLASSNOTAVAILABLE;
}

COM_EXPORT HRESULT ComGetTypeLib(const char **libName, const ComTypeInfo **types, int *count)
{
    // The table has static storage, so its entries and names stay valid while the library is
    // loaded.
    return ComTypeLibAnswer(LibraryName, TypeLib, libName, types, count);
}
