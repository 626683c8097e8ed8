#pragma once
// The inventory of the files under a root folder that match a list of file
// masks, keyed by the path relative to the root ("bin\x.dll", or "x.dll" at
// the top). Keys compare and sort without regard to case in the user's
// locale; a file matched by two masks is listed twice. The updater's own
// companions (".~new", ".~del", Companions.h) are never listed. Building reads
// names, sizes and times only: no file content is read until a CRC32 is
// asked for.
#include "updater/engine/FileInfo.h"
#include "updater/engine/QvGenerics.h"

#include <QStringList>
#include <memory>

// Where the symbolic links of a listing may lead for their files to be listed.
enum class TLinkReach {
    Anywhere,   // every link is followed (the program folder: a name that leads out is refused when used)
    InsideRoot, // a link whose end lies outside the root is left out (a share)
};

class TFilesList : public TStringList<TFileInfo> {
public:
    TFilesList();

    // Fills the list from the masks (empty ones skipped), in mask order, and
    // sorts it once at the end. False, with an empty list, when the root is
    // not an existing folder or nothing matched. Errors of the enumeration
    // (an empty mask part, invalid characters in a mask) reach the caller.
    // Names that no Windows path can hold, what is neither a folder nor a
    // regular file, and links beyond ALinks' reach are left out, each logged
    // once.
    bool BuildFileList(const QStringList &AMasks, const QString &ARootDir, TLinkReach ALinks = TLinkReach::Anywhere);
    // The same into a new list: on true the caller owns AList, on false it is
    // null.
    static bool BuildFileList(const QStringList &AMasks, const QString &ARootDir, std::unique_ptr<TFilesList> &AList,
                              TLinkReach ALinks = TLinkReach::Anywhere);

    // Reads the CRC32 of every entry that has none yet, several files at a
    // time, for a caller that is about to ask for all of them. The values are
    // those CRC32 gives one by one; a file that cannot be read is left for
    // CRC32 to read again, and to raise its error, in the caller's order.
    void PrefetchCRC32() const;

    // Subfolders a level needs before they are searched on several threads.
    static constexpr int FanOutFolders = 4;

    // The file clock just before the listing began: the stamps of its
    // entries are no older than that.
    qint64 ListedNs() const { return FListedNs; }

private:
    struct TFound;

    // One folder level: matching subfolders are searched at once with the
    // next part (depth first), then the matching files of this level are
    // added to AFound. A folder that matches the last part is not entered:
    // the last part names files, and searching below it would widen a mask
    // such as "*.dll" to the whole tree. With AFanOut, the first level with
    // FanOutFolders subfolders or more searches them on several threads
    // (the stat of every file is most of the time); the order of the
    // findings stays that of one thread.
    static void ScanLevel(const QString &root, const QString &dir, int index, const QStringList &parts, TFound &AFound,
                          bool AFanOut, bool AHoldLinks);

    qint64 FListedNs = 0;
};
