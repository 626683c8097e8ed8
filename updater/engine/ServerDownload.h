#pragma once
// The "get_file" dialogue of the server engine: one file travels in chunks of
// at most 100000 bytes, requested one after another by offset, each appended
// to the staged copy as it arrives, so the file is never held in memory as a
// whole. The caller moves the installed file aside and journals the result.
#include "updater/engine/FileChunk.h"

#include <QDateTime>
#include <QString>

class TNServer;

// Largest chunk asked for.
constexpr int GetFileMaxSize = 100000;

// The request for the chunk at AOffset of the server's file AFileName:
//   <CLIENTUPDATE action="get_file" file_name="NAME" max_size="100000" offset = "N"/>
// The name is written as an XML attribute value (&, <, > and " escaped), so a
// name holding them still makes a well-formed request naming that file.
QString GetFileRequestText(const QString &AFileName, qint64 AOffset);

// The last-write time a downloaded file gets: ATime read by ParseIsoDateTime
// (its EConvertError when unreadable), in local time, seconds rounded down to
// an even number and no milliseconds, as a file date of two-second
// resolution holds it. Invalid (the file keeps the time of its writing) when
// ATime is empty or the date lies outside the years 1980..2107, which that
// form cannot hold.
QDateTime DownloadFileTime(const QString &ATime);

class TServerDownload {
public:
    // AFileName as the server named it; AStagedFile the file to create or
    // replace (Windows form).
    TServerDownload(TNServer &ASession, const QString &AFileName, const QString &AStagedFile);

    // Requests chunks until one says "finished", appending each to the staged
    // file, then gives the file its size and the last answer's time. An
    // answer without data (no FILE element, or an empty one) ends the
    // download normally when it is the last one; otherwise it fails with a
    // logged ENError, since asking again for the same offset would never end.
    // Returns the CRC32 of what was written.
    quint32 Run();

    qint64 Received() const { return FOffset; }
    int Requests() const { return FRequests; }

private:
    TNServer &FSession;
    QString FFileName;
    QString FStagedFile;
    qint64 FOffset = 0;
    int FRequests = 0;
};
