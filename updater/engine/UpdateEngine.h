#pragma once
// The frame of the update engines. The update run drives an engine through
// IUpdateEngine: BeforeUpdate; then GetResourceNames and UpdateFiles with
// those names (less "UPDATER"), with AfterUpdate guaranteed at the end.
// IsUpdateNeeded answers, changing nothing, whether UpdateFiles would change
// a file. Engines are held through std::shared_ptr<IUpdateEngine>.
//
// TUpdateEngine holds the resource description of the run, turns resource
// names into file masks and moves installed files aside before they are
// replaced. Its class operations are the start-up services around an update.
#include "common/XMLUtils.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class IUpdateEngine {
public:
    virtual ~IUpdateEngine() = default;
    virtual QStringList GetResourceNames() const = 0;
    virtual void BeforeUpdate() = 0;
    virtual void AfterUpdate() = 0;
    virtual bool IsUpdateNeeded() = 0;
    virtual void UpdateFiles(const QStringList &AResNames) = 0;
    virtual QString GetEngineParams() = 0;
};

using IUpdateEnginePtr = std::shared_ptr<IUpdateEngine>;

class TUpdateEngine : public IUpdateEngine {
public:
    // Waits ms milliseconds while keeping the user interface alive.
    using TWaitProc = std::function<void(int ms)>;

    // Reads the resource description of UpdaterParams(). AExePath is the
    // program folder (with its closing "\"); the running program's by default.
    explicit TUpdateEngine(const QString &AExePath = GetExePath());

    QStringList GetResourceNames() const override { return FResNames; }
    void BeforeUpdate() override {}
    void AfterUpdate() override {}
    QString GetEngineParams() override { return QString(); }

    // Folder of the running program file, with a closing "\".
    static QString GetExePath();
    // The first item of the ";"-separated list that names an existing folder,
    // trimmed (not normalised). When none does, the message is logged (as
    // it stands) and either raised as ENError or answered with an empty text.
    static QString LookupPath(const QString &Pathes, bool RaiseException);
    // Starts the updater's program file again with UpdaterParameters; the
    // outcome is not checked.
    static void StartUpdater(bool AInteractive, const QString &AEngineParams);
    // The remaining arguments of this process, then "/ROOTPROCESS:" + pid,
    // "/UPDATEMODE" unless interactive, and AEngineParams when not empty.
    static QString UpdaterParameters(bool AInteractive, const QString &AEngineParams);
    // LoadParamsFromServer and GetUpdateServerConnection, which need the
    // server session, join these class operations with the server engine.

    // File masks of the named resources (names compared without regard to
    // case), each mask once, in order of first appearance.
    QStringList GetResPathes(const QStringList &AResNames) const;

    // Moves an installed file aside to AFileName + ".~del" (an older one is
    // deleted first) and journals it; a missing file is left alone. Three
    // tries, waiting 500, 1000 and 1500 ms after the failures; then ENError
    // "Не удалось обновить файл: " + name.
    void BackupFile(const QString &AFileName);
    // The first step of staging a file's new content: the installed file
    // stays in place, and the commit exchanges it with its staged copy
    // (UpdaterTransaction.h).
    void BeginReplacement();
    // Makes the folder of ATarget with its missing parents. A file that
    // stands where a folder must be (a file that became a folder) is moved
    // aside as BackupFile does; each folder made is journalled, for the
    // rollback to remove. A folder that cannot be made shows when the file
    // in it is written.
    void MakeFolderFor(const QString &ATarget);
    // Gives the staged copy of ATarget the attributes (on Linux the mode) of
    // the installed file it replaces (in place, or moved aside), so an
    // executable stays one whatever the source's bits; a new file keeps the
    // mode it was made with. A failure is logged and raised as ENError
    // "Не удалось обновить файл: " + AName.
    void KeepAttributes(const QString &ATarget, const QString &AName);
    // Replaces the waits of BackupFile (tests).
    void SetWaitProc(TWaitProc AWait) { FWait = std::move(AWait); }

    const QString &ExePath() const { return FExePath; }
    // Program folder + name, for a name relative to the program folder (it
    // may begin with "\"), spelled as on disk as far as it exists. A name
    // that would lead outside the folder (rooted, with ".." parts, or through
    // a symbolic link), that exists only under several other spellings, or a
    // companion's name (Companions.h) is logged and refused with ENError.
    QString ProgramFileName(const QString &AName) const;

protected:
    QString FExePath;
    TXMLRoot FResData;        // RESOURCELIST of the run, with its document
    TXMLRoot FResDataElement; // the same, parsed again from its XML text
    QStringList FResNames;       // required resources of the description

private:
    TWaitProc FWait;
};
