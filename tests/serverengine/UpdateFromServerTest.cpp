// The server engine's update runs against the reference server.
#include "ServerEngineFixture.h"

#include "common/Conversions.h"
#include "common/NError.h"
#include "updater/engine/CRCCache.h"
#include "updater/engine/UpdaterTransaction.h"

#include <QFileInfo>
#include <QRegularExpression>

using namespace serverenginetest;

namespace {

// The quotes around the name are part of the match, so a path that merely starts or ends like it
// is left out, and the order of the requests is kept. A matching task without an offset counts as
// 0, since an empty capture converts to 0.
QList<qint64> Offsets(const QStringList &tasks, const QString &fileName)
{
    static const QRegularExpression offset(QStringLiteral("offset = \"(\\d+)\""));
    QList<qint64> offsets;
    for (const QString &task : tasks)
        if (task.contains(QStringLiteral("file_name=\"") + fileName + QLatin1Char('"')))
            offsets << offset.match(task).captured(1).toLongLong();
    return offsets;
}

// A file that does not exist gives an invalid QDateTime, so comparing it with a real time fails
// the check.
QDateTime Mtime(const TTree &tree, const QString &rel)
{
    return QFileInfo(tree.Path(rel)).lastModified();
}

} // namespace

// Checks one whole update from four sides: the folder's content, the file times, the requests the
// server received and what the progress window recorded. The same engine then runs again, to show
// that a folder already in line is left alone.
TEST_F(ServerEngineTest, UpdateBringsTheProgramFolderInLine)
{
    MakeDifferentTrees(*served, *program);
    ShowProgress() = true;
    auto engine = Engine();
    engine->UpdateFiles(engine->GetResourceNames());

    // No mask covers notes.log, so it has to survive the update. Everything else must equal the
    // served tree, which also catches a file that should have been deleted.
    QMap<QString, QByteArray> expected = served->Snapshot();
    expected.insert("notes.log", "outside the masks");
    EXPECT_EQ(program->Snapshot(), expected); // no .~new or .~del left either
    EXPECT_EQ(TUpdaterTransaction::Instance(), nullptr);

    // The server's time at two-second resolution; the unchanged file keeps its own.
    EXPECT_EQ(Mtime(*program, "new.dll"), QDateTime(QDate(2023, 3, 14), QTime(10, 20, 30)));
    EXPECT_EQ(Mtime(*program, "data/big file.bin"), QDateTime(QDate(2023, 3, 14), QTime(10, 20, 32)));
    EXPECT_EQ(Mtime(*program, "empty.dll"), QDateTime(QDate(2023, 3, 14), QTime(10, 20, 32)));
    EXPECT_EQ(Mtime(*program, "same.dll"), FixedTime(50));

    const QStringList getFile = server->Tasks("get_file");
    // The file is fetched in pieces of 100000 bytes, each request starting where the last one
    // ended: 0, 100000, then 200000 for the rest. An empty file still takes one request, at offset
    // 0.
    EXPECT_EQ(Offsets(getFile, "\\data\\big file.bin"), (QList<qint64>{0, 100000, 200000}));
    EXPECT_EQ(Offsets(getFile, "\\empty.dll"), (QList<qint64>{0}));
    // Three requests for the big file and one each for empty.dll, MainController.exe, new.dll and
    // the text file in Справка: 3 + 4 = 7. A request for same.dll or for a deleted file would
    // raise the count.
    EXPECT_EQ(getFile.size(), 7);

    // ASSERT, because the next line takes the first record and there is none if no window was
    // opened. The record outlives its window, so Destroyed can be read from it.
    ASSERT_EQ(ui.ProgressWindows().size(), 1u);
    const TProgressRecord &window = *ui.ProgressWindows()[0];
    EXPECT_EQ(window.Caption, QStringLiteral("Обновление файлов программы"));
    // Steps count files, not requests: five copies and two deletions. That this equals the 7
    // requests above is a coincidence of the test data.
    EXPECT_EQ(window.Max, 7);
    EXPECT_TRUE(window.Shown);
    EXPECT_TRUE(window.Destroyed);
    EXPECT_EQ(window.Statuses, QStringList({"Копируется файл: data/big file.bin", "Копируется файл: empty.dll",
                                            "Копируется файл: MainController.exe", "Копируется файл: new.dll",
                                            "Копируется файл: Справка/Руководство пользователя.txt",
                                            "Удаляется файл: data/obsolete.bin", "Удаляется файл: old.dll"}));
    // The first file's bytes, chunk by chunk, before its step; then the commit without steps.
    const qint64 big = served->Read("data/big file.bin").size();
    // The second number is a running total for the file, not the size of one piece, so its last
    // value is the file's full size.
    QList<std::pair<qsizetype, qint64>> bigFileBytes;
    for (const auto &entry : window.FileBytes)
        if (entry.first == 0)
            bigFileBytes.append(entry);
    EXPECT_EQ(bigFileBytes, (QList<std::pair<qsizetype, qint64>>{{0, 100000}, {0, 200000}, {0, big}}));
    EXPECT_EQ(window.BusyAfter, 7);
    const QString log = LogText();
    EXPECT_TRUE(log.contains("Synchronize...\n"));
    EXPECT_TRUE(log.contains("Changed files: 7\n"));
    // Each deletion is logged as each copy is.
    EXPECT_TRUE(log.contains("Удаляется файл: data/obsolete.bin"));
    EXPECT_TRUE(log.contains("Удаляется файл: old.dll"));

    // In line now: nothing to do, and no window for nothing.
    EXPECT_FALSE(engine->IsUpdateNeeded());
    engine->UpdateFiles(engine->GetResourceNames());
    EXPECT_EQ(ui.ProgressWindows().size(), 1u);
    EXPECT_EQ(program->Snapshot(), expected);
}

