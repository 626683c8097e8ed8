// File identities and inventories on real temporary folders.
#include "EngineFixture.h"

#include "common/Conversions.h"
#include "base/Exception.h"
#include "updater/engine/EnginePaths.h"
#include "updater/engine/FilesList.h"
#include "platform/FileSystem.h"

#include <QLocale>
#include <QStringList>

#include <ctime>

using enginetest::FixedTime;
using enginetest::TTree;

namespace {

// Copies the keys in list order, so one comparison with an expected QStringList checks names,
// order and duplicates together.
QStringList Keys(const TFilesList &list)
{
    QStringList keys;
    for (int i = 0; i < list.Count(); ++i)
        keys << list.Strings(i);
    return keys;
}

// Searches the tree's root with a fresh list each time. The result of BuildFileList is dropped
// here, so a failed search looks like an empty list; tests that care about the difference call
// BuildFileList themselves.
QStringList Build(const TTree &tree, const QStringList &masks)
{
    TFilesList list;
    list.BuildFileList(masks, tree.Path());
    return Keys(list);
}

} // namespace

TEST(EnginePaths, CombinePathRules)
{
    // An empty half yields the other half unchanged. A backslash goes in only where the first half
    // does not already end in a separator of either kind, so "/opt/client/" keeps its own slash. A
    // second half with a drive or a leading double backslash replaces the first altogether.
    struct Case { const char16_t *first, *second, *expected; };
    const Case cases[] = {
        {u"", u"x.dll", u"x.dll"},
        {u"bin", u"", u"bin"},
        {u"bin", u"x.dll", u"bin\\x.dll"},
        {u"bin\\", u"x.dll", u"bin\\x.dll"},
        {u"/opt/client/", u"x.dll", u"/opt/client/x.dll"},
        {u"bin", u"C:\\x.dll", u"C:\\x.dll"},
        {u"bin", u"\\\\host\\share", u"\\\\host\\share"},
        {u"bin", u"\\\\?\\C:\\x", u"\\\\?\\C:\\x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CombinePath(QString::fromUtf16(c.first), QString::fromUtf16(c.second), TPathCheck::RefuseInvalidChars),
                  QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.first).toStdString() << " + " << QString::fromUtf16(c.second).toStdString();

    // The refusal covers both halves: here the bad character is in the second, in the next check
    // in the first. With AcceptAnyChars the same "|" goes through and the halves are joined as
    // usual.
    EXPECT_THROW(CombinePath(QStringLiteral("bin"), QStringLiteral("a|b.dll"), TPathCheck::RefuseInvalidChars), EArgumentException);
    EXPECT_THROW(CombinePath(QStringLiteral("bi\"n"), QStringLiteral("a.dll"), TPathCheck::RefuseInvalidChars), EArgumentException);
    EXPECT_EQ(CombinePath(QStringLiteral("bin"), QStringLiteral("a|b"), TPathCheck::AcceptAnyChars), QStringLiteral("bin\\a|b"));
}

TEST(EnginePaths, NamesThatStayInsideTheFolder)
{
    // One leading backslash still counts as inside, and dots are harmless as long as the part
    // holds other characters, as in "a..b" and "c..".
    const QStringList inside = {"x.dll", "\\bin\\x.dll", "bin/x.dll", "a..b\\c..", ".hidden"};
    // The parts are judged as written, not by where the path ends up: "bin/../x" would resolve to
    // a file inside the folder and is still refused. Parts made of nothing but dots and spaces,
    // such as "..." and ". .", are refused like "..".
    const QStringList outside = {"", "..\\x.dll", "bin\\..\\..\\x", "bin/../x", "C:\\x.dll", "c:x.dll",
                                 "\\\\host\\share\\x", "//host/x", "...\\x", "bin\\. .\\x"};
    for (const QString &name : inside)
        EXPECT_TRUE(IsNameInsideFolder(name)) << name.toStdString();
    for (const QString &name : outside)
        EXPECT_FALSE(IsNameInsideFolder(name)) << name.toStdString();
}

TEST(FileInfo, LookupByFullNameTakesSizeTimeAndStoredName)
{
    TTree tree;
    tree.Write("Lib/Data.BIN", "12345", FixedTime());
    // The lookup ignores case. The name then comes from the disk ("Data.BIN"), while Path() keeps
    // the caller's spelling of the folder, including its closing slash.
    const TFileInfo info(tree.Path("lib/data.bin"));
    EXPECT_EQ(info.FileName(), QStringLiteral("Data.BIN"));
    EXPECT_EQ(info.Size(), 5);
    EXPECT_EQ(DateTimeToQDateTime(info.FileTime()), FixedTime()); // milliseconds kept
    EXPECT_EQ(info.Path(), tree.Path("lib/"));

    // "[" and "]" are part of a plain name, not a set.
    tree.Write("x[1].dll", "abc");
    EXPECT_EQ(TFileInfo(tree.Path("x[1].dll")).Size(), 3);
    // A mask takes the matching file.
    EXPECT_EQ(TFileInfo(tree.Path("lib/*.bin")).FileName(), QStringLiteral("Data.BIN"));
}

TEST(FileInfo, EmptyOrMissingFileGivesBlankIdentity)
{
    TTree tree;
    tree.Write("empty1", "", FixedTime());
    tree.Write("empty2", "", FixedTime(60));
    tree.Write("full", "x", FixedTime());
    // An empty file and a missing one give the same blank object: no name, no folder, size 0 and
    // time 0. Code that gets such an object cannot tell the two apart.
    for (const QString &name : {QStringLiteral("empty1"), QStringLiteral("missing")}) {
        const TFileInfo blank(tree.Path(name));
        EXPECT_TRUE(blank.FileName().isEmpty());
        EXPECT_TRUE(blank.Path().isEmpty());
        EXPECT_EQ(blank.Size(), 0);
        EXPECT_EQ(blank.FileTime(), 0.0);
    }
    // The two files were written with different times, yet they are equal because both identities
    // are blank. Against "full" the size differs, 0 to 1.
    EXPECT_TRUE(TFileInfo::CompareFilesEquals(tree.Path("empty1"), tree.Path("empty2"), false));
    EXPECT_FALSE(TFileInfo::CompareFilesEquals(tree.Path("empty1"), tree.Path("full"), false));
}

TEST(FileInfo, EqualityBySizeAndTimeAndOptionallyCRC)
{
    TTree tree;
    // All three contents are 14 bytes long, so size never decides: "b" differs from "a" only in
    // content, "c" only in time.
    tree.Write("a", "same-size-AAAA", FixedTime());
    tree.Write("b", "same-size-BBBB", FixedTime());
    tree.Write("c", "same-size-AAAA", FixedTime().addMSecs(1));

    // Without the CRC, different contents go unnoticed when size and time agree.
    EXPECT_TRUE(TFileInfo::CompareFilesEquals(tree.Path("a"), tree.Path("b"), false));
    EXPECT_FALSE(TFileInfo::CompareFilesEquals(tree.Path("a"), tree.Path("c"), false)); // one millisecond
    EXPECT_FALSE(TFileInfo::CompareFilesEquals(tree.Path("a"), tree.Path("b"), true));
    // The flag stays as the last comparison set it.
    EXPECT_TRUE(UseCRC());
    // Equals() has no flag of its own and follows the shared one, so the order of the calls below
    // matters: the same pair is unequal while the flag is on and equal once the next
    // CompareFilesEquals has turned it off.
    const TFileInfo a(tree.Path("a")), b(tree.Path("b"));
    EXPECT_FALSE(a.Equals(&b));
    EXPECT_TRUE(a.Equals(&a));
    EXPECT_FALSE(a.Equals(nullptr));
    EXPECT_TRUE(TFileInfo::CompareFilesEquals(tree.Path("a"), tree.Path("b"), false));
    EXPECT_FALSE(UseCRC());
    EXPECT_TRUE(a.Equals(&b));

    EXPECT_FALSE(TFileInfo::CompareFilesEquals(tree.Path("a"), tree.Path("missing"), false));
    // An empty name is accepted and simply equals no real file; it does not throw.
    EXPECT_FALSE(TFileInfo::CompareFilesEquals(QString(), tree.Path("a"), false));
}

TEST(FileInfo, CRC32IsComputedOnceOnDemand)
{
    TTree tree;
    tree.Write("digits", "123456789");
    // The constructor looks the file up but leaves its content unread; the first CRC32() call
    // reads it. Hence the rewrite on the next line decides the value.
    const TFileInfo info(tree.Path("digits"));
    tree.Write("digits", "987654321"); // the object read nothing yet
    EXPECT_EQ(info.CRC32(), 0x015F0201u); // CRC-32 of "987654321"
    // With the first content back on disk, a second read would give 0xCBF43926, so the unchanged
    // result shows that the value was kept.
    tree.Write("digits", "123456789");
    EXPECT_EQ(info.CRC32(), 0x015F0201u); // kept, not read again

    // Built from given fields instead of a lookup. The folder has no closing separator here, so
    // FullPath() has to add the backslash.
    const TFileInfo byFields(QStringLiteral("digits"), tree.Path(), 9, 0);
    EXPECT_EQ(byFields.CRC32(), 0xCBF43926u);
    EXPECT_EQ(byFields.FullPath(), tree.Path() + QStringLiteral("\\digits"));
}

TEST(FilesList, MasksSelectFilesLevelByLevel)
{
    TTree tree;
    tree.Write("Forms/a.frm", "1");
    tree.Write("Forms/B.FRM", "2");
    tree.Write("Forms/other.txt", "3");
    tree.Write("Forms/sub.frm/deep.frm", "4");
    tree.Write("noext", "5");
    tree.Write("top.dll", "6");
    tree.Write("bin/x.dll", "7");

    const QStringList forms = {"Forms\\a.frm", "Forms\\B.FRM"};
    EXPECT_EQ(Build(tree, {"Forms/*.frm"}), forms);
    EXPECT_EQ(Build(tree, {"Forms\\*.frm"}), forms);
    EXPECT_EQ(Build(tree, {"forms//*.FRM/"}), forms); // normalised first
    // "*.*" also matches names without a dot; a folder matching the last part
    // is not entered.
    EXPECT_EQ(Build(tree, {"*.*"}), QStringList({"noext", "top.dll"}));
    // Files that match an inner part are listed at that level too.
    EXPECT_EQ(Build(tree, {"*\\*.dll"}), QStringList({"bin\\x.dll", "noext", "top.dll"}));
    // One file matched by two masks is listed twice; empty masks are skipped.
    EXPECT_EQ(Build(tree, {"*.dll", "", "TOP.DLL"}), QStringList({"top.dll", "top.dll"}));
    // A mask without matches leaves an empty list and raises no error.
    EXPECT_EQ(Build(tree, {"*.none"}), QStringList());
}

TEST(FilesList, CompanionsOfTheUpdaterAreNeverListed)
{
    TTree tree;
    tree.Write("a.dll", "1");
    tree.Write("a.dll.~new", "2");
    tree.Write("B.DLL.~DEL", "3");
    tree.Write("bin/c.dll", "4");
    tree.Write("bin/c.dll.~del", "5");
    tree.Write("bin/d.~new.txt", "6"); // not a companion: the suffix is not at the end
    EXPECT_EQ(Build(tree, {"*.*", "bin\\*.*"}), QStringList({"a.dll", "bin\\c.dll", "bin\\d.~new.txt"}));
    // Even a mask that asks for the suffix outright gets nothing: companions are left out whatever
    // the mask says.
    EXPECT_EQ(Build(tree, {"*.~new", "*.~DEL"}), QStringList());
}

TEST(FilesList, SortedWithoutRegardToCase)
{
    TTree tree;
    // "A.txt" and "a.txt" are two files with equal keys, which needs a file system that tells case
    // apart.
    for (const char *name : {"b.txt", "A.txt", "c.txt", "a.txt", "B2.txt"})
        tree.Write(name, name);
    TFilesList list;
    ASSERT_TRUE(list.BuildFileList({"*.txt"}, tree.Path()));
    const QStringList keys = Keys(list);
    ASSERT_EQ(keys.size(), 5);
    // The order within the equal pair is not fixed, so the two are compared in lower case.
    EXPECT_EQ(keys.mid(0, 2).join(QLatin1Char(',')).toLower(), QStringLiteral("a.txt,a.txt"));
    EXPECT_EQ(keys.mid(2), QStringList({"b.txt", "B2.txt", "c.txt"}));
    // The entry's object is its own file.
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list.GetData(i)->FileName(), list.Strings(i));

    int index = -1;
    EXPECT_TRUE(list.Find(QStringLiteral("A.TXT"), index));
    EXPECT_EQ(index, 0); // the first of the equal keys
    EXPECT_TRUE(list.Find(QStringLiteral("C.TXT"), index));
    EXPECT_EQ(index, 4);
    // On a miss, index is the place where the key would go in: "b1.txt" belongs after "b.txt" at 2
    // and before "B2.txt", so 3.
    EXPECT_FALSE(list.Find(QStringLiteral("b1.txt"), index));
    EXPECT_EQ(index, 3);
}

