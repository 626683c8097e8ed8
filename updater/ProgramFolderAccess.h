#pragma once
// The check, before any file is touched, that this user may change the
// program folder at all: a folder the user cannot write would otherwise fail
// every file of the run after its retries, and roll back, every night.
#include <QString>

// True when the user may write the program folder. Otherwise the error
// naming the folder, its owner, group and mode and what to do is logged,
// written to standard error and shown where someone can see it, and false.
bool CheckProgramFolderWritable(const QString &AProgramFolder);

// The exit code of a run that CheckProgramFolderWritable stopped.
constexpr int ExitFolderNotWritable = 5;
