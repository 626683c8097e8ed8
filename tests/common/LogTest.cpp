/*
 * Exercises the log, its folder set-up, the password digest and the helpers that turn a stream
 * into text or a file, all against real files. The LogTest fixture resets the shared variables,
 * makes the log folder and deletes the log file, so a test can compare the entire file it wrote.
 * The suffix in Vars() selects the log file, which is why tests that set it clean up their own
 * file. Tests of the standard error output swap the process's descriptor for a temporary file and
 * read that back.
 */
#include "common/Log.h"
#include "common/VarsInit.h"
#include "common/NError.h"
#include "support/ErrorText.h"
#include "support/LogLines.h"
#include "support/LogText.h"
#include "support/TestPrint.h"
#include "support/ErrorText.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstdio>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty array as an empty file, so a missing log
    // shows up as a failed comparison in the caller.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log path depends on the suffix held in the shared variables, so these are reset
        // before the file at that path is removed.
        ResetVars();
        InitLog();
        QFile::remove(LogFilePath());
    }
    void TearDown() override { ResetVars(); }
};

// Restores an environment variable when the scope ends.
class TEnvGuard {
public:
    // Only the pointer is kept, so the name must outlive the guard; string literals do. FSet is
    // stored beside the value because qgetenv() returns an empty array both for an unset variable
    // and for an empty one.
    explicit TEnvGuard(const char *name) : FName(name), FSet(qEnvironmentVariableIsSet(name)), FValue(qgetenv(name)) {}
    ~TEnvGuard()
    {
        if (FSet)
            qputenv(FName, FValue);
        else
            qunsetenv(FName);
    }

private:
    const char *FName;
    bool FSet;
    QByteArray FValue;
};

} // namespace

