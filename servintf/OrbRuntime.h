#pragma once
// The ORB of the process, as the library's objects share it. A CORBA ORB is
// one per process by nature, so every ORB provider object configures this
// one instance and every service object calls through it. The ORB starts
// with the first call that needs it; options and SSL settings given before
// then take effect, later ones are refused.
#include <omniORB4/CORBA.h>

#include <QMap>
#include <QMutex>
#include <QString>

class TOrbRuntime {
public:
    static TOrbRuntime &Instance();

    // Mode 1 (client) only; false for any other.
    bool Initialize(int mode);
    bool Initialized() const;
    bool Running() const;

    // An option passed to the ORB at its start ("giopMaxMsgSize" -> -ORBgiopMaxMsgSize).
    bool SetOption(const QString &name, const QString &value);
    QString Option(const QString &name) const;

    struct TSSLSettings {
        bool Enabled = false;
        QString CertificateFile, PrivateKeyFile, AuthorityFile, KeyPassword;
    };
    // False once the ORB runs.
    bool SetSSL(const TSSLSettings &settings);
    TSSLSettings SSL() const;

    // The running ORB, started on first use. Raises CORBA exceptions of the
    // start; a runtime that was never initialised raises BAD_INV_ORDER.
    CORBA::ORB_ptr Orb();
    // A location as the running ORB resolves it: with SSL switched on the
    // iiop addresses become ssliop ones.
    QString EffectiveLocation(const QString &location) const;

    ~TOrbRuntime();

private:
    TOrbRuntime() = default;
    void startLocked();

    mutable QMutex FMutex;
    bool FInitialized = false;
    QMap<QString, QString> FOptions;
    TSSLSettings FSSL;
    CORBA::ORB_var FOrb;
};