TEST(FilesList, OrderFollowsTheUsersLocaleNotTheProgramsDefault)
{
    // Start-up pins the default locale to fixed number formats; names must
    // still sort as the user's locale sorts them.
    TTree tree;
    // These names sort differently under different rules: by code point "ё" comes after "ж", while
    // Russian order puts it next to "е".
    for (const char *name : {"a.txt", "a_b.txt", "е.txt", "ё.txt", "ж.txt"})
        tree.Write(QString::fromUtf8(name), name);
    // Taken before the default changes and used as the reference, because the right order depends
    // on the machine's user locale and cannot be written down here.
    const QStringList usersOrder = Build(tree, {"*.txt"});
    ASSERT_EQ(usersOrder.size(), 5);
    // A QLocale built without arguments copies the current default. The default is shared by the
    // whole process, so it must be put back at the end; the checks in the loop are EXPECT, which
    // lets a failure still reach that line.
    const QLocale previous;
    for (const QLocale &other : {QLocale::c(), QLocale(QLocale::Russian), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        QLocale::setDefault(other);
        EXPECT_EQ(Build(tree, {"*.txt"}), usersOrder) << other.name().toStdString();
    }
    QLocale::setDefault(previous);
}

TEST(FilesList, MissingRootAndBadMasks)
{
    TTree tree;
    tree.Write("x.dll", "1");
    std::unique_ptr<TFilesList> list = std::make_unique<TFilesList>();
    // The static form reports through the pointer: a missing root resets it to null even though a
    // list was passed in, and a later success fills it again from null.
    EXPECT_FALSE(TFilesList::BuildFileList({"*.dll"}, tree.Path("missing"), list));
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(TFilesList::BuildFileList({"*.dll"}, tree.Path(), list));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 1);

    TFilesList filled;
    ASSERT_TRUE(filled.BuildFileList({"*.dll"}, tree.Path()));
    // A failed search also empties the list, so entries of the earlier search do not survive it.
    EXPECT_FALSE(filled.BuildFileList({"*.dll"}, tree.Path("missing")));
    EXPECT_EQ(filled.Count(), 0);

    // Three kinds of bad mask: one that starts with a separator, one with an unclosed set and one
    // with a control character. Unlike in a plain file name, "[" opens a set in a mask.
    for (const QString &mask : {QStringLiteral("\\x.dll"), QStringLiteral("a[.dll"), QStringLiteral("a\x01.dll")})
        EXPECT_THROW(filled.BuildFileList({mask}, tree.Path()), EArgumentException) << mask.toStdString();
}

