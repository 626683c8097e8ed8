#pragma once
// Brings the installed client into line with a reference copy in a shared
// folder. The inventories of the share and of the program folder (for the
// masks of the wanted resources) are compared by size and last-write time;
// differing and new files are staged as ".~new" copies, local files that the
// share lacks are moved aside, and the journal is committed at the end or
// rolled back on any error. No file content is read to decide what differs.
// A link on the share that ends outside the share folder is not listed;
// from the first change to the commit or rollback, the program folder is
// held (FileSystem.h's THeldFolder), so no step leads out of it.
#include "updater/engine/UpdateEngine.h"

#include <QSet>

#include <functional>
#include <memory>

class IProgressWindow;

class TUpdateFromShare : public TUpdateEngine {
public:
    // Kind 0: copy the file of that key from the share; 1: delete it locally.
    using TChangeAction = std::function<void(const QString &key, int kind)>;

    // AUpdatePath is normalised; AExShare tells that it came from the
    // extended list of folders.
    TUpdateFromShare(const QString &AUpdatePath, bool AExShare, const QString &AExePath = GetExePath());
    ~TUpdateFromShare() override;

    // Compares and answers whether anything would change; changes nothing.
    bool IsUpdateNeeded() override;
    void UpdateFiles(const QStringList &AResNames) override;
    // "/UPDATESHAREPATH:" + the folder, for another updater process.
    QString GetEngineParams() override;

    // Calls AAction for every difference: first the changed and new files of
    // the share, in inventory order, then the local files that the share
    // lacks. Refuses, before anything is touched, a share that is not
    // reachable, lacks "servintf.dll" or holds no file of the masks. An empty
    // share folder name compares nothing.
    void CompareWithShare(const QStringList &AMasks, const TChangeAction &AAction);
    void MarkUpdate(const QString &key, int kind);
    void ApplyChange(const QString &key, int kind);
    // Stages the share's file as Target + ".~new" after moving Target aside;
    // a staged copy of equal size and time from an earlier run is used again.
    void CopyFromShare(const QString &key);

    const QString &UpdatePath() const { return FUpdatePath; }
    bool ExShare() const { return FExShare; }
    bool IsUpdate() const { return FIsUpdate; }

private:
    // The same, for a target already judged by ProgramFileName.
    void applyChange(const QString &key, int kind, const QString &target);
    void copyFromShare(const QString &key, const QString &target);
    // Whether target is the program folder followed by key as it stands.
    bool isKeyTarget(const QString &target, const QString &key) const;

    QString FUpdatePath;
    bool FExShare;
    bool FIsUpdate = false;
    std::unique_ptr<IProgressWindow> FProgForm; // only while UpdateFiles runs
    QSet<QString> FFolders;                     // folders of staged copies, made this run
};
