#pragma once
// The fallbacks of the file system layer for kernels and file systems that
// lack the fast calls. Declared apart so that tests can run them on any
// machine; the rest of the program uses FileSystem.h only.
#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace platform::posix {

// Rename without replacing for file systems without renameat2's
// RENAME_NOREPLACE: a check that the target is absent, then a rename, which
// a crash leaves done or not done.
bool RenameAfterCheck(const QByteArray &from, const QByteArray &to);

// Copies the rest of in to out inside the kernel: copy_file_range, or
// sendfile when sendfileOnly is set or copy_file_range is not offered. With
// expected (the bytes left to copy, when known) it ends once that much is
// copied; else at the end of in.
bool CopyFileData(int in, int out, bool sendfileOnly, qint64 expected = -1);

// stat of a Windows-form path as FileSystem.h's operations find it (the
// literal spelling first, then without regard to case), with the native path
// found: one call for the usual path that exists as spelled.
bool StatPath(const QString &path, struct stat &st, QByteArray &native);

} // namespace platform::posix