// An entry keeps its name inside its key: name, folder and full path are
// still its own, at the top and further down.
TEST(FilesList, EntriesNameTheirOwnFiles)
{
    TTree tree;
    tree.Write("top.bin", "top");
    tree.Write("bin/sub/Deep.bin", "deep content");
    tree.Write("bin/sub.bin", "sub");
    TFilesList list;
    ASSERT_TRUE(list.BuildFileList({"*.bin", "bin\\*.bin", "bin\\sub\\*.bin"}, tree.Path()));
    // ASSERT, because the loop below pairs entry i with expected[i]: another count or order would
    // compare the wrong rows or run past the table.
    ASSERT_EQ(Keys(list), QStringList({"bin\\sub.bin", "bin\\sub\\Deep.bin", "top.bin"}));
    const struct {
        const char *name, *folder, *file;
    } expected[] = {{"sub.bin", "bin", "bin/sub.bin"}, {"Deep.bin", "bin\\sub", "bin/sub/Deep.bin"}, {"top.bin", "", "top.bin"}};
    for (int i = 0; i < list.Count(); ++i) {
        const TFileInfo *info = list.GetData(i);
        // For "top.bin" the folder is empty, and CombinePath then returns the root as it is,
        // without a closing separator.
        const QString folder = CombinePath(tree.Path(), QString::fromUtf8(expected[i].folder), TPathCheck::AcceptAnyChars);
        EXPECT_EQ(info->FileName(), QString::fromUtf8(expected[i].name));
        EXPECT_EQ(info->Path(), folder);
        EXPECT_EQ(info->FullPath(), CombinePath(folder, info->FileName(), TPathCheck::AcceptAnyChars));
        // The three contents differ, so an entry that opened another entry's file would show a
        // different checksum.
        EXPECT_EQ(info->CRC32(), FileCRC32(tree.Path(QString::fromUtf8(expected[i].file)))) << expected[i].file;
    }
}

