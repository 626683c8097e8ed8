#pragma once
// The program-wide connection settings: one sorted list of "name=value"
// texts read once from the connection settings file (IniFileName), which
// every transport and the session consult when they are created without an
// INI object. Later changes of the file are not seen.
#include <QString>
#include <QStringList>

// The list, loaded on first use. Sorted without regard to case; a line equal
// to one already present is not added again, so a key present in several
// sections with different values is listed once per value.
const QStringList &ClientParams();
// The value of the first entry (in sorted order) named AName without regard
// to case; empty when there is none.
QString GetClientParam(const QString &AName);

// Fills AList from the file IniFileName (nothing when the name is empty):
// a file without sections gives its lines; otherwise the keys of COMMON,
// then those of SERVER, then those of the section ServerMode names (in upper
// case; "CORBA" when ServerMode is empty and a CORBA section exists).
void LoadClientParams(QStringList &AList);

// Forgets the list, so that the next use loads the file again (tests, and a
// run that changes IniFileName before the first connection).
void ResetClientParams();
