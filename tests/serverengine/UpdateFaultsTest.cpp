// Every way a server update can go wrong ends in a rollback that leaves the
// installed files byte for byte as they were.
#include "ServerEngineFixture.h"

#include "common/NError.h"
#include "updater/engine/UpdaterTransaction.h"

#include <QDir>

using namespace serverenginetest;
using refserver::TRefFault;
using refserver::TRefFaultKind;
using refserver::TRefRequest;

namespace {

// viewer.dll, an installed file that the server replaces, travels in four
// chunks after five other files (seven get_file requests) and after
// MainController.exe has been staged and its old copy moved aside.
void MakeFaultTrees(const TTree &served, const TTree &program)
{
    MakeDifferentTrees(served, program);
    served.Write("viewer.dll", Pattern(350000, 3));
    program.Write("viewer.dll", "old viewer");
}

bool IsViewerChunk(const TRefRequest &request, const char *offset)
{
    return request.Attr("file_name") == QLatin1String("\\viewer.dll") && request.Attr("offset") == QLatin1String(offset);
}

// Edits the answer to viewer.dll's chunk at offset.
std::function<void(TRefServer &)> EditViewerChunk(const char *offset, std::function<void(QDomElement &)> edit)
{
    return [offset, edit](TRefServer &server) {
        server.EditAnswers("get_file", [offset, edit](QDomElement &answer, const TRefRequest &request) {
            if (IsViewerChunk(request, offset))
                edit(answer);
        });
    };
}

std::function<void(TRefServer &)> Fault(TRefFaultKind kind, int nth, const QString &text = QString())
{
    return [=](TRefServer &server) {
        TRefFault fault;
        fault.Kind = kind;
        fault.Method = "job_process";
        fault.Action = "get_file";
        fault.Nth = nth;
        fault.Text = text;
        server.http.Faults().Add(fault);
    };
}

} // namespace