TEST(FilesList, ManyFoldersAreListedInTheOrderOfOneThread)
{
    // Enough folders to be searched on several threads; the case twins "Dx"
    // and "dx" give equal keys, whose order is the one of the scan.
    TTree tree;
    QStringList expected;
    for (int i = 0; i < 3 * TFilesList::FanOutFolders; ++i) {
        // Padded to two digits, so 5 becomes "d05". Each folder adds two keys, one for each mask
        // used below.
        const QString folder = QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0'));
        tree.Write(folder + QStringLiteral("/a.bin"), "1");
        tree.Write(folder + QStringLiteral("/sub/b.bin"), "2");
        expected << folder + QStringLiteral("\\a.bin") << folder + QStringLiteral("\\sub\\b.bin");
    }
    tree.Write("Dx/a.bin", "3");
    tree.Write("dx/a.bin", "4");

    TFilesList list;
    ASSERT_TRUE(list.BuildFileList({"d*\\a.bin", "d*\\sub\\*.bin"}, tree.Path()));
    QStringList twins;
    QStringList others;
    for (int i = 0; i < list.Count(); ++i) {
        // The twins are set apart because the collator finds their keys equal, so sorting could
        // not tell where each belongs. Their folders identify them.
        if (list.Strings(i).compare(QStringLiteral("dx\\a.bin"), Qt::CaseInsensitive) == 0)
            twins << list.GetData(i)->Path();
        else
            others << list.Strings(i);
    }
    // Sorted with the list's own collator, so that the check does not depend on a second idea of
    // the order. The keys gathered here are all distinct, so an unstable sort is enough.
    std::sort(expected.begin(), expected.end(), [&](const QString &a, const QString &b) { return list.Collator().Less(a, b); });
    EXPECT_EQ(others, expected);
    QStringList scanOrder;
    // The name search ignores case and returns both "Dx" and "dx" in scan order, which is the
    // order expected of the twins.
    for (const platform::TFindEntry &entry : platform::FileSystem::FindFiles(tree.Path(), QStringLiteral("dx")))
        scanOrder << CombinePath(tree.Path(), entry.Name, TPathCheck::AcceptAnyChars);
    EXPECT_EQ(twins, scanOrder);

    // An error in one of the folders searched on other threads reaches the caller.
    EXPECT_THROW(list.BuildFileList({"d*\\a[.bin"}, tree.Path()), EArgumentException);
}

TEST(FilesList, TimesAreLocalInAZoneAwayFromUTC)
{
    // This machine may well run on UTC, where a time left in UTC would pass.
    const QByteArray previous = qgetenv("TZ");
    // The C library takes up a changed TZ only through tzset, so each change of the variable is
    // followed by that call.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    TTree tree;
    const QDateTime utc(QDate(2023, 7, 1), QTime(22, 30, 15, 250), Qt::UTC); // 00:30 on the 2nd in Berlin
    tree.Write("a.dll", "1", utc);
    TFilesList list;
    // The result is kept and asserted later: a failing ASSERT leaves the function at once, and the
    // zone would stay changed for the tests that follow.
    const bool built = list.BuildFileList({"*.dll"}, tree.Path());
    qputenv("TZ", previous);
    ::tzset();
    ASSERT_TRUE(built);
    // The zone has been put back by now, yet the Berlin time is expected: the conversion happened
    // during the search, and the entry holds local time. 22:30:15.250 UTC plus two hours of summer
    // time falls on the next day.
    EXPECT_EQ(FormatIsoDateTime(list.GetData(0)->FileTime()), QStringLiteral("2023-07-02T00:30:15.250"));
}