TEST_F(LogTest, FolderIsBelowTheUserDataFolderAndPrivate)
{
    // The expected path is built from XDG_DATA_HOME, so this test needs the variable set to an
    // absolute path.
    const QString expected = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/ClientUpdater/ClientLog/");
    EXPECT_EQ(LogFolder(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    // In Qt's permission flags the two low hex digits are the rights of the group and of others;
    // nothing may be left after the mask.
    EXPECT_EQ(QFileInfo(expected).permissions() & 0x0077, QFileDevice::Permissions());
    EXPECT_EQ(LogFilePath(), expected + QStringLiteral("TarvoBoot.log"));
}

TEST_F(LogTest, FileNameFollowsTheSuffix)
{
    // An empty suffix adds no underscore, any other is joined with one. Slashes and backslashes
    // each become an underscore while dots stay, so "../etc/y" ends up as ".._etc_y" within one
    // file name.
    struct Case {
        const char *suffix;
        const char *name;
    } cases[] = {
        {"", "TarvoBoot.log"},
        {"abc", "TarvoBoot_abc.log"},
        // Separators in a prefix must not lead out of the log folder.
        {"..\\..\\x", "TarvoBoot_.._.._x.log"},
        {"../etc/y", "TarvoBoot_.._etc_y.log"},
    };
    for (const Case &c : cases) {
        Vars().LogSuffix = QString::fromLatin1(c.suffix);
        EXPECT_EQ(LogFileName(), QString::fromLatin1(c.name)) << c.suffix;
    }
}

TEST_F(LogTest, LinesAreStampedAppendedAndWrittenAsGiven)
{
    Log(QStringLiteral("Начало обновления"));
    Log(QStringLiteral("first\nsecond"));
    // LogError() puts the class name and a colon before the message; the other two calls write the
    // text alone.
    LogError(EConvertError(QStringLiteral("'x' is not a valid integer value")));
    LogDiagnostic(QStringLiteral("Staged copy used again: a.dll"));

    // Each line ends with a bare line feed; a line feed inside a message stays,
    // the line after it indented.
    const QString text = LogText();
    EXPECT_FALSE(text.contains(QLatin1Char('\r'))) << text.toStdString();
    const QString stamp = QStringLiteral("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d ");
    // One arg() call fills all four "%1" places with the stamp pattern. Without the multiline
    // option "^" matches only at the start of the text, so a stray line ahead of the first entry
    // fails the match.
    const QRegularExpression whole(QStringLiteral("^%1Начало обновления\n%1first\n  second\n"
                                                  "%1EConvertError: 'x' is not a valid integer value\n"
                                                  "%1Staged copy used again: a.dll\n$")
                                       .arg(stamp));
    EXPECT_TRUE(whole.match(text).hasMatch()) << text.toStdString();
    EXPECT_EQ(QFileInfo(LogFilePath()).permissions() & 0x0077, QFileDevice::Permissions());
}

// The raised error keeps its own class and fields; the line takes the form asked for.
TEST_F(LogTest, LogAndRaiseWritesTheLineThenRaisesTheErrorAsGiven)
{
    // With no second argument the line carries the class name before the message; MessageAlone
    // leaves it out. The code 7 shows that the error arrives as an ENError with its own fields.
    const auto classAndMessage = raisedBy<ENError>([] { LogAndRaise(ENError(QStringLiteral("нет файла"), 7)); });
    ASSERT_TRUE(classAndMessage);
    EXPECT_EQ(classAndMessage->Code(), 7);
    EXPECT_EQ(messageOf<ENError>([] { LogAndRaise(ENError(QStringLiteral("отказ"), -1), TRaiseLog::MessageAlone); }),
              QStringLiteral("отказ"));

    const QStringList lines = LogText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The check is fatal because the list is indexed next.
    ASSERT_EQ(lines.size(), 2) << LogText().toStdString();
    // After the stamp "dd.mm.yyyy hh:mm:ss ".
    EXPECT_EQ(lines[0].mid(20), QStringLiteral("ENError: нет файла"));
    EXPECT_EQ(lines[1].mid(20), QStringLiteral("отказ"));
}

TEST_F(LogTest, BreaksOfWindowTextsBecomeIndentedLines)
{
    // The update-failure report breaks with LF CR, the connection errors with CR CR.
    struct Case {
        const char *message;
        // The text expected after the stamp, less the final line feed added in the check. "\r\n"
        // is one break, but "\n\r" and "\r\r" are two, and the empty line between them gets no
        // indent. "end\r" therefore leaves two line feeds at the end of the file.
        const char *written;
    } cases[] = {
        {"a\r\nb", "a\n  b"},
        {"a\rb", "a\n  b"},
        {"Ошибка. \n\rТекст ошибки: x", "Ошибка. \n\n  Текст ошибки: x"},
        {"Нет соединения.\r\rFailed", "Нет соединения.\n\n  Failed"},
        {"end\r", "end\n"},
        // A server's text cannot forge a line of ours.
        {"Сбой\n10.01.2027 10:00:00 Connection close: ok", "Сбой\n  10.01.2027 10:00:00 Connection close: ok"},
    };
    for (const Case &c : cases) {
        // Starting each case with no file makes mid(20) cut off the stamp of the sole entry.
        QFile::remove(LogFilePath());
        Log(QString::fromUtf8(c.message));
        const QString text = QString::fromUtf8(readAll(LogFilePath()));
        EXPECT_EQ(text.mid(20), QString::fromUtf8(c.written) + QLatin1Char('\n')) << c.message;
        // The reader must also see a single entry: the indent keeps a date at the start of a
        // continuation line from being taken for a new stamp.
        EXPECT_EQ(SplitLogLines(text).size(), 1) << c.message;
    }
}

TEST_F(LogTest, EachPrefixHasItsOwnFile)
{
    Vars().LogSuffix = QStringLiteral("abc");
    Log(QStringLiteral("x"));
    EXPECT_TRUE(QFileInfo::exists(LogFolder() + QStringLiteral("TarvoBoot_abc.log")));
    EXPECT_FALSE(QFileInfo::exists(LogFolder() + QStringLiteral("TarvoBoot.log")));
    // SetUp() removes only the file of the suffix in force at that time, so this one is removed
    // here.
    QFile::remove(LogFolder() + QStringLiteral("TarvoBoot_abc.log"));
}

// Standard error into a file for the scope's life.
class TStandardErrorCapture {
public:
    TStandardErrorCapture()
    {
        // Text still buffered belongs to the old target; without this flush it would land in the
        // capture file.
        std::fflush(stderr);
        // A second descriptor for the original standard error, which restore() puts back and
        // closes.
        FSaved = ::dup(STDERR_FILENO);
        // Opening creates the temporary file, so handle() is valid for the dup2() that follows.
        FFile.open();
        ::dup2(FFile.handle(), STDERR_FILENO);
    }
    ~TStandardErrorCapture() { restore(); }
    // Ends the capture before reading, so output written after this call goes to the original
    // standard error.
    QByteArray Text()
    {
        restore();
        return readAll(FFile.fileName());
    }

private:
    // Runs from Text() and again from the destructor. The -1 left in FSaved makes the second run
    // do nothing, so a descriptor number that may since have been reused is not closed.
    void restore()
    {
        if (FSaved < 0)
            return;
        // Pushes buffered text into the capture file while the descriptor still points there.
        std::fflush(stderr);
        ::dup2(FSaved, STDERR_FILENO);
        ::close(FSaved);
        FSaved = -1;
    }
    QTemporaryFile FFile;
    int FSaved = -1;
};

TEST_F(LogTest, AnUnwritableLogFileIsSaidOnceOnStandardErrorAndTheCallerGoesOn)
{
    // A folder where the file should be: the open fails even for root.
    Vars().LogSuffix = QStringLiteral("blocked");
    ASSERT_TRUE(QDir().mkpath(LogFilePath()));
    TStandardErrorCapture capture;
    EXPECT_NO_THROW(Log(QStringLiteral("lost")));
    EXPECT_NO_THROW(Log(QStringLiteral("lost too")));
    // Two lines were lost but one notice is expected, so the second failure must stay silent.
    EXPECT_EQ(capture.Text(), "updater: the log " + LogFilePath().toUtf8() + " cannot be written (Is a directory); its lines are lost.\n");
    EXPECT_TRUE(QFileInfo(LogFilePath()).isDir());
    // SetUp() could not clear this away later, since QFile::remove() does not delete folders.
    QDir(LogFilePath()).removeRecursively();
}

TEST_F(LogTest, LinesForTheJournalCarryTheirPriorityAndNoStamp)
{
    TStandardErrorCapture capture;
    // In this form the copy starts every physical line with a syslog severity in angle brackets,
    // continuation lines included: 6 for Log(), 7 for a diagnostic, 3 for an error and 4 for a
    // warning.
    CopyLogToStandardError(true, true);
    Log(QStringLiteral("two\r\nlines"));
    LogDiagnostic(QStringLiteral("diagnosis"));
    LogError(ENError(QStringLiteral("broken"), -1));
    LogAt(TLogPriority::Warning, QStringLiteral("careful"));
    // Switched off before the capture ends, so that later log calls do not keep copying to
    // standard error.
    CopyLogToStandardError(false);
    EXPECT_EQ(capture.Text(), "<6>two\n<6>  lines\n<7>diagnosis\n<3>ENError: broken\n<4>careful\n");
    // The file keeps its stamps.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d two\n  lines\n"))
                    .match(QString::fromUtf8(readAll(LogFilePath())))
                    .hasMatch());
}

TEST(InitLog, RaisesWhenTheFolderCannotBeMade)
{
    TEnvGuard xdg("XDG_DATA_HOME");
    TEnvGuard home("HOME");
    QTemporaryDir dir;
    // A regular file stands where the data folder should be, so no folder can be made below it,
    // whatever rights the user has.
    const QString blocker = dir.filePath(QStringLiteral("file"));
    QFile(blocker).open(QIODevice::WriteOnly);
    qputenv("XDG_DATA_HOME", blocker.toUtf8());
    EXPECT_THROW(InitLog(), EInOutError);

    // With a relative XDG_DATA_HOME and no HOME there is no base folder left to use, which raises
    // a different error class from a failed creation.
    qputenv("XDG_DATA_HOME", "relative/data");
    qunsetenv("HOME");
    EXPECT_THROW(InitLog(), EOSError);

    // A relative XDG_DATA_HOME is ignored in favour of HOME.
    qputenv("HOME", dir.path().toUtf8());
    InitLog();
    EXPECT_EQ(LogFolder(), dir.path() + QStringLiteral("/.local/share/ClientUpdater/ClientLog/"));
}

TEST(PasswordDigest, IsMD5OfTheAnsiBytes)
{
    // The digest is written as uppercase hex after a fixed prefix. The Cyrillic case below depends
    // on the code page, since the same word has other bytes in UTF-8.
    EXPECT_EQ(PasswordDigest(QStringLiteral("secret")), QStringLiteral("ver3:5EBE2294ECD0E0F08EAB7690D2A6EE69"));
    EXPECT_EQ(PasswordDigest(QStringLiteral("Пароль")), QStringLiteral("ver3:08F8E03BD59A7C67DC44028B3E073D5E"));
    EXPECT_EQ(PasswordDigest(QString()), QStringLiteral("ver3:D41D8CD98F00B204E9800998ECF8427E"));
    // Characters outside the code page are digested after the conversion.
    EXPECT_EQ(PasswordDigest(QStringLiteral("a中")), PasswordDigest(QStringLiteral("a?")));
}

TEST(StreamText, ByteOrderMarkDecidesElseTheGivenEncoding)
{
    // The three rows with a mark pass an encoding that disagrees with it, so they pass only if the
    // mark wins. The bytes FF FE 14 04 30 04 are little-endian U+0414 and U+0430, "Да".
    struct Case {
        QByteArray bytes;
        TTextEncoding encoding;
        QString text;
    } cases[] = {
        {QByteArray("\xEF\xBB\xBF") + QStringLiteral("Да").toUtf8(), TTextEncoding::Ansi, QStringLiteral("Да")},
        {QByteArray("\xFF\xFE\x14\x04\x30\x04", 6), TTextEncoding::Ansi, QStringLiteral("Да")},
        {QByteArray("\xFE\xFF\x04\x14\x04\x30", 6), TTextEncoding::UTF8, QStringLiteral("Да")},
        {QByteArray("\xC4\xE0"), TTextEncoding::Ansi, QStringLiteral("Да")},
        {QStringLiteral("Да").toUtf8(), TTextEncoding::UTF8, QStringLiteral("Да")},
        {QByteArray(), TTextEncoding::Ansi, QString()},
    };
    // The reference is not const because QBuffer takes a pointer to a modifiable array.
    for (Case &c : cases) {
        QBuffer buffer(&c.bytes);
        buffer.open(QIODevice::ReadOnly);
        buffer.seek(buffer.size()); // read from the start whatever the position
        EXPECT_EQ(ReadStreamText(&buffer, c.encoding), c.text) << c.bytes.toHex().toStdString();
    }
    // A null stream reads as empty text instead of raising.
    EXPECT_EQ(ReadStreamText(nullptr), QString());
}

TEST(StreamText, SaveStreamToFileCopiesTheWholeStreamAndReplaces)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("doc.xml"));
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(5000, 'x'));
    old.close();

    // Three bytes over 2 MiB, so a copy made in round blocks must also write a short last one.
    QByteArray content(2 * 1024 * 1024 + 3, 'a');
    // Together with the seek to 100, the different first byte exposes a copy that starts at the
    // current position.
    content[0] = 'b';
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(100);
    SaveStreamToFile(&buffer, target);
    EXPECT_EQ(readAll(target), content);

    // A folder cannot be opened for writing. Only the start of the message is compared because the
    // rest is left open here.
    const QString message = messageOf<EFCreateError>([&] { SaveStreamToFile(&buffer, dir.path()); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(dir.path()))) << message.toStdString();
}
