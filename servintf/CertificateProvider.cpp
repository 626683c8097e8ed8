/*
 * Finds the certificate, key, key password and authority file that belong to a user's SSL logon.
 * The calls that return a path meet in existingFile, which joins the name to Folder, checks the
 * disk and hands the path out. GetKeyPassword goes its own way because it reads its file and
 * accepts a missing one. Nothing is cached, so a changed folder variable or file counts from the
 * next call.
 */
#include "servintf/CertificateProvider.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace SERVINTFLib;

namespace {

// User "Ivan" with suffix ".crt" gives "ivan.crt", so on a case-sensitive file system the stored
// names must be lower case.
QString userFile(BSTR userName, const char *suffix)
{
    return QStringFromBSTR(userName).toLower() + QLatin1String(suffix);
}

} // namespace

QString TCertificateProvider::Folder()
{
    const QString folder = qEnvironmentVariable("PELMAR_SSL_DIR");
    if (!folder.isEmpty())
        return folder;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/pelmar/ssl");
}

void *TCertificateProvider::GetInterface(const TGUID &iid)
{
    if (iid == IID_IUnknown || iid == IID_ISSLCertificateProvider)
        return static_cast<ISSLCertificateProvider *>(this);
    if (iid == IID_IComErrorInfo)
        return static_cast<IComErrorInfo *>(this);
    return nullptr;
}

HRESULT TCertificateProvider::existingFile(const QString &name, BSTR *fileName)
{
    // Cleared before the checks, so the text of an earlier failure does not outlive this call.
    FErrors.Clear();
    if (!fileName)
        return E_POINTER;
    const QString path = QDir(Folder()).filePath(name);
    if (!QFile::exists(path))
        return FErrors.Fail(E_FAIL, QStringLiteral("Не найден файл \"%1\"").arg(path));
    *fileName = SysAllocQString(path);
    return *fileName ? S_OK : E_OUTOFMEMORY;
}

HRESULT TCertificateProvider::GetCertificateFile(BSTR userName, BSTR *fileName)
{
    return existingFile(userFile(userName, ".crt"), fileName);
}

HRESULT TCertificateProvider::GetPrivateKeyFile(BSTR userName, BSTR *fileName)
{
    return existingFile(userFile(userName, ".key"), fileName);
}

HRESULT TCertificateProvider::GetKeyPassword(BSTR userName, BSTR *password)
{
    FErrors.Clear();
    if (!password)
        return E_POINTER;
    QFile file(QDir(Folder()).filePath(userFile(userName, ".pass")));
    QString text;
    // A file that cannot be opened leaves text empty and is no error. trimmed removes the line end
    // and also blanks at either edge of the password.
    if (file.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(file.readLine()).trimmed();
    *password = SysAllocQString(text);
    return *password ? S_OK : E_OUTOFMEMORY;
}

HRESULT TCertificateProvider::GetAuthorityFile(BSTR *fileName)
{
    return existingFile(QStringLiteral("authority.crt"), fileName);
}

HRESULT TCertificateProvider::GetErrorDescription(char16_t **description)
{
    return FErrors.Describe(description);
}
