#pragma once
// Brings the installed client up to date from the application server. The
// local files of the wanted resources are described to the server in a
// "compare_files" request (path, size, time, CRC32); the answer lists the
// files to copy or delete. Each copy is downloaded into a staged ".~new" file
// ("get_file", see ServerDownload.h) after the installed file was moved
// aside, and the journal is committed at the end or rolled back on any error.
//
// When the server named a separate update server, BeforeUpdate opens a
// session there and every request of the engine goes to it until
// AfterUpdate closes it again.
#include "updater/engine/UpdateEngine.h"

#include <QDomElement>
#include <QList>
#include <memory>

class IProgressWindow;
class TCRC32Cache;
class TDownloadContext;
class TNServer;

class TUpdateFromServer : public TUpdateEngine {
public:
    explicit TUpdateFromServer(const QString &AExePath = GetExePath());
    ~TUpdateFromServer() override;

    // Logs "Update from server..." and switches to the update server when
    // UpdaterParams names one (GetUpdateServerConnection).
    void BeforeUpdate() override;
    // Writes the CRC32 cache of the run; closes the update server's session,
    // if one was opened.
    void AfterUpdate() override;
    // Whether the server's answer to a comparison lists any change.
    bool IsUpdateNeeded() override;
    void UpdateFiles(const QStringList &AResNames) override;

    // The "compare_files" request for the resources; the root of the answer.
    TXMLRoot CompareWithServer(const QStringList &AResNames);
    // Appends a FILE element (NAME, SIZE, TIME, CRC) for every local file of
    // the masks, in inventory order, the CRC32 through the run's cache. A
    // program folder that does not exist is refused with a logged ENError.
    void AddLocalFiles(const QStringList &AMasks, QDomElement AContainer);
    // Stages the server's file AFileName as program folder + name + ".~new"
    // after moving the installed file aside, and journals it. A staged copy
    // left by an earlier run is used again when ACRC is known and matches;
    // a download whose CRC32 differs from a known ACRC is refused.
    void DownloadFile(const QString &AFileName, quint32 ACRC);

    // The session every request of the engine goes to: the update server's
    // while switched, else the program's session.
    TNServer &Session() const;
    bool SwitchedToUpdateServer() const { return FSaveServer != nullptr; }

    // Every FILE element below the answer's root, in document order.
    static QList<QDomElement> ChangedFiles(const QDomElement &AResponse);

private:
    void ApplyChange(const QDomElement &AChange, QString &AStatus);
    // Sends the first request of the next download of the run ahead, when
    // that download will start from the first byte.
    void SendNextAhead();
    // The program folder's CRC32 cache, read at its first use in the run.
    TCRC32Cache &Cache();
    // Writes the cache, once, at the end of the run.
    void SaveCache();

    TNServer *FSaveServer = nullptr;          // the program's session while switched
    std::unique_ptr<TNServer> FUpdateServer;  // the update server's session
    std::unique_ptr<IProgressWindow> FProgForm; // only while UpdateFiles runs
    std::unique_ptr<TCRC32Cache> FCache;
    std::unique_ptr<TDownloadContext> FDownloads; // made by the first download of the run
    // While UpdateFiles runs: its changes, the staged name of each copy as
    // resolved before the first change, and the change being made.
    QList<QDomElement> FChanges;
    QStringList FPlannedStaged;
    qsizetype FCurrent = -1;
    // The next download as SendNextAhead saw it: whether its staged copy was
    // there, and its first request when that was sent ahead.
    struct TAheadDownload {
        qsizetype Change = -1;
        QString Staged;
        bool StagedThere = true;
        TXMLRoot Request;
    };
    TAheadDownload FAhead;
};
