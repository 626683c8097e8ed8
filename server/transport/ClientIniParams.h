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

// Where a connection setting stands, for error messages that must name what
// is at fault: "файл <native path>, раздел [SECTION], ключ Name, значение
// «value»". ASection empty: the first of COMMON, SERVER and the section of
// the server mode (as LoadClientParams reads them) that holds the key.
QString DescribeClientSetting(const QString &AIniName, const QString &ASection, const QString &AName);
// The same text from known parts; AValue null: the key is not set.
QString ClientSettingText(const QString &AIniName, const QString &ASection, const QString &AName,
                          const QString &AValue);

// The note an error of the CORBA settings gets when ServerMode in AIniName
// names neither HTTP nor CORBA (a typo sends the updater to CORBA): ". "
// + DescribeClientSetting + " (ожидается HTTP или CORBA)"; empty otherwise.
QString UnknownServerModeNote(const QString &AIniName);

// Forgets the list, so that the next use loads the file again (tests, and a
// run that changes IniFileName before the first connection).
void ResetClientParams();
