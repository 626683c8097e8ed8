/*
 * Runs the platform's file functions against real files in a temporary folder and checks both the
 * result and what is left on disk. The fixture makes files under native names and hands the
 * functions the same paths in Windows form, so most checks also pass through the case-insensitive
 * name lookup. Where the code has a preferred system call and a fallback, tests call the fallback
 * directly or switch to it, since the running kernel may not take it by itself. Refusals are
 * checked by error code as well as by the return value, and then by reading back the files that
 * had to stay unchanged. The later tests build symbolic links that stay inside or lead out of a
 * folder, and check name resolution first, then changes beneath a held folder.
 */
#include "platform/FileSystem.h"
#include "platform/FileSystem_posix.h"
#include "platform/FileSystemBeneath_posix.h"
#include "platform/FileLink.h"

#include "TestEnv.h"
#include "base/Exception.h"
#include "support/FaultScope.h"
#include "support/ErrorText.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <fcntl.h>
#include <unistd.h>

using namespace platform;
namespace fs = platform::FileSystem;

namespace {

// Each test gets its own fixture object and with it an empty folder. native() gives the name as it
// is on disk, for Qt and system calls; win() gives the form the tested functions take. With an
// empty argument both name the folder itself with its closing separator, so a name can be appended
// directly.
class FileSystemTest : public ::testing::Test {
protected:
    QString native(const QString &relative) const { return dir.path() + QLatin1Char('/') + relative; }
    // The same path in Windows form, as the rest of the program passes it.
    QString win(const QString &relative) const { return fs::WindowsPath(native(relative)); }
    // Creates missing parent folders first. The ASSERT inside leaves only this helper, not the
    // test that called it, so after a failure here the test runs on and may report further errors.
    void make(const QString &relative, const QByteArray &content = "x")
    {
        QDir().mkpath(QFileInfo(native(relative)).path());
        ASSERT_TRUE(WriteTestFile(native(relative), content)) << relative.toStdString();
    }
    // A file that cannot be opened gives a marker text instead of an empty array, so a comparison
    // tells a missing file from an empty one.
    QByteArray read(const QString &relative) const
    {
        QFile file(native(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(FileSystemTest, WindowsPathsResolveWithoutRegardToCase)
{
    // The mixed case on disk matters: none of the differently spelled names below would open if
    // passed on as they are on a case-sensitive file system.
    make("Bin/Sub/X.dll");
    const struct {
        const char *given;
        const char *expected;
    } cases[] = {
        {"BIN\\SUB\\x.DLL", "Bin/Sub/X.dll"},
        {"bin/sub\\X.DLL", "Bin/Sub/X.dll"},
        // The missing rest keeps its spelling; the existing start is found.
        {"bin\\NEW\\File.txt", "Bin/NEW/File.txt"},
        {"BIN\\SUB\\", "Bin/Sub/"},
        {"Bin\\Sub\\X.dll", "Bin/Sub/X.dll"},
    };
    for (const auto &c : cases) {
        // The given text is appended to the folder's Windows form, so only the part below the
        // temporary folder varies in case. For "bin\NEW\File.txt" the lookup finds "Bin", finds
        // nothing for "NEW", and keeps the rest as given: "Bin/NEW/File.txt".
        EXPECT_EQ(fs::NativePath(win(QString()) + QString::fromLatin1(c.given)),
                  native(QString::fromLatin1(c.expected)))
            << c.given;
    }
    EXPECT_TRUE(fs::FileExists(win("BIN\\SUB\\x.DLL")));
    EXPECT_TRUE(fs::DirectoryExists(win("bin\\sub")));
    // Each check answers for its own kind only: a file is no directory, and a directory is no
    // file.
    EXPECT_FALSE(fs::DirectoryExists(win("bin\\sub\\x.dll")));
    EXPECT_FALSE(fs::FileExists(win("bin\\sub")));
    EXPECT_EQ(fs::FileSize(win("BIN\\SUB\\X.DLL")), 1);
}

TEST_F(FileSystemTest, ExactSpellingWinsOverOtherCaseVariants)
{
    // Needs a case-sensitive file system. On one that ignores case the second call would overwrite
    // the first file and the test would fail.
    make("a.txt", "lower");
    make("A.TXT", "upper");
    EXPECT_EQ(fs::NativePath(win("a.txt")), native("a.txt"));
    EXPECT_EQ(fs::NativePath(win("A.TXT")), native("A.TXT"));
    // No exact match: the choice must not depend on the directory order.
    EXPECT_EQ(fs::NativePath(win("A.txt")), native("A.TXT"));
}

TEST_F(FileSystemTest, ForceDirectoriesCreatesEveryMissingLevel)
{
    // A plain file where a folder is needed: no level can be created below it, so "file\sub" has
    // to fail further down. An empty path is refused too, not taken as nothing to do.
    make("file");
    EXPECT_TRUE(fs::ForceDirectories(win("one\\two\\three")));
    EXPECT_TRUE(QFileInfo(native("one/two/three")).isDir());
    EXPECT_TRUE(fs::ForceDirectories(win("ONE\\TWO"))); // exists, other case
    EXPECT_FALSE(fs::ForceDirectories(win("file\\sub")));
    EXPECT_FALSE(fs::ForceDirectories(QString()));
}

// Both the renameat2 path and the check-then-rename fallback must refuse to
// replace, and leave both files as they were when they do.
TEST_F(FileSystemTest, RenameNeverReplaces)
{
    using Rename = std::function<bool(const QString &, const QString &)>;
    // Both entries take Windows-form names so that the loop can treat them alike. The fallback
    // works on encoded native names, so its wrapper does the name lookup first.
    const std::pair<const char *, Rename> variants[] = {
        {"renameat2", [](const QString &a, const QString &b) { return fs::RenameNoReplace(a, b); }},
        {"check", [](const QString &a, const QString &b) {
             return posix::RenameAfterCheck(QFile::encodeName(fs::NativePath(a)), QFile::encodeName(fs::NativePath(b)));
         }},
    };
    for (const auto &[label, rename] : variants) {
        SCOPED_TRACE(label);
        // Each variant works in a folder named after it. In a shared folder the second round would
        // find "moved" left by the first, and its first rename would be refused.
        const QString base = QString::fromLatin1(label);
        make(base + "/old", "old");
        make(base + "/new", "new");
        make(base + "/TAKEN", "taken");
        EXPECT_TRUE(rename(win(base + "/old"), win(base + "/moved")));
        EXPECT_EQ(read(base + "/moved"), "old");
        EXPECT_FALSE(QFile::exists(native(base + "/old")));

        EXPECT_FALSE(rename(win(base + "/new"), win(base + "/moved")));
        // Both ways must give the same error, so a caller can recognise a taken name without
        // knowing which way ran.
        EXPECT_EQ(fs::LastError(), EEXIST);
        // A target that differs only in case is the same file on Windows.
        EXPECT_FALSE(rename(win(base + "/new"), win(base + "/taken")));
        EXPECT_EQ(read(base + "/new"), "new");
        EXPECT_EQ(read(base + "/moved"), "old");
        EXPECT_EQ(read(base + "/TAKEN"), "taken");

        // Folders follow the same rule as files: refused onto an existing name, moved as a whole
        // to a free one.
        ASSERT_TRUE(QDir().mkpath(native(base + "/folder")));
        EXPECT_FALSE(rename(win(base + "/folder"), win(base + "/moved")));
        EXPECT_TRUE(rename(win(base + "/folder"), win(base + "/folder2")));
        EXPECT_TRUE(QFileInfo(native(base + "/folder2")).isDir());
    }
}

TEST_F(FileSystemTest, CopyKeepsContentAndLastWriteTime)
{
    // 3 MiB and 17 bytes, so a copy done in blocks ends with a short one. The loop fills every
    // byte before use, and the fixed seed gives the same content on each run.
    QByteArray content(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    QRandomGenerator gen(7);
    for (char &c : content)
        c = char(gen.bounded(256));
    make("src.bin", content);
    // The 123 ms are there on purpose: a copy that carried over whole seconds only would fail the
    // comparison below.
    const QDateTime stamp = QDateTime(QDate(2021, 6, 1), QTime(8, 30, 15, 123));
    ASSERT_TRUE(fs::SetLastWriteTime(win("src.bin"), stamp));

    // The last argument decides about an existing target: true refuses it with EEXIST and leaves
    // its content, false replaces it. Both are tried on "existing" below.
    ASSERT_TRUE(fs::CopyFile(win("SRC.BIN"), win("copy.bin"), true));
    EXPECT_EQ(read("copy.bin"), content);
    EXPECT_EQ(fs::LastWriteTime(win("copy.bin")), stamp);

    make("existing", "keep me");
    EXPECT_FALSE(fs::CopyFile(win("src.bin"), win("existing"), true));
    EXPECT_EQ(fs::LastError(), EEXIST);
    EXPECT_EQ(read("existing"), "keep me");
    EXPECT_TRUE(fs::CopyFile(win("src.bin"), win("existing"), false));
    EXPECT_EQ(read("existing"), content);

    // A missing source must fail before a target is created, or an empty "other" would be left
    // behind.
    EXPECT_FALSE(fs::CopyFile(win("missing"), win("other"), false));
    EXPECT_FALSE(QFile::exists(native("other")));
}

TEST_F(FileSystemTest, CopyOntoItselfLeavesTheSourceIntact)
{
    make("Data.bin", "precious");
    // Another spelling of the same file: truncating the target would empty it.
    EXPECT_FALSE(fs::CopyFile(win("Data.bin"), win("DATA.BIN"), false));
    EXPECT_EQ(read("Data.bin"), "precious");
}

TEST_F(FileSystemTest, SendfileFallbackCopiesEverything)
{
    // Larger than 2 MiB with 5 odd bytes at the end, so a loop that stops after one partial
    // transfer or drops the tail shows up in the comparison. The single 'z' marks a position in
    // otherwise uniform data.
    QByteArray content(2 * 1024 * 1024 + 5, 'q');
    content[12345] = 'z';
    make("in", content);
    // The function works on open descriptors, so the name lookup plays no part here. Both are
    // closed before the result is read back by name.
    const int in = ::open(QFile::encodeName(native("in")).constData(), O_RDONLY);
    const int out = ::open(QFile::encodeName(native("out")).constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    EXPECT_TRUE(posix::CopyFileData(in, out, true));
    ::close(in);
    ::close(out);
    EXPECT_EQ(read("out"), content);
}

TEST_F(FileSystemTest, LastWriteTimeIsLocalWithMilliseconds)
{
    make("f");
    // The first two times differ by one millisecond, so rounding to anything coarser makes one of
    // them fail. The third is -500 ms from the epoch: rounded down it is second -1 plus 500 ms,
    // while cutting towards zero would give second 0 and a negative rest.
    const QDateTime times[] = {
        QDateTime(QDate(2024, 3, 5), QTime(10, 11, 12, 345)),
        QDateTime(QDate(2024, 3, 5), QTime(10, 11, 12, 346)),
        // Before 1970 the seconds and the milliseconds must both round down.
        QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 500), Qt::UTC).toLocalTime(),
    };
    for (const QDateTime &time : times) {
        ASSERT_TRUE(fs::SetLastWriteTime(win("F"), time));
        // This local hides the fixture's read() for the rest of the loop body.
        const QDateTime read = fs::LastWriteTime(win("f"));
        EXPECT_EQ(read.toMSecsSinceEpoch(), time.toMSecsSinceEpoch()) << time.toString(Qt::ISODateWithMs).toStdString();
        EXPECT_EQ(read.timeSpec(), Qt::LocalTime);
        EXPECT_EQ(read.time().msec(), time.time().msec());
    }
    // A missing file has answers of its own: an invalid time, and size -1, which cannot be
    // confused with the 0 of an empty file.
    EXPECT_FALSE(fs::LastWriteTime(win("missing")).isValid());
    EXPECT_EQ(fs::FileSize(win("missing")), -1);
}

TEST_F(FileSystemTest, ReadOnlyMeansNoWritePermission)
{
    make("f");
    EXPECT_FALSE(fs::IsReadOnly(win("f")));
    ASSERT_TRUE(fs::SetReadOnly(win("F"), true));
    EXPECT_TRUE(fs::IsReadOnly(win("f")));
    // All three write bits have to go, not just the owner's.
    EXPECT_EQ(QFileInfo(native("f")).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    // The directory search must report the same state as the direct query, as callers may use
    // either.
    const QList<TFindEntry> found = fs::FindFiles(win(QString()), QStringLiteral("f"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found[0].ReadOnly);
    ASSERT_TRUE(fs::SetReadOnly(win("f"), false));
    EXPECT_FALSE(fs::IsReadOnly(win("f")));
    // A missing file does not count as read-only, so false alone does not mean that the file is
    // there.
    EXPECT_FALSE(fs::IsReadOnly(win("missing")));
}

TEST_F(FileSystemTest, FindFilesMatchesMasksWithoutRegardToCase)
{
    // Every file gets five bytes, which the size check at the end of the test relies on. The
    // Cyrillic name shows that case is ignored beyond ASCII as well.
    for (const char *name : {"a.txt", "B.TXT", "readme", "c1.dat", "c5.dat", ".hidden", "ФАЙЛ.doc"})
        make(QString::fromUtf8(name), "12345");
    ASSERT_TRUE(QDir().mkpath(native("sub")));

    // "*.*" must find the same as "*", names without a dot and the folder included. In the sets,
    // "c[1-3].dat" takes c1 and leaves c5, and "!" turns that round.
    const struct {
        const char *mask;
        QStringList expected;
    } cases[] = {
        {"*.*", {".hidden", "B.TXT", "a.txt", "c1.dat", "c5.dat", "readme", "sub", "ФАЙЛ.doc"}},
        {"*", {".hidden", "B.TXT", "a.txt", "c1.dat", "c5.dat", "readme", "sub", "ФАЙЛ.doc"}},
        {"*.txt", {"B.TXT", "a.txt"}},
        {"?.TXT", {"B.TXT", "a.txt"}},
        {"c[1-3].dat", {"c1.dat"}},
        {"c[!1-3].dat", {"c5.dat"}},
        {"C[15].*", {"c1.dat", "c5.dat"}},
        {"README", {"readme"}},
        {"файл.*", {"ФАЙЛ.doc"}},
        {"*e*e*", {"readme"}},
        {"nothing*", {}},
    };
    for (const auto &c : cases) {
        QStringList names;
        for (const TFindEntry &entry : fs::FindFiles(win(QString()), QString::fromUtf8(c.mask)))
            names << entry.Name;
        // Both lists are sorted because the test makes no demand on the order in which entries are
        // found.
        names.sort();
        QStringList expected = c.expected;
        expected.sort();
        EXPECT_EQ(names, expected) << c.mask;
    }

    const QList<TFindEntry> entries = fs::FindFiles(win(QString()), QStringLiteral("*"));
    for (const TFindEntry &entry : entries) {
        // "sub" is the only folder, and folders report size 0 whatever the file system says. The
        // time must equal that of the direct query, so the two can be compared with each other.
        EXPECT_EQ(entry.IsDirectory, entry.Name == QLatin1String("sub")) << entry.Name.toStdString();
        EXPECT_EQ(entry.Size, entry.IsDirectory ? 0 : 5);
        EXPECT_EQ(entry.LastWriteTime, fs::LastWriteTime(win(entry.Name)));
    }
    // A folder that does not exist gives an empty list, the same as a folder without a match, and
    // raises nothing.
    EXPECT_TRUE(fs::FindFiles(win("no such folder"), QStringLiteral("*")).isEmpty());
}

TEST(FileMask, MatchingRules)
{
    // The last literal part must end the name: "xaxxb" fits "*a*b", "xaxxbx" does not. "?" stands
    // for exactly one character, and a "-" at the end of a set is an ordinary member. The long row
    // of "a" cannot match, and a matcher that tried every way of sharing it among the stars would
    // take very long to find that out.
    const struct {
        const char *name;
        const char *mask;
        bool matches;
    } cases[] = {
        {"noext", "*.*", true},
        {"noext", "*.", false},
        {"a.b.c", "*.c", true},
        {"xaxxb", "*a*b", true},
        {"xaxxbx", "*a*b", false},
        {"ab", "a?b", false},
        {"aXb", "A?B", true},
        {"ba", "a*", false},
        {"Б", "[а-я]", true},
        {"b", "[!a-c]", false},
        {"-", "[a-]", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fs::MatchesMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.matches)
            << c.name << " ~ " << c.mask;
}

TEST(FileMask, InvalidMasksRaiseArgumentErrors)
{
    // Covers the empty mask, path separators, characters Windows forbids in names, a set left
    // open, a set without members and a control character.
    const char *masks[] = {"", "a|b", "a:b", "a<b", "a>b", "x\"y", "a/b", "a\\b", "[abc", "[]", "a\x01"};
    for (const char *mask : masks) {
        const QString text = QString::fromLatin1(mask);
        const QString message = messageOf<EArgumentException>([&] { fs::CheckMask(text); });
        // Only the start of the message is fixed; the text after the quoted mask is free to vary.
        EXPECT_TRUE(message.startsWith(QLatin1String("Invalid file mask \"") + text + QLatin1Char('"')))
            << message.toStdString();
        // Searching and matching must raise the error as well. An empty result would look like a
        // valid mask that found nothing.
        EXPECT_THROW(fs::FindFiles(QStringLiteral("."), text), EArgumentException) << mask;
        EXPECT_THROW(fs::MatchesMask(QStringLiteral("a"), text), EArgumentException) << mask;
    }
}

TEST_F(FileSystemTest, FaultHookMakesOperationsFailWithAccessDenied)
{
    make("victim", "v");
    make("other", "o");
    // The hook compares with the native name in its spelling on disk. The first operation passes
    // "VICTIM", so it is only refused if the hook is asked after the name lookup.
    const QString victim = native("victim");
    // The kind of operation is ignored, so reading the victim fails as well as writing it, which
    // "copy from" needs. The fault lasts until the end of the test, so the final copy of "other"
    // succeeds with the hook still in place.
    TFaultScope guard([victim](FileOp, const QString &path) { return path == victim; });

    const struct {
        const char *label;
        std::function<bool()> run;
    } operations[] = {
        {"rename from", [&] { return fs::RenameNoReplace(win("VICTIM"), win("renamed")); }},
        {"rename to", [&] { return fs::RenameNoReplace(win("other"), win("victim")); }},
        {"copy from", [&] { return fs::CopyFile(win("victim"), win("copy"), false); }},
        {"copy to", [&] { return fs::CopyFile(win("other"), win("victim"), false); }},
        {"delete", [&] { return fs::DeleteFile(win("victim")); }},
        {"set time", [&] { return fs::SetLastWriteTime(win("victim"), QDateTime::currentDateTime()); }},
        {"set attribute", [&] { return fs::SetReadOnly(win("victim"), true); }},
    };
    for (const auto &op : operations) {
        errno = 0;
        EXPECT_FALSE(op.run()) << op.label;
        EXPECT_EQ(fs::LastError(), EACCES) << op.label;
        EXPECT_FALSE(fs::LastErrorText().isEmpty());
    }
    // A refused operation must not have done part of its work: both contents and the write
    // permission are as before.
    EXPECT_EQ(read("victim"), "v");
    EXPECT_EQ(read("other"), "o");
    EXPECT_FALSE(fs::IsReadOnly(win("victim")));
    // Other files are not affected.
    EXPECT_TRUE(fs::CopyFile(win("other"), win("copy"), false));
}

TEST_F(FileSystemTest, CurrentAndTempDirectoriesInWindowsForm)
{
    // The current directory belongs to the whole process, so it is saved here and restored before
    // the temporary folder is deleted.
    const QString before = fs::CurrentDirectory();
    ASSERT_TRUE(fs::SetCurrentDirectory(win(QString())));
    // The system reports the current directory with symbolic links resolved, so the expected path
    // must be canonical too, in case the temporary folder is itself reached through a link.
    EXPECT_EQ(fs::CurrentDirectory(), fs::WindowsPath(QDir(dir.path()).canonicalPath()));
    make("here.txt");
    EXPECT_TRUE(fs::FileExists(QStringLiteral("HERE.TXT")));
    ASSERT_TRUE(fs::SetCurrentDirectory(before));

    const QString temp = fs::TempDirectory();
    // The closing separator lets callers append a file name directly.
    EXPECT_TRUE(temp.endsWith(QLatin1Char('\\')));
    EXPECT_FALSE(temp.contains(QLatin1Char('/')));
    EXPECT_TRUE(fs::DirectoryExists(temp));
}

// Names beneath a folder: symbolic links that stay inside are followed (a
// folder on the way is named as where it leads), any that leads out (as a folder on the way, as the file itself or as one of
// its companions, dangling or not) is reported with the link.
TEST_F(FileSystemTest, ResolveBeneathHoldsNamesInsideTheFolder)
{
    using TBeneathName = fs::TBeneathName;
    make("program/inside/a.dll");
    make("program/x.dll");
    make("outside/victim.dll");
    const auto link = [&](const char *target, const char *name) {
        ASSERT_EQ(::symlink(target, native(QString::fromLatin1(name)).toLocal8Bit().constData()), 0) << name;
    };
    // "program" is the root and "outside" its neighbour. Inward links come relative, absolute and
    // by way of "alias", a link back to "program" itself, so whether a target is inside can only
    // be told after following every link in it.
    link("inside", "program/in");
    link(native("program/inside").toLocal8Bit().constData(), "program/abs-in");
    link(native("alias/inside").toLocal8Bit().constData(), "program/via-alias");
    link(".", "program/self");
    link("../outside", "program/out");
    link("..", "program/up");
    link("../outside/nothing/deeper", "program/dangling-out");
    link("../outside/victim.dll", "program/file-out.dll");
    link("../outside/staged", "program/x.dll.~new");
    link("loop", "program/loop");
    link("program", "alias");

    // "x.dll" itself is a plain file, but its companion "x.dll.~new" leads out, so the name is
    // refused and the companion is the link reported. "missing\out\x.dll" is inside, because "out"
    // is a link only directly below the root.
    const struct {
        const char *name;
        TBeneathName::TStatus status;
        const char *resolvedOrLink; // Inside: the name; Outside: the link beneath the root
        const char *target = "";
    } cases[] = {
        // Folder links that stay inside give way to where they lead.
        {"in\\a.dll", TBeneathName::Inside, "inside\\a.dll"},
        {"\\IN\\\\A.DLL", TBeneathName::Inside, "inside\\a.dll"},
        {"abs-in\\a.dll", TBeneathName::Inside, "inside\\a.dll"},
        {"via-alias\\new.dll", TBeneathName::Inside, "inside\\new.dll"},
        {"self\\inside\\a.dll", TBeneathName::Inside, "inside\\a.dll"},
        {"self\\in\\a.dll", TBeneathName::Inside, "inside\\a.dll"},
        {"in", TBeneathName::Inside, "in"}, // the last component stays as named
        {"missing\\out\\x.dll", TBeneathName::Inside, "missing\\out\\x.dll"},
        {"out\\evil.dll", TBeneathName::Outside, "out", "outside"},
        {"OUT", TBeneathName::Outside, "out", "outside"},
        {"up\\program\\x.dll", TBeneathName::Outside, "up", ""},
        {"dangling-out\\x.dll", TBeneathName::Outside, "dangling-out", "outside/nothing/deeper"},
        {"file-out.dll", TBeneathName::Outside, "file-out.dll", "outside/victim.dll"},
        {"x.dll", TBeneathName::Outside, "x.dll.~new", "outside/staged"},
        {"loop\\x.dll", TBeneathName::Outside, "loop", nullptr},
    };
    // A folder on the way found only under other spellings is no guess either.
    make("program/Sub/a.dll");
    make("program/SUB/b.dll");
    // "sub" matches neither spelling exactly, so both are returned and none is chosen. With "Sub"
    // the folder is exact, and the file name may still differ in case.
    const TBeneathName ambiguous = fs::ResolveBeneath(native("program"), QStringLiteral("sub\\a.dll"));
    EXPECT_EQ(ambiguous.Status, TBeneathName::Ambiguous);
    EXPECT_EQ(ambiguous.Spellings, QStringList({native("program/SUB"), native("program/Sub")}));
    EXPECT_EQ(fs::ResolveBeneath(native("program"), QStringLiteral("Sub\\A.DLL")).Name, QStringLiteral("Sub\\a.dll"));
    // A staged copy left in the name's own spelling does not make it another file.
    make("program/y.dll");
    make("program/Y.DLL.~new");
    EXPECT_EQ(fs::ResolveBeneath(native("program"), QStringLiteral("Y.DLL")).Name, QStringLiteral("y.dll"));

    // The same table must hold for a native root without a closing separator and for a
    // Windows-form root with one that is itself a link.
    for (const QString &root : {native("program"), win("alias\\")}) {
        // Drops the closing separator where the root has one, since the expected link name below
        // adds its own.
        const QString nativeRoot = fs::NativePath(root).chopped(root.endsWith(QLatin1Char('\\')) ? 1 : 0);
        for (const auto &c : cases) {
            const TBeneathName got = fs::ResolveBeneath(root, QString::fromLatin1(c.name));
            const std::string what = root.toStdString() + " " + c.name;
            ASSERT_EQ(got.Status, c.status) << what;
            if (c.status == TBeneathName::Inside) {
                EXPECT_EQ(got.Name, QString::fromLatin1(c.resolvedOrLink)) << what;
                continue;
            }
            EXPECT_EQ(got.Link, nativeRoot + QLatin1Char('/') + QString::fromLatin1(c.resolvedOrLink)) << what;
            // The target column has three meanings: null expects an empty LinkTarget, an empty
            // text skips the check, and other text is a path below the temporary folder. Relative
            // links are expected as absolute canonical paths, even if nothing exists there.
            if (!c.target) {
                EXPECT_EQ(got.LinkTarget, QString()) << what; // a loop leads nowhere
            } else if (*c.target) {
                EXPECT_EQ(got.LinkTarget, QDir(dir.path()).canonicalPath() + QLatin1Char('/') + QString::fromLatin1(c.target))
                    << what;
            }
        }
    }
}

// Beneath a held folder every change refuses a link on the way, whether the
// link stays inside or leads out, and leaves what it leads to alone; the
// same change through the real folder works. With openat2 and with the walk
// of older kernels.
class HeldFolderTest : public FileSystemTest, public ::testing::WithParamInterface<bool> {
protected:
    // The switch is not part of the fixture object and outlives the test. TearDown also runs after
    // a failed ASSERT, so later tests do not inherit the walk.
    void SetUp() override { posix::SetWalkOnly(GetParam()); }
    void TearDown() override { posix::SetWalkOnly(false); }
};

INSTANTIATE_TEST_SUITE_P(Ways, HeldFolderTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "walk" : "openat2"; });

TEST_P(HeldFolderTest, EveryChangeThroughALinkOnItsWayIsRefused)
{
    const auto link = [&](const QString &target, const char *name) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(native(name)).constData()), 0) << name;
    };
    const char *const names[] = {"a.dll", "b.dll", "c.dll"};
    // The same files exist in both folders, so each name is really there behind either link and a
    // refusal cannot come from a missing file.
    for (const char *folder : {"program/real", "outside"})
        for (const char *name : names)
            make(QString::fromLatin1(folder) + '/' + name, name);
    link(native("outside"), "program/out");
    link(QStringLiteral("real"), "program/in");
    // Has to stay in scope for all the changes below, as the refusal of links applies beneath a
    // folder while it is held.
    const fs::THeldFolder held(win("program"));
    ASSERT_TRUE(held.IsHeld());
    const QDateTime time = QDateTime::currentDateTime().addDays(-1);
    // The order counts, because the changes through the real folder add up. Renaming uses up a.dll
    // and deleting b.dll, so the others work on c.dll. "read-only" takes its write permission, and
    // "attributes" has to give it back from outside/b.dll before "write" can open it.
    const struct {
        const char *what;
        std::function<bool(const QString &folder)> change; // folder: Windows form, closing "\"
    } cases[] = {
        {"rename", [](const QString &f) { return fs::RenameNoReplace(f + "a.dll", f + "a.dll.~del"); }},
        {"delete", [](const QString &f) { return fs::DeleteFile(f + "b.dll"); }},
        {"copy", [&](const QString &f) { return fs::CopyFile(win("outside\\c.dll"), f + "c.dll", false); }},
        {"new folder", [](const QString &f) { return fs::ForceDirectories(f + "made\\deeper"); }},
        {"time", [&](const QString &f) { return fs::SetLastWriteTime(f + "c.dll", time); }},
        {"read-only", [](const QString &f) { return fs::SetReadOnly(f + "c.dll", true); }},
        {"attributes", [&](const QString &f) { return fs::CopyAttributes(win("outside\\b.dll"), f + "c.dll"); }},
        {"write", [](const QString &f) {
             const int fd = fs::OpenFileForWriting(f + "c.dll", true);
             // A failed open must not reach close: closing -1 would replace ELOOP in errno with
             // EBADF.
             return fd >= 0 && ::close(fd) == 0;
         }},
        {"second name", [&](const QString &f) { return LinkFile(native("outside/a.dll"), fs::NativePath(f + "linked.dll")); }},
    };
    ASSERT_EQ(::chmod(QFile::encodeName(native("outside/b.dll")).constData(), 0600), 0); // a mode to give
    const QStringList outsideBefore = QDir(native("outside")).entryList(QDir::Files);
    for (const auto &c : cases) {
        // Both links come before the real folder. "in" leads to "real", so a delete done there
        // first would leave no b.dll to be refused through the link.
        for (const char *via : {"program\\out\\", "program\\in\\"}) {
            // Cleared so that an ELOOP left by the previous attempt cannot pass for this one.
            errno = 0;
            EXPECT_FALSE(c.change(win(via))) << c.what << " " << via;
            EXPECT_EQ(errno, ELOOP) << c.what << " " << via;
        }
        EXPECT_TRUE(c.change(win("program\\real\\"))) << c.what << " " << fs::LastErrorText().toStdString();
    }
    EXPECT_EQ(QDir(native("outside")).entryList(QDir::Files), outsideBefore);
    for (const char *name : names)
        EXPECT_EQ(read(QStringLiteral("outside/") + name), name);
    // The rename that file systems without RENAME_NOREPLACE take, through the open folders.
    {
        make("program/real/e.dll", "e");
        posix::TAtPath from, to;
        ASSERT_TRUE(from.Open(QFile::encodeName(native("program/real/e.dll"))));
        // The target does not exist yet and opening must still succeed, as it is the folder that
        // is opened. Both objects must outlive the rename, which goes through the folders they
        // hold.
        ASSERT_TRUE(to.Open(QFile::encodeName(native("program/real/e.dll.~del"))));
        ASSERT_TRUE(from.Held());
        EXPECT_TRUE(posix::RenameAfterCheck(from.ProcPath(), to.ProcPath())) << fs::LastErrorText().toStdString();
        EXPECT_EQ(read("program/real/e.dll.~del"), "e");
        posix::TAtPath via;
        EXPECT_FALSE(via.Open(QFile::encodeName(native("program/out/b.dll"))));
        EXPECT_EQ(errno, ELOOP);
    }
    // A doubled separator after the held folder is no way out.
    EXPECT_TRUE(fs::ForceDirectories(win("program") + "\\\\real\\twice")) << fs::LastErrorText().toStdString();
    // Outside the held folder, links are followed as before.
    EXPECT_TRUE(fs::RenameNoReplace(win("outside\\a.dll"), win("outside\\moved.dll")));
}

// The way to a folder beneath a descriptor, with openat2 and by the walk
// that older kernels take.
TEST_F(FileSystemTest, AFolderBeneathIsReachedWithNoLinkAndNoClimbOnTheWay)
{
    make("root/sub/deeper/x");
    ASSERT_EQ(::symlink("sub", QFile::encodeName(native("root/alias")).constData()), 0);
    // O_PATH gives a descriptor that serves only as a starting point for lookups, and O_DIRECTORY
    // makes the open fail if the name is no folder.
    const int root = ::open(QFile::encodeName(native("root")).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    // "alias" is refused although it stays inside and is the last component. "sub/../.." goes back
    // to the root and then one step above it, hence EXDEV. An empty name means the root itself,
    // and "." and doubled separators are harmless.
    const struct {
        const char *relative;
        int error; // 0: reached
    } cases[] = {
        {"", 0}, {"sub", 0}, {"sub/deeper", 0}, {"./sub//deeper", 0},
        {"alias", ELOOP}, {"alias/deeper", ELOOP}, {"sub/../..", EXDEV}, {"missing", ENOENT}, {"sub/deeper/x", ENOTDIR},
    };
    for (const bool walk : {false, true})
        for (const auto &c : cases) {
            errno = 0;
            const int fd = posix::OpenFolderBeneath(root, c.relative, walk);
            // Reached counts as 0, otherwise errno is taken straight after the call. Both ways
            // must give the same code, so callers need not know which one ran.
            EXPECT_EQ(fd >= 0 ? 0 : errno, c.error) << c.relative << (walk ? " (walk)" : "");
            if (fd >= 0)
                ::close(fd);
        }
    ::close(root);
}
