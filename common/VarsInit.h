#pragma once
// Program-wide settings variables and the command-line argument list. They
// are set during start-up and read by the log, the registry store, the
// connection settings and the client hand-over.
#include <QString>
#include <QStringList>

struct TSettingsVars {
    QString AppName = QStringLiteral("ClientUpdater");
    QString ClientExeName = QStringLiteral("MainController.exe");
    QString Prefix;
    QString RegName;
    QString RegistryRoot = QStringLiteral("\\Software\\Pelmar\\ClientUpdater\\");
    QString LogSuffix;
    QString IniFileName = QStringLiteral("Tarvo2Clnt.ini");
    QString InstanceName;
};

// The settings singleton.
TSettingsVars &Vars();
// Back to the values a fresh process has (used between tests).
void ResetVars();

// a when b is empty; b when a is empty; otherwise a + "_" + b.
QString JoinWithUnderscore(const QString &a, const QString &b);

// The command-line arguments 1..n in order. Names are compared without regard
// to case; the name of "name:value" is the text before the first colon.
class TArgumentList {
public:
    void Assign(const QStringList &args) { FItems = args; }
    const QStringList &Items() const { return FItems; }

    bool HasSwitch(const QString &name) const;
    QString SwitchValue(const QString &name, const QString &defaultValue) const;
    void RemoveSwitch(const QString &name);
    // Entries joined by blanks; an entry with a blank, a control character or a
    // double quote is quoted, with inner quotes doubled; an empty entry is written as "".
    QString JoinedArguments() const;

private:
    int indexOf(const QString &name) const;
    QStringList FItems;
};

TArgumentList &ArgumentList();
