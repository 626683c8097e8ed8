#pragma once
// Throw-away certificates for the TLS tests, made in process with OpenSSL:
// self-signed authorities, and server certificates for chosen names and
// client certificates that they sign.
// Keys are P-256 (quick to make); everything is written as PEM files into a
// folder that lives as long as the object.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TTestPki {
public:
    struct TPair {
        QString Cert; // PEM file of the certificate
        QString Key;  // PEM file of its private key
    };

    TTestPki();
    bool IsValid() const { return FDir.isValid(); }

    // A self-signed authority (CA:TRUE, may sign certificates).
    TPair MakeAuthority(const QString &commonName);
    // A server certificate signed by the authority, for the subject
    // alternative names given in OpenSSL's form ("IP:127.0.0.1",
    // "DNS:localhost").
    TPair MakeServer(const TPair &authority, const QString &commonName, const QStringList &altNames);
    // A client certificate (TLS client authentication) signed by the authority.
    TPair MakeClient(const TPair &authority, const QString &commonName);

    QString Path(const QString &fileName) const { return FDir.filePath(fileName); }

private:
    TPair makeLeaf(const TPair &authority, const QString &commonName, const QString &usage, const QStringList &altNames);

    QTemporaryDir FDir;
    int FSerial = 1;
};
