#pragma once
// The "get_file" dialogue of the server engine: one file travels in chunks of
// at most 100000 bytes, requested one after another by offset, each appended
// to the staged copy as it arrives, so the file is never held in memory as a
// whole. The caller moves the installed file aside and journals the result.
//
// A download whose CRC32 the server named survives an interruption (the
// process killed, the machine down, the connection lost): once its first
// answer has come and said there is more, the staged copy has a second name
// in the user's cache folder, which no inventory lists and no rollback
// removes. The next download of the same file with the same CRC32 starts
// from there and asks only for the rest; when
// the whole file's CRC32 then differs (a tail written just before a crash may
// be garbage), the file is fetched again from its first byte. A finished
// download drops the second name. Where the cache folder is on another file
// system than the program folder, downloads start from the first byte.
#include "common/XMLUtils.h"
#include "updater/engine/FileChunk.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class TNServer;

// Largest chunk asked for.
constexpr int GetFileMaxSize = 100000;
// The largest "get_file" answer taken (AnswerLimit.h): the chunk in base64,
// even broken into lines of 76, and 16 KiB for the rest of the document.
constexpr qint64 GetFileAnswerLimit = qint64(4) * ((GetFileMaxSize + 2) / 3) * 78 / 76 + 16384;
// A download stops before it leaves less than this free on the program
// folder's file system: a server that never says "finished" cannot fill it.
constexpr qint64 DownloadFreeSpaceMargin = qint64(32) << 20;
// ... on a file system of at least this size; on a smaller one a full disk
// ends the download as it ends any write.
constexpr qint64 DownloadMarginMinTotal = 4 * DownloadFreeSpaceMargin;

// The request for the chunk at AOffset of the server's file AFileName:
//   <CLIENTUPDATE action="get_file" file_name="NAME" max_size="100000" offset = "N"/>
// The name is written as an XML attribute value (&, <, > and " escaped), so a
// name holding them still makes a well-formed request naming that file.
QString GetFileRequestText(const QString &AFileName, qint64 AOffset);
// That request as a document, completed as a waiting job on ASession
// completes it (TRUST_CODE, zip_result), and its text as the transport gets it.
struct TGetFileTask {
    TXMLRoot Doc;
    QString Text;
};
TGetFileTask GetFileTask(const TNServer &ASession, const QString &AFileName, qint64 AOffset);

// The last-write time a downloaded file gets: ATime read by ParseIsoDateTime
// (its EConvertError when unreadable), in local time, seconds rounded down to
// an even number and no milliseconds, as a file date of two-second
// resolution holds it. Invalid (the file keeps the time of its writing) when
// ATime is empty or the date lies outside the years 1980..2107, which that
// form cannot hold.
QDateTime DownloadFileTime(const QString &ATime);

// What the downloads of one run share, so that a small file costs its
// request and its staged copy and little more: the folder of partial
// downloads with the names it held when the run began (a partial copy the
// run makes itself is gone again when its download ends), and the free
// space last seen in each folder of staged copies.
class TDownloadContext {
public:
    TDownloadContext();

    // The second name of the staged copy AStagedFile of the file whose CRC32
    // is ACRC, as TServerDownload::PartialFileFor; empty without a folder.
    // ANative: AStagedFile's native path, when known.
    QString PartialFileFor(const QString &AStagedFile, quint32 ACRC, const QString &ANative = QString()) const;
    // Whether APartial was there when the run began (only such a copy can be
    // resumed from).
    bool WasThere(const QString &APartial) const;
    // Whether the download of AStagedFile for ACRC may resume from a partial
    // copy.
    bool MayResume(const QString &AStagedFile, quint32 ACRC) const
    {
        return !FThere.isEmpty() && WasThere(PartialFileFor(AStagedFile, ACRC));
    }

    // The free space of a folder's file system as counted down by the
    // downloads since the system was last asked.
    struct TSpace {
        qint64 FreeSeen = -1; // bytes free at the last look; -1: not looked yet or not kept
        qint64 SinceLook = 0; // bytes written since then
        bool Looked = false;
    };
    TSpace &SpaceOf(const QString &AFolder) { return FSpace[AFolder]; }

private:
    QString FFolder;
    QSet<QString> FThere; // file names in FFolder
    QHash<QString, TSpace> FSpace;
};