TEST_F(ServerEngineTest, FaultsRollBackWithTheInstalledFilesUnchanged)
{
    struct Case {
        const char *name;
        std::function<void(TRefServer &)> arm;
        QString className;
        QString message; // contained in the error's message
    };
    const Case cases[] = {
        {"chunk longer than part_size",
         EditViewerChunk("100000", [](QDomElement &a) { a.setAttribute("part_size", "99999"); }),
         "EAssertionFailed", "Assertion failure"},
        {"finished missing", EditViewerChunk("100000", [](QDomElement &a) { a.removeAttribute("finished"); }),
         "EConvertError", "'' is not a valid boolean value"},
        {"finished not Boolean", EditViewerChunk("0", [](QDomElement &a) { a.setAttribute("finished", "yes"); }),
         "EConvertError", "'yes' is not a valid boolean value"},
        {"time unreadable", EditViewerChunk("300000", [](QDomElement &a) { a.setAttribute("time", "yesterday"); }),
         "EConvertError", "Can not convert string to TDateTime: yesterday"},
        {"no FILE element before the end",
         EditViewerChunk("200000", [](QDomElement &a) { a.removeChild(a.firstChildElement("FILE")); }),
         "ENError", "Сервер не передал данные файла: viewer.dll"},
        {"empty chunk before the end",
         EditViewerChunk("300000", [](QDomElement &a) {
             a.firstChildElement("FILE").removeChild(a.firstChildElement("FILE").firstChild());
             a.setAttribute("finished", "0");
         }),
         "ENError", "Сервер не передал данные файла: viewer.dll"},
        {"chunk that is no base64",
         EditViewerChunk("0", [](QDomElement &a) {
             a.firstChildElement("FILE").firstChild().setNodeValue("@@not base64@@");
             a.setAttribute("part_size", "9");
         }),
         "EConvertError", "base64"},
        {"error document in the middle", Fault(TRefFaultKind::ErrorDocument, 8, "Сбой чтения файла"), "ENError",
         "Сбой чтения файла"},
        {"connection lost after the third chunk", Fault(TRefFaultKind::Reset, 10), "ENError", "transfer closed"},
        {"corrupt gzipv2 answer", Fault(TRefFaultKind::CorruptGzip, 9), "ENError", "data error"},
        {"CRC32 of the download differs from the server's",
         [](TRefServer &server) {
             server.EditAnswers("compare_files", [](QDomElement &answer, const TRefRequest &) {
                 for (QDomElement f = answer.firstChildElement("FILE"); !f.isNull(); f = f.nextSiblingElement("FILE"))
                     if (f.attribute("NAME") == QLatin1String("\\viewer.dll"))
                         f.setAttribute("CRC", "12345");
             });
         },
         "ENError", "Контрольная сумма полученного файла не совпадает с серверной: viewer.dll"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StartServer();
        program = std::make_unique<TTree>();
        MakeFaultTrees(*served, *program);
        const auto before = program->Snapshot();
        c.arm(*server);
        const QString error = errorOf([&] { Engine()->UpdateFiles({"CLIENT"}); });
        EXPECT_TRUE(error.startsWith(c.className + ": ")) << error.toStdString();
        EXPECT_TRUE(error.contains(c.message)) << error.toStdString();
        EXPECT_EQ(Installed(*program), before);
        EXPECT_EQ(TUpdaterTransaction::Instance(), nullptr);
        // The files before viewer.dll were all fetched: the fault hit the download itself.
        EXPECT_GE(server->Tasks("get_file").size(), 7);
    }
}

TEST_F(ServerEngineTest, NamesOutsideTheProgramFolderAreRefused)
{
    // The program folder sits one level down, so "..\" would reach a real folder.
    const QString exePath = program->Path("prog");
    QDir().mkpath(exePath);
    served->Write("MainController.exe", "version 2");
    program->Write("prog/MainController.exe", "version 1");
    program->Write("victim.txt", "must stay");
    served->Write("evil.txt", "must not arrive");
    // (A name that begins with "\\" loses one "\" like every doubled
    // separator and so stays inside the folder.)
    const QStringList hostile = {"..\\evil.txt", "\\..\\evil.txt", "data\\..\\..\\evil.txt", "C:\\evil.txt",
                                 "c:evil.txt",   "..\\victim.txt", "/../victim.txt", "data/ ..\\..\\victim.txt"};
    const auto before = Installed(*program);
    for (const QString &name : hostile) {
        for (const char *action : {"copy", "delete"}) {
            SCOPED_TRACE(name.toStdString() + " " + action);
            OrderAlso(action, name); // after the legitimate copy of MainController.exe
            EXPECT_EQ(messageOf<ENError>([&] { Engine(exePath)->UpdateFiles({"CLIENT"}); }),
                      QStringLiteral("Имя файла указывает за пределы папки программы: ") + platform::FileSystem::DisplayPath(name));
            EXPECT_EQ(Installed(*program), before);
            EXPECT_FALSE(program->Exists("evil.txt"));
            EXPECT_FALSE(QFileInfo::exists(QDir::tempPath() + "/evil.txt"));
            EXPECT_EQ(program->Read("victim.txt"), "must stay");
        }
    }
    EXPECT_TRUE(LogText().contains("ENError: Имя файла указывает за пределы папки программы: ../evil.txt"));
}

TEST_F(ServerEngineTest, OrderToCopyOrDeleteACompanionIsRefused)
{
    served->Write("MainController.exe", "version 2");
    program->Write("MainController.exe", "version 1");
    program->Write("x.dll.~del", "an old file");
    const auto before = program->Snapshot();
    for (const QString &name : {QStringLiteral("\\x.dll.~del"), QStringLiteral("\\MainController.exe.~NEW")}) {
        for (const char *action : {"copy", "delete"}) {
            SCOPED_TRACE(name.toStdString() + " " + action);
            OrderAlso(action, name);
            EXPECT_EQ(messageOf<ENError>([&] { Engine()->UpdateFiles({"CLIENT"}); }),
                      QStringLiteral("Имя файла зарезервировано программой обновления: ") + name.mid(1));
            EXPECT_EQ(program->Snapshot(), before);
        }
    }
}

TEST_F(ServerEngineTest, FileThatBecomesAFolderComesBackOnARollback)
{
    // The new client has a folder where the old one had a file of that name:
    // the server orders the file deleted and a file below the folder copied.
    // A later download fails, so everything must be as before.
    served->Write("MainController.exe", "version 2");
    served->Write("help/a.htm", "help page");
    program->Write("MainController.exe", "version 1");
    program->Write("help", "old help file");
    const auto before = Installed(*program);
    OrderAlso({{"delete", "\\help"}, {"copy", "\\help\\a.htm"}, {"copy", "\\missing.dll"}});
    EXPECT_TRUE(errorOf([&] { Engine()->UpdateFiles({"CLIENT"}); }).contains("Файл не найден: \\missing.dll"));
    EXPECT_EQ(Installed(*program), before);
    EXPECT_EQ(program->Read("help"), "old help file");
    EXPECT_EQ(TUpdaterTransaction::Instance(), nullptr);
}

TEST_F(ServerEngineTest, FoldersThatBecomeFilesAndFilesThatBecomeFolders)
{
    // In the order the server gives: the copies first, then the deletions.
    // Each direction is committed, and rolled back whole when a later
    // download fails.
    using TOrder = QList<std::pair<QString, QString>>;
    struct Case {
        const char *name;
        std::function<void(TTree &)> old, served;
        TOrder order;
        QMap<QString, QByteArray> updated;
    };
    const Case cases[] = {
        {"a folder that becomes a file", [](TTree &t) { t.Write("help/a.htm", "old page"); },
         [](TTree &t) { t.Write("help", "help file"); }, TOrder{{"copy", "\\help"}, {"delete", "\\help\\a.htm"}},
         {{"help", "help file"}}},
        {"a file that becomes a folder", [](TTree &t) { t.Write("help", "old help file"); },
         [](TTree &t) { t.Write("help/deep/a.htm", "help page"); },
         TOrder{{"copy", "\\help\\deep\\a.htm"}, {"delete", "\\help"}}, {{"help/deep/a.htm", "help page"}}},
    };
    for (const Case &c : cases) {
        for (const bool failing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (failing ? ", rolled back" : ", committed"));
            program = std::make_unique<TTree>();
            StartServer();
            served->Write("MainController.exe", "version 2");
            program->Write("MainController.exe", "version 1");
            c.served(*served);
            c.old(*program);
            const auto before = program->Snapshot();
            TOrder order = c.order;
            if (failing)
                order.append(std::pair<QString, QString>("copy", "\\missing.dll"));
            OrderAlso(order);
            if (failing) {
                EXPECT_TRUE(errorOf([&] { Engine()->UpdateFiles({"CLIENT"}); }).contains("Файл не найден: \\missing.dll"));
                EXPECT_EQ(Installed(*program), before);
            } else {
                EXPECT_NO_THROW(Engine()->UpdateFiles({"CLIENT"}));
                QMap<QString, QByteArray> updated = c.updated;
                updated.insert("MainController.exe", "version 2");
                EXPECT_EQ(program->Snapshot(), updated);
            }
            EXPECT_EQ(TUpdaterTransaction::Instance(), nullptr);
        }
    }
}

