// A server update that fills the disk, with the program binary: the client's
// data folder is a small tmpfs. The rollback must leave the disk as it found
// it (no staged copy keeps the space), and the error must name the file and
// the system's reason. After any other failure the staged copies stay, for
// the next run to use again.
#include "crash/ClientRun.h"
#include "support/SmallFileSystem.h"
#include "support/TestPrint.h"

#include <cerrno>
#include <cstring>

using namespace clientrun;
using refserver::TRefFault;
using refserver::TRefFaultKind;

namespace {

const QString Description = QStringLiteral(
    "<RESOURCELIST><RESOURCE><RESOURCE NAME='CLIENT' REQUIRED='1'><ITEM><ITEM PATH='MAINCONTROLLER.EXE'/>"
    "<ITEM PATH='data\\*.*'/></ITEM></RESOURCE></RESOURCE></RESOURCELIST>");

QStringList StagedIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.~new")}, QDir::Files, QDir::Name);
}

} // namespace

TEST(LackOfSpaceTest, StagedCopiesGoAfterAFullDiskAndStayAfterOtherFailures)
{
    struct Case {
        const char *name;
        bool http500; // the server fails instead of the disk
        QStringList staged;
        QString error;
    };
    const Case cases[] = {
        {"disk full", false, {}, QStringLiteral("Stream write error. %1/data/big.dat.~new: No space left on device")},
        // (The download cut short stays too: it is resumed.)
        {"server error at the same file", true, {QStringLiteral("a.bpl.~new"), QStringLiteral("big.dat.~new")},
         QStringLiteral("HTTP/1.1 500 Internal Server Error")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TClientFolder folder;
        TReferenceServer server(folder.Reference);
        server.service->SetDescriptionAttribute(QStringLiteral("client_resource_description"), Description);
        folder.WriteSettings(server.http.Url());
        const QString data = folder.Client + QStringLiteral("/data");
        QDir().mkpath(data);
        const TSmallFileSystem small(data, "256k");
        if (!small.Mounted())
            GTEST_SKIP() << "a tmpfs cannot be mounted here (" << small.Error() << ")";
        WriteFile(folder.Client + QStringLiteral("/MainController.exe"), ClientScript(QStringLiteral("1")));
        WriteFile(data + QStringLiteral("/big.dat"), Pattern(100000, 5));
        // Staged before the file that fills the disk.
        WriteFile(folder.Reference + QStringLiteral("/data/a.bpl"), Pattern(60000, 7));
        WriteFile(folder.Reference + QStringLiteral("/data/big.dat"), Pattern(c.http500 ? 1000 : 600000, 6));
        WriteFile(folder.Reference + QStringLiteral("/MainController.exe"), ClientScript(QStringLiteral("1")));
        if (c.http500) {
            TRefFault fault;
            fault.Kind = TRefFaultKind::Http500;
            fault.Method = QStringLiteral("job_process");
            fault.Action = QStringLiteral("get_file");
            fault.Nth = 2;
            server.http.Faults().Add(fault);
        }
        QFile::setPermissions(folder.Client + QStringLiteral("/MainController.exe"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const TTree before = Digests(folder.Client);

        EXPECT_EQ(folder.Run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 3);
        EXPECT_EQ(WithoutStaged(Digests(folder.Client)), before);
        EXPECT_EQ(StagedIn(data), c.staged);
        const QString log = folder.LogMessages().join(QLatin1Char('\n'));
        EXPECT_TRUE(log.contains(QStringLiteral("Текст ошибки: ") + QString(c.error).replace(QStringLiteral("%1"), folder.Client))) << log.toStdString();
        EXPECT_TRUE(folder.Journals().isEmpty());
    }
}