class TServerDownload {
public:
    // AFileName as the server named it; AStagedFile the file to create or
    // replace (Windows form); AExpectedCRC the server's CRC32 of the file, 0
    // when unknown (such a download is never resumed). AStagedThere: whether
    // a file may stand at AStagedFile (it is then removed first, never
    // written through); AContext: what the run's downloads share (a context
    // of this download's own without it).
    TServerDownload(TNServer &ASession, const QString &AFileName, const QString &AStagedFile, quint32 AExpectedCRC = 0,
                    bool AStagedThere = true, TDownloadContext *AContext = nullptr);

    // Requests chunks until one says "finished", appending each to the staged
    // file, then gives the file its size and the last answer's time. An
    // answer without data (no FILE element, or an empty one) ends the
    // download normally when it is the last one; otherwise it fails with a
    // logged ENError, since asking again for the same offset would never end.
    // An answer past GetFileAnswerLimit fails with EAnswerTooLarge, a chunk
    // of more than GetFileMaxSize bytes with a logged ENError, and so does a
    // chunk that would leave less than DownloadFreeSpaceMargin free; the
    // staged copy (and its second name) is then removed.
    // Returns the CRC32 of what was written.
    quint32 Run();

    // Called after every chunk with the bytes of the file so far (those
    // resumed from included), for the progress window.
    void SetProgress(std::function<void(qint64)> AProgress) { FProgress = std::move(AProgress); }
    // Called once the last answer of the file has come and been checked,
    // before its bytes are written: the caller may send its next request
    // ahead while this file is finished.
    void SetOnLastAnswer(std::function<void()> AOnLastAnswer) { FOnLastAnswer = std::move(AOnLastAnswer); }
    // The request for the first chunk, already made (GetFileTask): used when
    // the download starts from the first byte.
    void SetFirstRequest(TXMLRoot ADoc) { FFirstRequest = std::move(ADoc); }

    // Bytes of file data received by this download (not those resumed from).
    qint64 Received() const { return FReceived; }
    int Requests() const { return FRequests; }

    // The second name of the staged copy AStagedFile of the file whose CRC32
    // is ACRC (native; empty without a folder for partial downloads), in the
    // program folder's PartialDownloadFolder. Resumed only from a regular
    // file of the user's own (or, shared, the group's) with no other name.
    static QString PartialFileFor(const QString &AStagedFile, quint32 ACRC);

private:
    // Requests chunks from FOffset until one says "finished"; the last
    // answer's time into ATime. A download that takes more than one answer
    // gets its second name APartial after the first.
    void fetch(QFile &AFile, const QString &ANative, const QString &APartial, quint32 &ACRC, QString &ATime);
    // Opens the staged copy; true when it continues a partial one (under
    // both names then), whose size and CRC32 are then FOffset and ACRC.
    bool open(QFile &AFile, const QString &APartial, quint32 &ACRC);
    // Gives the staged copy its second name, for a later run to resume from.
    void linkPartial(const QString &ANative, const QString &APartial);
    // Raises the logged ENError when writing AMore bytes after the last
    // look would leave less than the margin free.
    void checkFreeSpace(const QString &ANative, qint64 AMore);
    // Ends the file ANative: its size, the last answer's time ATime, closed.
    void finish(QFile &AFile, const QString &ANative, const QString &ATime);
    // The start of the text of an error in an answer: the request, the
    // file, the offset and the answer's expected shape.
    QString unexpectedAnswer() const;

    TNServer &FSession;
    QString FFileName;
    QString FStagedFile;
    quint32 FExpectedCRC;
    bool FStagedThere;
    std::unique_ptr<TDownloadContext> FOwnContext;
    TDownloadContext &FContext;
    qint64 FOffset = 0;
    qint64 FReceived = 0;
    int FRequests = 0;
    bool FLinked = false; // the staged copy has its second name
    bool FOutOfSpace = false;
    bool FResumed = false;
    std::function<void(qint64)> FProgress;
    std::function<void()> FOnLastAnswer;
    TXMLRoot FFirstRequest;
};