TEST_F(ServerEngineTest, CompareDescribesTheLocalFilesInInventoryOrder)
{
    program->Write("b.exe", "123456789", FixedTime());
    program->Write("A.exe", "");
    // Midnight is a case of its own: the TIME attribute is then the bare date, 2023-01-02, while
    // the other files send the time with milliseconds.
    program->Write("data/Файл 1.txt", "x", QDateTime(QDate(2023, 1, 2), QTime(0, 0)));
    program->Write("readme.md", "outside the masks");

    const TXMLRoot answer = Engine()->CompareWithServer({"CLIENT", "EXTRA"});

    const QStringList tasks = server->Tasks("compare_files");
    ASSERT_EQ(tasks.size(), 1);
    const TXMLRoot request = refserver::ParseElement(tasks[0]);
    EXPECT_EQ(request.tagName(), "CLIENTUPDATE");
    QStringList children;
    // Walking the direct children pins their order as well: FILE comes before RESOURCE, and there
    // is no third element.
    for (QDomElement e = request.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        children << e.tagName();
    EXPECT_EQ(children, QStringList({"FILE", "RESOURCE"}));
    QStringList files;
    for (QDomElement f = request.firstChildElement("FILE").firstChildElement(); !f.isNull(); f = f.nextSiblingElement())
        files << QStringList({f.tagName(), f.attribute("NAME"), f.attribute("SIZE"), f.attribute("TIME"),
                              f.attribute("CRC")}).join('|');
    // The request names files relative to the folder, with backslashes and no leading one; the
    // names in the server's answer below do start with one. An empty file has the CRC-32 0, and
    // 3421780262 is the well-known check value of "123456789".
    EXPECT_EQ(files, QStringList({"FILE|A.exe|0|2023-03-14T10:20:30.250|0",
                                  "FILE|b.exe|9|2023-03-14T10:20:30.250|3421780262",
                                  "FILE|data\\Файл 1.txt|1|2023-01-02|2363233923"}));
    QStringList resources;
    for (QDomElement r = request.firstChildElement("RESOURCE").firstChildElement(); !r.isNull(); r = r.nextSiblingElement())
        resources << r.tagName() + '|' + r.attribute("NAME");
    EXPECT_EQ(resources, QStringList({"RESOURCE|CLIENT", "RESOURCE|EXTRA"}));

    // The server has none of them.
    QStringList changes;
    for (const QDomElement &change : TUpdateFromServer::ChangedFiles(answer))
        changes << change.attribute("action") + ' ' + change.attribute("NAME");
    EXPECT_EQ(changes, QStringList({"delete \\A.exe", "delete \\b.exe", "delete \\data\\Файл 1.txt"}));
}

TEST_F(ServerEngineTest, ManyLocalFilesAreDescribedInInventoryOrder)
{
    // More files than one slice of the request's text: the slices join in order.
    QStringList expected;
    for (int i = 0; i < 2500; ++i) {
        // Four digits make the order of the names the order of the numbers; without the padding
        // f10 would sort before f2.
        const QString name = QStringLiteral("data/f%1.bin").arg(i, 4, 10, QLatin1Char('0'));
        program->Write(name, QByteArray::number(i));
        // The size is the number of digits in i: 7 gives "data\f0007.bin|1" and 2499 gives
        // "data\f2499.bin|4".
        expected << QStringLiteral("data\\f%1.bin|%2").arg(i, 4, 10, QLatin1Char('0')).arg(QByteArray::number(i).size());
    }
    Engine()->CompareWithServer({"CLIENT"});
    const QStringList tasks = server->Tasks("compare_files");
    ASSERT_EQ(tasks.size(), 1);
    QStringList files;
    const TXMLRoot request = refserver::ParseElement(tasks[0]);
    for (QDomElement f = request.firstChildElement("FILE").firstChildElement(); !f.isNull(); f = f.nextSiblingElement())
        files << f.attribute("NAME") + '|' + f.attribute("SIZE");
    EXPECT_EQ(files, expected);
}

TEST_F(ServerEngineTest, MissingProgramFolderIsRefusedBeforeAnyRequest)
{
    const QString missing = program->Path("missing");
    // The engine is built inside the lambda, so the error may come from its constructor or from
    // UpdateFiles. The text names the folder with a slash added and ends in a space; both are
    // compared.
    EXPECT_EQ(messageOf<ENError>([&] { Engine(missing)->UpdateFiles({"CLIENT"}); }), "Указанный путь: " + missing + "/ не доступен. ");
    EXPECT_TRUE(server->Tasks("compare_files").isEmpty());
    EXPECT_TRUE(LogText().contains("ENError: Указанный путь: " + missing));
}

TEST_F(ServerEngineTest, StagedCopyWithTheServersChecksumIsNotFetchedAgain)
{
    served->Write("new.dll", Pattern(150000), FixedTime(1));
    served->Write("MainController.exe", "version 2");
    program->Write("MainController.exe", "version 1");
    // The bytes are those served but the time differs, FixedTime(7) against FixedTime(1), so reuse
    // has to rest on the content. At 150000 bytes a download would take two requests; the check
    // below expects none.
    program->Write("new.dll.~new", Pattern(150000), FixedTime(7));       // left by a rolled-back run
    program->Write("MainController.exe.~new", "version 1½");              // stale: fetched again
    served->Write("servintf.dll", "library v2");

    auto engine = Engine();
    engine->UpdateFiles({"CLIENT"});

    // The whole folder is compared, so a staged copy still lying under its .~new name would fail
    // here too.
    EXPECT_EQ(program->Snapshot(), (QMap<QString, QByteArray>{{"MainController.exe", "version 2"},
                                                             {"new.dll", Pattern(150000)},
                                                             {"_SERVINTF.DLL", "library v2"}}));
    const QStringList getFile = server->Tasks("get_file");
    EXPECT_TRUE(Offsets(getFile, "\\new.dll").isEmpty());
    EXPECT_EQ(Offsets(getFile, "\\MainController.exe"), (QList<qint64>{0}));
    // The library is asked for under its own name and stored under another.
    EXPECT_EQ(Offsets(getFile, "\\servintf.dll"), (QList<qint64>{0}));
    EXPECT_TRUE(ui.ProgressWindows().empty()); // ShowProgress is off
}

TEST_F(ServerEngineTest, StagedCopyCheckedInARolledBackRunIsKeptInTheCache)
{
    served->Write("new.dll", Pattern(150000), FixedTime(1));
    served->Write("zz.dll", "fails");
    program->Write("new.dll.~new", Pattern(150000), FixedTime(7)); // left by a rolled-back run
    auto engine = Engine();
    {
        // Failing the write of zz.dll's staged copy ends the run late: files are taken in name
        // order, so new.dll.~new has been checked by then.
        TFaultScope fault([](platform::FileOp op, const QString &path) {
            return op == platform::FileOp::Write && path.endsWith(QStringLiteral("zz.dll.~new"));
        });
        EXPECT_ANY_THROW(engine->UpdateFiles({"CLIENT"}));
    }
    EXPECT_TRUE(Offsets(server->Tasks("get_file"), "\\new.dll").isEmpty());
    engine->AfterUpdate(); // the end of the run writes the cache
    // The next run finds the staged copy's CRC32 there (without the margin a
    // file written just now would be read again).
    TCRC32Cache next(program->Path(), 0);
    EXPECT_EQ(next.FileCRC32("new.dll.~new"), FileCRC32(program->Path("new.dll.~new")));
    // Equal checksums alone could also come from reading the file again; the count of 1 shows that
    // the stored entry was used.
    EXPECT_EQ(next.Trusted(), 1);
}

TEST_F(ServerEngineTest, ChangesWithoutCopiesDownloadNothing)
{
    program->Write("old.dll", "obsolete");
    program->Write("data/gone.bin", "obsolete too");
    program->Write("keep.dll", "kept");
    served->Write("keep.dll", "kept");
    // keep.dll is the same on both sides, so the comparison gives no reason to list it. This puts
    // it into the server's answer with an action the engine does not know.
    OrderAlso("refresh", "\\keep.dll");
    ShowProgress() = true;
    Engine()->UpdateFiles({"CLIENT"});

    EXPECT_EQ(program->Snapshot(), (QMap<QString, QByteArray>{{"keep.dll", "kept"}}));
    EXPECT_TRUE(server->Tasks("get_file").isEmpty());
    ASSERT_EQ(ui.ProgressWindows().size(), 1u);
    const TProgressRecord &window = *ui.ProgressWindows()[0];
    // Two deletions and the unknown action: 2 + 1 = 3. Position has to reach the same number, or
    // the bar would stop short of its end.
    EXPECT_EQ(window.Max, 3);
    // The unknown action changes nothing but still advances the bar, with the last text.
    EXPECT_EQ(window.Statuses, QStringList({"Удаляется файл: data/gone.bin", "Удаляется файл: old.dll",
                                            "Удаляется файл: old.dll"}));
    EXPECT_EQ(window.Position, 3);
}

TEST_F(ServerEngineTest, LastAnswerWithoutFileElementEndsTheDownload)
{
    served->Write("empty.dll", "", FixedTime(2));
    program->Write("empty.dll", "not empty yet");
    // Without its FILE element the answer carries no data. The engine has to take that as the end
    // of the file, not as an error, and still put an empty file in place of the old one.
    server->EditAnswers("get_file", [](QDomElement &answer, const refserver::TRefRequest &) {
        answer.removeChild(answer.firstChildElement("FILE"));
    });
    Engine()->UpdateFiles({"CLIENT"});
    EXPECT_EQ(program->Snapshot(), (QMap<QString, QByteArray>{{"empty.dll", ""}}));
    // The server's time is set even though no piece of data arrived.
    EXPECT_EQ(Mtime(*program, "empty.dll"), QDateTime(QDate(2023, 3, 14), QTime(10, 20, 32)));
}

TEST_F(ServerEngineTest, OldFileThatCannotBeRemovedLeavesTheUpdateDone)
{
    TUpdaterTransaction::SetProgramFolder(program->Path());
    // The program folder is static state and would stay set for later tests in the process; the
    // destructor clears it even when an assertion leaves the test early.
    struct TResetFolder {
        ~TResetFolder() { TUpdaterTransaction::SetProgramFolder(QString()); }
    } resetFolder;
    MakeDifferentTrees(*served, *program);
    QMap<QString, QByteArray> expected = served->Snapshot();
    expected.insert("notes.log", "outside the masks");
    {
        // The exchange leaves the old file under the staged copy's name.
        TFaultScope fault([](platform::FileOp op, const QString &path) {
            return op == platform::FileOp::Delete && path.endsWith(QStringLiteral("MainController.exe.~new"));
        });
        // The old file is deleted after the new one has taken its place, so a failure at that
        // point must not turn a finished update into an error.
        EXPECT_NO_THROW(Engine()->UpdateFiles({"CLIENT"}));
    }
    QMap<QString, QByteArray> withLeftover = expected;
    // What lies under the .~new name here is the replaced program, "version 1", and not a
    // downloaded copy.
    withLeftover.insert("MainController.exe.~new", "version 1");
    EXPECT_EQ(program->Snapshot(), withLeftover);

    auto engine = Engine();
    EXPECT_FALSE(engine->IsUpdateNeeded());
    // The leftover is no change to the server's comparison, yet a run with the fault lifted still
    // clears it away.
    engine->UpdateFiles({"CLIENT"});
    EXPECT_EQ(program->Snapshot(), expected);
}

TEST_F(ServerEngineTest, LeftoversOfEarlierRunsNeverWedgeLaterOnes)
{
    // data\*.* would list every companion in the folder.
    served->Write("data/a.bin", Pattern(150000, 1), FixedTime(1));
    served->Write("data/b.bin", "new b", FixedTime(1));
    program->Write("data/a.bin", "old a");
    program->Write("data/a.bin.~new", Pattern(150000, 1));  // the server's CRC32: used again
    program->Write("data/b.bin", "old b");
    program->Write("data/b.bin.~del", "older b");
    program->Write("data/c.bin.~del", "an old file of a file that is gone");
    program->Write("data/gone.bin", "retired");
    program->Write("data/gone.bin.~new", "stale copy");
    QMap<QString, QByteArray> updated = served->Snapshot();
    // No change names c.bin, so its .~del file stays. b.bin.~del and gone.bin.~new belong to files
    // that do change, so they must go and are not added here.
    updated.insert("data/c.bin.~del", "an old file of a file that is gone"); // of no changed file

    // The first run has work to do; the second must find none and leave the same tree, so one
    // expected snapshot serves both.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        auto engine = Engine();
        EXPECT_EQ(engine->IsUpdateNeeded(), run == 1);
        EXPECT_NO_THROW(engine->UpdateFiles({"CLIENT"}));
        EXPECT_EQ(program->Snapshot(), updated);
    }
    // These are the requests of both runs together: a single one for b.bin means that the second
    // run downloaded nothing.
    const QStringList getFile = server->Tasks("get_file");
    EXPECT_TRUE(Offsets(getFile, "\\data\\a.bin").isEmpty());
    EXPECT_EQ(Offsets(getFile, "\\data\\b.bin"), (QList<qint64>{0}));
    // The server orders the deletion of names it does not hold, so a companion file listed in the
    // request would come back as a change in each run.
    for (const QString &task : server->Tasks("compare_files"))
        EXPECT_FALSE(task.contains(QStringLiteral(".~"))) << task.toStdString();
}

TEST_F(ServerEngineTest, ReplacedFileKeepsItsModeAndNewFileTakesTheDefault)
{
    served->Write("MainController.exe", "version 2");
    served->Write("new.dll", "added");
    program->Write("MainController.exe", "version 1");
    program->SetMode("MainController.exe", 0755);
    // The default mode depends on the process's umask, so it is measured on this file instead of
    // being written down as a number. The file has to outlast the update, since its mode is read
    // afterwards.
    program->Write("probe", "a file made as every new file is");
    Engine()->UpdateFiles({"CLIENT"});
    EXPECT_EQ(program->Read("MainController.exe"), "version 2");
    // The new content arrives in a separate staged file, so the old mode has to be carried over;
    // without it the program would lose its executable bits.
    EXPECT_EQ(program->Mode("MainController.exe"), 0755);
    EXPECT_EQ(program->Mode("new.dll"), program->Mode("probe"));
}
