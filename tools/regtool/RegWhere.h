#pragma once
// updater-reg where [FOLDER] [/PREFIX:P] [/REGNAME:R]: the keys the updater
// in FOLDER (by default the tool's own folder) would read its values from,
// with the switches the client passes, and each value as that run would
// take it: from the user's key, else from the machine's key, else its
// default. Reads only; raises ERegToolError for an unknown switch or a
// database that cannot be used.
#include <QStringList>

class QTextStream;

int PrintUpdaterKeys(const QStringList &args, QTextStream &out);
