#pragma once
// What the updater knows about how and from where the client is updated.
// Five values live in the registry section "Updater" below the program's
// registry root; the resource description, the update server's connection
// settings and the "server supplied a default kind" flag are kept in memory
// only and filled from the built-in default and from the application server.
//
// A value the user's section lacks is read from the machine section
// (HKEY_LOCAL_MACHINE, below MachineRegistryRoot, the same for every client
// version); values are only ever written to the user's section.
//
// One program-wide instance, reached through UpdaterParams(), is created and
// loaded by TUpdaterParams::Init() once the registry root is final, and
// freed by TUpdaterParams::Free() (or at program end).
#include "common/XMLUtils.h"
#include "params/RegParams.h"

#include <QDomElement>
#include <QString>
#include <QStringList>
#include <memory>

class TMemIniFile;

// Update kinds as stored in "UpdateKind" and "ServerUpdateKind".
enum TUpdateKind {
    ukNone = 0,
    ukShare = 1,
    ukServer = 2,
    ukAsServerSays = 3,
    ukExPathes = 4,
};

// The built-in resource description (RESOURCELIST) as one line of XML; the
// client's executable is ClientExeName in upper case.
QString DefaultResourceList();

// The stored values of the updater, their kinds and defaults, in the order
// DefineParams declares them.
struct TUpdaterValue {
    QString Name;
    TParamType Type;
    QVariant Default;
};
const QList<TUpdaterValue> &UpdaterValues();

class TUpdaterParams : public TParams {
public:
    TUpdaterParams();

    // "Settings: ..." lines for the log: the keys read and, per value, the
    // value and where it came from as Load found them; LogSources writes
    // them, once a run.
    QStringList SourceLines();
    void LogSources();

    // Creates (or replaces) the program-wide instance and loads it.
    static void Init();
    static void Free();
    static bool Assigned();

    // The stored kind, as the main form chooses it. ("_UpdateKind" elsewhere;
    // a leading underscore before a capital is reserved in C++.)
    int Get_UpdateKind() const;
    void Set_UpdateKind(int value);
    // The kind in effect: the server's default when one was supplied and the
    // stored kind says "as the server says".
    int UpdateKind() const;

    int ServerUpdateKind() const;
    void SetServerUpdateKind(int value);
    int CheckUpdate() const;
    void SetCheckUpdate(int value);
    QString Path() const;
    void SetPath(const QString &value);
    QString ExPathes() const;
    void SetExPathes(const QString &value);

    QString ResData() const { return FResData; }
    void SetResData(const QString &value) { FResData = value; }
    QString ConnectionIni() const { return FConnectionIni; }
    void SetConnectionIni(const QString &value) { FConnectionIni = value; }
    bool isTakedServer() const { return FTakedServer; }
    void SetTakedServer(bool value) { FTakedServer = value; }

    // Root element of ResData, with its document; a text without one raises
    // the XML helpers' "XML format error: root not found!" error, a malformed
    // one their parse error.
    TXMLRoot GetResData() const;
    // NAME of every resource of the description (a RESOURCELIST element),
    // in document order; with ARequiredOnly only those whose REQUIRED is
    // exactly "1". A listed resource without NAME raises the helpers'
    // missing-attribute error.
    static QStringList GetResNames(const QDomElement &AData, bool ARequiredOnly);

    // The local connection settings file overlaid, key by key, with the text
    // of ConnectionIni. Nothing is saved; the caller owns the result.
    std::unique_ptr<TMemIniFile> CreateConnectionIniFile() const;

protected:
    void DefineParams() override;

private:
    QString FResData;
    QString FConnectionIni;
    bool FTakedServer = false;
};

// The program-wide instance; raises EAssertionFailed before Init().
TUpdaterParams &UpdaterParams();
