/*
 * Collects the settings of the process's ORB, then builds its argument list and SSL context and
 * starts it on first use. FMutex guards the initialised flag, options, SSL settings and FOrb. A
 * non-nil FOrb is the sign that the ORB runs and that the settings are frozen. The start happens
 * only through Orb, which requires an earlier successful Initialize and calls startLocked with the
 * mutex held.
 */
#include "servintf/OrbRuntime.h"

#include <omniORB4/sslContext.h>

#include <QByteArrayList>
#include <QFile>

#include <vector>

namespace {

// Results of whole file transfers and inventories exceed omniORB's 2 MB
// default message size.
constexpr const char *DefaultMaxMessageSize = "67108864";

// A client context whose certificate and private key may sit in two files
// and whose key may be protected by a password. omniORB's own context
// expects both in one file.
class TClientSSLContext final : public sslContext {
public:
    // Keeps encoded copies, since OpenSSL takes plain char paths and the password callback needs
    // the bytes while the key is being loaded.
    explicit TClientSSLContext(const TOrbRuntime::TSSLSettings &settings)
        : FCertificate(QFile::encodeName(settings.CertificateFile)),
          FKey(QFile::encodeName(settings.PrivateKeyFile)),
          FAuthority(QFile::encodeName(settings.AuthorityFile)),
          FPassword(settings.KeyPassword.toUtf8())
    {
    }

protected:
    void set_CA() override
    {
        if (FAuthority.isEmpty())
            return;
        if (SSL_CTX_load_verify_locations(get_SSL_CTX(), FAuthority.constData(), nullptr) != 1)
            fail();
    }
    void set_certificate() override
    {
        if (FCertificate.isEmpty())
            return;
        // Reads a PEM chain: the client's own certificate must come first, followed by any
        // intermediate ones.
        if (SSL_CTX_use_certificate_chain_file(get_SSL_CTX(), FCertificate.constData()) != 1)
            fail();
    }
    void set_privatekey() override
    {
        if (FKey.isEmpty())
            return;
        // The callback must be in place before the key file is read, because OpenSSL asks for the
        // password during that read.
        SSL_CTX_set_default_passwd_cb_userdata(get_SSL_CTX(), this);
        SSL_CTX_set_default_passwd_cb(get_SSL_CTX(), &TClientSSLContext::password);
        // The second check compares the key with the certificate already loaded, so a key without
        // a certificate, or with another's, ends in fail.
        if (SSL_CTX_use_PrivateKey_file(get_SSL_CTX(), FKey.constData(), SSL_FILETYPE_PEM) != 1
            || SSL_CTX_check_private_key(get_SSL_CTX()) != 1)
            fail();
    }

private:
    // OpenSSL takes the returned length as the password's size, so no terminating zero is written.
    // The copy stops at the buffer's end: 10 bytes of password with a size of 8 give 8.
    static int password(char *buffer, int size, int, void *self)
    {
        const QByteArray &text = static_cast<TClientSSLContext *>(self)->FPassword;
        const int length = int(qMin<qsizetype>(text.size(), size));
        memcpy(buffer, text.constData(), size_t(length));
        return length;
    }
    [[noreturn]] static void fail() { throw CORBA::INITIALIZE(0, CORBA::COMPLETED_NO); }

    QByteArray FCertificate, FKey, FAuthority, FPassword;
};

} // namespace

TOrbRuntime &TOrbRuntime::Instance()
{
    static TOrbRuntime runtime;
    return runtime;
}

TOrbRuntime::~TOrbRuntime()
{
    // Runs at process exit (the library is never unloaded earlier): the ORB's
    // threads must end before omniORB's own statics go.
    if (!CORBA::is_nil(FOrb)) {
        // An exception leaving a destructor would terminate the process, so errors of the shutdown
        // are dropped.
        try {
            FOrb->destroy();
        } catch (...) {
        }
    }
}

// Only sets the flag and may be repeated; the ORB itself starts in Orb.
bool TOrbRuntime::Initialize(int mode)
{
    if (mode != 1)
        return false;
    QMutexLocker lock(&FMutex);
    FInitialized = true;
    return true;
}

bool TOrbRuntime::Initialized() const
{
    QMutexLocker lock(&FMutex);
    return FInitialized;
}

bool TOrbRuntime::Running() const
{
    QMutexLocker lock(&FMutex);
    return !CORBA::is_nil(FOrb);
}

bool TOrbRuntime::SetOption(const QString &name, const QString &value)
{
    QMutexLocker lock(&FMutex);
    if (!CORBA::is_nil(FOrb) || name.isEmpty())
        return false;
    FOptions.insert(name, value);
    return true;
}

// Returns what SetOption stored, or an empty text. The default message size is added to a copy at
// the start, so it does not show up here.
QString TOrbRuntime::Option(const QString &name) const
{
    QMutexLocker lock(&FMutex);
    return FOptions.value(name);
}

bool TOrbRuntime::SetSSL(const TSSLSettings &settings)
{
    QMutexLocker lock(&FMutex);
    if (!CORBA::is_nil(FOrb))
        return false;
    FSSL = settings;
    return true;
}

TOrbRuntime::TSSLSettings TOrbRuntime::SSL() const
{
    QMutexLocker lock(&FMutex);
    return FSSL;
}

// The returned reference is borrowed: FOrb keeps ownership and the caller must not release it. If
// the start throws, FOrb stays nil and the next call tries again.
CORBA::ORB_ptr TOrbRuntime::Orb()
{
    QMutexLocker lock(&FMutex);
    if (!FInitialized)
        throw CORBA::BAD_INV_ORDER(0, CORBA::COMPLETED_NO);
    if (CORBA::is_nil(FOrb))
        startLocked();
    return FOrb.in();
}

// The caller must hold FMutex. The mutex is not recursive, so calling Option or SSL from here
// would deadlock.
void TOrbRuntime::startLocked()
{
    QMap<QString, QString> options = FOptions;
    if (!options.contains(QStringLiteral("giopMaxMsgSize")))
        options.insert(QStringLiteral("giopMaxMsgSize"), QString::fromLatin1(DefaultMaxMessageSize));

    // The first word stands for the program name. With no options set, the list becomes
    // "ServIntf", "-ORBgiopMaxMsgSize", "67108864", which makes argc 3.
    QByteArrayList words{QByteArrayLiteral("ServIntf")};
    for (auto it = options.cbegin(); it != options.cend(); ++it) {
        words << "-ORB" + it.key().toUtf8() << it.value().toUtf8();
    }
    // argv points into the buffers of words, so words must stay alive and unchanged until ORB_init
    // returns. The closing null is not counted in argc.
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int argc = int(words.size());

    // The SSL transport is linked in and starts with every ORB; without SSL
    // it gets a context that holds no certificate and is never used.
    if (!sslContext::singleton)
        sslContext::singleton = new TClientSSLContext(FSSL.Enabled ? FSSL : TSSLSettings());
    FOrb = CORBA::ORB_init(argc, argv.data());
}

QString TOrbRuntime::EffectiveLocation(const QString &location) const
{
    QMutexLocker lock(&FMutex);
    if (!FSSL.Enabled)
        return location;
    QString result = location;
    // Replaces every occurrence, so in a list such as "corbaloc:iiop:a:1;corbaloc:iiop:b:2" both
    // addresses switch to ssliop.
    result.replace(QStringLiteral("corbaloc:iiop:"), QStringLiteral("corbaloc:ssliop:"), Qt::CaseInsensitive);
    return result;
}
