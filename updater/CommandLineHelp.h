#pragma once
// The two questions a person asks a program before running it: --help (-h)
// and --version (-V). They are answered on standard output before anything
// else of the program runs: no application object, no display, no log
// line, no lock, no registry or file change. Every other argument keeps its
// meaning and goes to the program body unseen. Raises nothing.
#include <QString>

#include <optional>

// The usage text, GNU style: what the program does, the switches, the
// environment, the files and the exit codes.
QString UsageText();
// "updater <version of the build>" and the versions of Qt, libcurl and zlib
// the process runs with.
QString VersionText();

// When an argument after the program's path is one of the two questions
// (the first such argument wins), prints the answer and returns the exit
// code: 0, or 1 when standard output cannot be written. Otherwise nothing.
std::optional<int> AnswerInformationSwitch(int argc, char **argv);
