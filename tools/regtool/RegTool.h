#pragma once
// The settings tool's commands, on the registry the updater reads (the same
// store and the same key rules: the current user's hive is written, the
// machine hive only read):
//
//   query KEY [/v NAME]               the key's values and subkeys, or one value
//   add KEY /v NAME /t TYPE /d DATA [/f]   TYPE REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY
//   delete KEY [/v NAME] [/f]         the key with everything below it, or one value
//   export KEY FILE                   the key tree in the registry's text format ("-": to out)
//   import FILE                       the entries of such a file
//
// Without /f, replacing a value and deleting ask on the input first; an
// answer other than yes, or none, is an error that changes nothing. Every
// argument is checked before anything is written, and an import file is
// read whole before its first entry is applied: bad input changes nothing.
// Errors go to err as one "ERROR: ..." line; the result is the exit code,
// 0 done, 1 failed.
#include <QStringList>

class QTextStream;

int RunRegTool(const QStringList &args, QTextStream &out, QTextStream &err, QTextStream &in);

// The usage text that a call without arguments prints.
QString RegToolUsage();
