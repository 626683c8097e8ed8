// Component libraries on a POSIX system are shared objects opened with the
// dynamic loader. The loader keeps one reference count per module, which is
// exactly what "use the loaded module, else load it" and "unload the copy
// once" need; QLibrary keeps a count of its own per QLibrary instance and
// cannot drop a reference taken elsewhere, so it is not used here.
#include "platform/Com.h"

#include <QFile>

#include <dlfcn.h>

namespace platform::Com {

namespace {
QString takeDlError()
{
    const char *text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QString();
}
} // namespace

ModuleHandle FindLoadedModule(const QString &nativePath)
{
    const QByteArray path = QFile::encodeName(nativePath);
    void *handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!handle) {
        dlerror();
        return nullptr;
    }
    // The probe took a reference of its own; the module stays loaded through
    // the references it had before.
    dlclose(handle);
    return handle;
}

ModuleHandle LoadModule(const QString &nativePath, QString *errorText)
{
    dlerror();
    const QByteArray path = QFile::encodeName(nativePath);
    void *handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && errorText)
        *errorText = takeDlError();
    return handle;
}

void *ModuleSymbol(ModuleHandle module, const char *name, QString *errorText)
{
    dlerror();
    void *symbol = dlsym(module, name);
    if (!symbol && errorText)
        *errorText = takeDlError();
    return symbol;
}

bool FreeModule(ModuleHandle module)
{
    return module && dlclose(module) == 0;
}

} // namespace platform::Com