TEST_F(ServerEngineTest, RollbackRemovesTheFoldersTheRunMade)
{
    // A name too deep for the system: the folders are made as far as they
    // can be, then the run fails.
    served->Write("MainController.exe", "version 2");
    program->Write("MainController.exe", "version 1");
    program->Write("bin/kept.dll", "old");
    served->Write("bin/new/x.dll", "new");
    const auto before = program->Snapshot();
    QString deep;
    for (int i = 0; i < 3000; ++i)
        deep += "\\d";
    OrderAlso({{"copy", "\\bin\\new\\x.dll"}, {"copy", deep + "\\x.dll"}});
    EXPECT_TRUE(errorOf([&] { Engine()->UpdateFiles({"CLIENT"}); }).contains("Cannot create file"));
    EXPECT_EQ(Installed(*program), before);
    EXPECT_FALSE(QFileInfo::exists(program->Path("d")));
    EXPECT_FALSE(QFileInfo::exists(program->Path("bin/new")));
    EXPECT_TRUE(QFileInfo::exists(program->Path("bin")));
}

TEST_F(ServerEngineTest, FolderWithOtherFilesDoesNotBecomeAFile)
{
    // A file outside the masks in the folder would go with it: refused,
    // and everything as before.
    served->Write("MainController.exe", "version 2");
    served->Write("help", "help file");
    program->Write("MainController.exe", "version 1");
    program->Write("help/a.htm", "old page");
    program->Write("help/notes.txt", "someone's notes");
    const auto before = program->Snapshot();
    OrderAlso({{"copy", "\\help"}, {"delete", "\\help\\a.htm"}});
    EXPECT_EQ(messageOf<ENError>([&] { Engine()->UpdateFiles({"CLIENT"}); }),
              "Не удалось скопировать файл: " + program->Path("help") + " (в папке с этим именем остаётся файл "
                  + program->Path("help/notes.txt") + ")");
    EXPECT_EQ(Installed(*program), before);
}
