#pragma once
// The settings tool's commands, on the registry the updater reads (the same
// stores and the same key rules: the current user's hive is that user's, the
// machine hive is changed by root only):
//
//   query KEY [/v NAME]               the key's values and subkeys, or one value
//   add KEY /v NAME [/t TYPE] /d DATA [/f]   TYPE REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY
//   delete KEY [/v NAME] [/f]         the key with everything below it, or one value
//   export KEY FILE                   the key tree in the registry's text format ("-": to out)
//   import FILE                       the entries of such a file ("-": from in)
//   where [FOLDER] [/PREFIX:P] [/REGNAME:R]   the keys and values the updater would read
//   --help, --version
//
// The updater's own values take the kind the updater reads when /t is left
// out, and another kind is refused. Without /f, replacing a value with
// another and deleting ask on the input first; only "Yes" confirms, and any
// other answer, or none, is an error that changes nothing. What does not
// need doing (a value already so, a deletion of what is not there with /f)
// is said and is no error. Every argument is checked before anything is
// written, and an import is one transaction: bad input changes nothing.
// Errors go to err as one "ERROR: ..." line; the result is the exit code,
// 0 done, 1 failed.
#include <QStringList>

class QTextStream;

int RunRegTool(const QStringList &args, QTextStream &out, QTextStream &err, QTextStream &in);

// The usage text that a call without arguments prints.
QString RegToolUsage();
