/*
 * Builds X.509 certificates with OpenSSL and hands them back as pairs of PEM file names. An
 * authority signs itself; a server or client certificate is made by reading its authority's pair
 * back from disk, so the authority has to be made first. Both kinds go through the same order:
 * fresh key, basic certificate, extensions, signature, files. Owning pointers hold the keys,
 * certificates and files, and a failed check throws, so a step that fails releases what was built
 * before it.
 */
#include "TestPki.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

// These deleters let unique_ptr own OpenSSL's C objects, so that they are freed also when check
// throws halfway through.
struct FreeKey {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct FreeCert {
    void operator()(X509 *p) const { X509_free(p); }
};
struct FreeBio {
    void operator()(BIO *p) const { BIO_free_all(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, FreeKey>;
using CertPtr = std::unique_ptr<X509, FreeCert>;
using BioPtr = std::unique_ptr<BIO, FreeBio>;

void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("OpenSSL: ") + what);
}

KeyPtr newKey()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// Value is written in the syntax of OpenSSL's configuration files, such as "critical,CA:TRUE". For
// a self-signed certificate, cert and issuer are the same object.
void addExtension(X509 *cert, X509 *issuer, int nid, const QString &value)
{
    X509V3_CTX ctx;
    // There is no configuration database behind the context, so value has to be complete in itself
    // and cannot refer to a section elsewhere.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.toLatin1().constData());
    check(ext != nullptr, "extension");
    const int added = X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so ext still belongs to this function. It is freed before the
    // result is checked, or a throw would leak it.
    X509_EXTENSION_free(ext);
    check(added == 1, "adding an extension");
}

// A certificate of key for commonName, valid from an hour ago for a day,
// with its issuer name taken from issuer (itself when null).
CertPtr newCert(EVP_PKEY *key, const QString &commonName, X509 *issuer, int serial)
{
    CertPtr cert(X509_new());
    check(cert != nullptr, "X509_new");
    // The field counts from zero: 2 stands for X.509 version 3, the one that allows extensions.
    check(X509_set_version(cert.get(), 2) == 1, "version");
    check(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial) == 1, "serial");
    // Both times are offsets in seconds from now: a certificate made at 12:00 is valid from 11:00
    // until 12:00 the next day.
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "notBefore");
    check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400) != nullptr, "notAfter");
    check(X509_set_pubkey(cert.get(), key) == 1, "public key");
    // The name points into cert and must not be freed here. It has to be filled before the issuer
    // is set, because a self-signed certificate copies it as its issuer name.
    X509_NAME *name = X509_get_subject_name(cert.get());
    const QByteArray cn = commonName.toUtf8();
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0)
              == 1,
          "subject");
    check(X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name) == 1, "issuer");
    return cert;
}

// Writes whichever of cert and key is not null. The key is stored without a passphrase, so readKey
// can load it unattended. The file is closed when bio goes out of scope.
void writePem(const QString &fileName, X509 *cert, EVP_PKEY *key)
{
    BioPtr bio(BIO_new_file(QFile::encodeName(fileName).constData(), "w"));
    check(bio != nullptr, "opening a PEM file");
    if (cert)
        check(PEM_write_bio_X509(bio.get(), cert) == 1, "writing a certificate");
    if (key)
        check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "writing a key");
}

CertPtr readCert(const QString &fileName)
{
    BioPtr bio(BIO_new_file(QFile::encodeName(fileName).constData(), "r"));
    check(bio != nullptr, "opening a certificate");
    CertPtr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    check(cert != nullptr, "reading a certificate");
    return cert;
}

KeyPtr readKey(const QString &fileName)
{
    BioPtr bio(BIO_new_file(QFile::encodeName(fileName).constData(), "r"));
    check(bio != nullptr, "opening a key");
    KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    check(key != nullptr, "reading a key");
    return key;
}

} // namespace

TTestPki::TTestPki() = default;

TTestPki::TPair TTestPki::MakeAuthority(const QString &commonName)
{
    const KeyPtr key = newKey();
    // The certificate takes the old value of FSerial and the file name below the increased one:
    // the first authority has serial 1 and the files ca-2.crt and ca-2.key.
    const CertPtr cert = newCert(key.get(), commonName, nullptr, FSerial++);
    addExtension(cert.get(), cert.get(), NID_basic_constraints, QStringLiteral("critical,CA:TRUE"));
    addExtension(cert.get(), cert.get(), NID_key_usage, QStringLiteral("critical,keyCertSign,cRLSign"));
    // The value "hash" derives the identifier from the certificate's public key, which newCert has
    // already set.
    addExtension(cert.get(), cert.get(), NID_subject_key_identifier, QStringLiteral("hash"));
    // The signature covers the extensions, so it comes after the last of them. X509_sign returns
    // the signature's length, hence the test for more than 0.
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing");
    const QString base = Path(QStringLiteral("ca-%1").arg(FSerial));
    const TPair pair{base + QStringLiteral(".crt"), base + QStringLiteral(".key")};
    writePem(pair.Cert, cert.get(), nullptr);
    writePem(pair.Key, nullptr, key.get());
    return pair;
}

TTestPki::TPair TTestPki::MakeServer(const TPair &authority, const QString &commonName, const QStringList &altNames)
{
    return makeLeaf(authority, commonName, QStringLiteral("serverAuth"), altNames);
}

TTestPki::TPair TTestPki::MakeClient(const TPair &authority, const QString &commonName)
{
    return makeLeaf(authority, commonName, QStringLiteral("clientAuth"), {});
}

// The two files of authority must belong together: the issuer name comes from the certificate, the
// signature from the key.
TTestPki::TPair TTestPki::makeLeaf(const TPair &authority, const QString &commonName, const QString &usage,
                                   const QStringList &altNames)
{
    const CertPtr issuer = readCert(authority.Cert);
    const KeyPtr issuerKey = readKey(authority.Key);
    const KeyPtr key = newKey();
    const CertPtr cert = newCert(key.get(), commonName, issuer.get(), FSerial++);
    addExtension(cert.get(), issuer.get(), NID_basic_constraints, QStringLiteral("CA:FALSE"));
    addExtension(cert.get(), issuer.get(), NID_key_usage, QStringLiteral("critical,digitalSignature"));
    addExtension(cert.get(), issuer.get(), NID_ext_key_usage, usage);
    if (!altNames.isEmpty())
        addExtension(cert.get(), issuer.get(), NID_subject_alt_name, altNames.join(QLatin1Char(',')));
    check(X509_sign(cert.get(), issuerKey.get(), EVP_sha256()) > 0, "signing");
    const QLatin1String kind(usage == QLatin1String("serverAuth") ? "server" : "client");
    const QString base = Path(QStringLiteral("%1-%2").arg(kind).arg(FSerial));
    const TPair pair{base + QStringLiteral(".crt"), base + QStringLiteral(".key")};
    writePem(pair.Cert, cert.get(), nullptr);
    writePem(pair.Key, nullptr, key.get());
    return pair;
}
