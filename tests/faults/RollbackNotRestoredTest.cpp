// A rollback that cannot put the files back, with the program binary: the
// program folder is a bind mount that turns read-only in the middle of a
// run, after an old file was moved aside (a file where the new client has a
// folder; a replaced file stays in place until the commit). The run must say so, keep its
// journal and end with the error, and so must every start until the folder
// is writable again; then the next start restores it, even with the server
// out of reach.
//
// The folder turns read-only while the run writes a staged copy in its
// subfolder plugins, a mount of its own: a bind mount with a file open for
// writing cannot be made read-only.
#include "crash/ClientRun.h"
#include "support/TestPrint.h"

#include "tools/refserver/RefDocuments.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace clientrun;

namespace {

const QString Description = QStringLiteral(
    "<RESOURCELIST><RESOURCE><RESOURCE NAME='CLIENT' REQUIRED='1'><ITEM><ITEM PATH='MAINCONTROLLER.EXE'/>"
    "<ITEM PATH='*.OCX'/><ITEM PATH='extras\\*.*'/><ITEM PATH='plugins\\*.*'/></ITEM></RESOURCE></RESOURCE></RESOURCELIST>");

// A bind mount of a folder onto itself, removed at the end.
class TBindMount {
public:
    explicit TBindMount(const QString &folder) : FPath(QFile::encodeName(folder))
    {
        FMounted = ::mount(FPath.constData(), FPath.constData(), nullptr, MS_BIND, nullptr) == 0;
        if (!FMounted)
            FError = std::strerror(errno);
    }
    ~TBindMount()
    {
        if (FMounted)
            ::umount2(FPath.constData(), MNT_DETACH);
    }
    bool Mounted() const { return FMounted; }
    const std::string &Error() const { return FError; }
    // Empty when it worked, else the system's reason.
    std::string Remount(bool readOnly) const
    {
        const unsigned long flags = MS_REMOUNT | MS_BIND | (readOnly ? MS_RDONLY : 0);
        return ::mount(nullptr, FPath.constData(), nullptr, flags, nullptr) == 0 ? std::string() : std::strerror(errno);
    }

private:
    QByteArray FPath;
    bool FMounted = false;
    std::string FError;
};

class RollbackNotRestoredTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "bind mounts need root";
        server = std::make_unique<TReferenceServer>(folder.Reference);
        server->service->SetDescriptionAttribute(QStringLiteral("client_resource_description"), Description);
        folder.WriteSettings(server->http.Url());
        for (const QString &root : {folder.Reference, folder.Share}) {
            WriteFile(root + QStringLiteral("/MainController.exe"), ClientScript(QStringLiteral("2")));
            WriteFile(root + QStringLiteral("/Charts.ocx"), Pattern(150000, 2));
            WriteFile(root + QStringLiteral("/Grid.ocx"), "grid 2");
            WriteFile(root + QStringLiteral("/plugins/Map.bpl"), Pattern(150000, 3));
            WriteFile(root + QStringLiteral("/extras/Tool.ocx"), "tool 2");
        }
        WriteFile(folder.Share + QStringLiteral("/servintf.dll"), "interface library");
        WriteFile(folder.Client + QStringLiteral("/MainController.exe"), ClientScript(QStringLiteral("1")));
        QFile::setPermissions(folder.Client + QStringLiteral("/MainController.exe"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WriteFile(folder.Client + QStringLiteral("/Charts.ocx"), Pattern(120000, 1));
        WriteFile(folder.Client + QStringLiteral("/Grid.ocx"), "grid 1");
        WriteFile(folder.Client + QStringLiteral("/extras"), "a file where the new client has a folder");
        QDir().mkpath(folder.Client + QStringLiteral("/plugins"));
        before = Digests(folder.Client);
        program = std::make_unique<TBindMount>(folder.Client);
        if (!program->Mounted())
            GTEST_SKIP() << "no bind mount here (" << program->Error() << ")";
        plugins = std::make_unique<TBindMount>(folder.Client + QStringLiteral("/plugins"));
        ASSERT_TRUE(plugins->Mounted()) << plugins->Error();
    }
    void TearDown() override
    {
        plugins.reset();
        program.reset();
    }

    // The run that meets the read-only folder, then the next start.
    void ExpectNotRestoredThenRestored()
    {
        ASSERT_EQ(folder.Run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 1)
            << folder.LogMessages().join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(RemountError(), std::string());
        ASSERT_TRUE(remounted.load()) << "the run never reached plugins\\Map.bpl";
        const QString log = folder.LogMessages().join(QLatin1Char('\n'));
        const QString notRestored = QStringLiteral("Not restored by the rollback, the next start tries again: ");
        for (const char *name : {"extras.~del"})
            EXPECT_TRUE(log.contains(notRestored + folder.Client + QLatin1Char('/') + QLatin1String(name)
                                     + QStringLiteral(". Read-only file system")))
                << name << "\n"
                << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Unhandled error, the updater ends. EFolderNotRestored: Откат обновления не "
                                                "завершён, не восстановлен файл: ")))
            << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Ошибка в процессе обновления."))) << "reported as rolled back";
        EXPECT_EQ(folder.Journals().size(), 1);
        EXPECT_EQ(folder.StartedWith(200), QStringList({QStringLiteral("<not started>")}));

        // Still read-only, the server out of reach: the start ends there.
        folder.ClearLog();
        server.reset();
        EXPECT_EQ(folder.Run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 1);
        EXPECT_TRUE(folder.LogMessages().join(QLatin1Char('\n')).contains(
            QStringLiteral("Unhandled error, the updater ends. EFolderNotRestored: Откат прерванного обновления не завершён")))
            << folder.LogMessages().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(folder.Journals().size(), 1);
        EXPECT_EQ(folder.StartedWith(200), QStringList({QStringLiteral("<not started>")}));

        ASSERT_EQ(program->Remount(false), std::string());
        folder.ClearLog();
        EXPECT_EQ(folder.Run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 2);
        EXPECT_EQ(Digests(folder.Client), before) << folder.LogMessages().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(folder.Journals().isEmpty());
    }

    // Makes the program folder read-only, once; a failure is kept for the
    // test to report.
    void MakeReadOnly()
    {
        if (remounted.exchange(true))
            return;
        const std::string error = program->Remount(true);
        const std::lock_guard<std::mutex> guard(lock);
        remountError = error;
    }
    std::string RemountError()
    {
        const std::lock_guard<std::mutex> guard(lock);
        return remountError;
    }

    TClientFolder folder;
    std::unique_ptr<TReferenceServer> server;
    std::unique_ptr<TBindMount> program, plugins;
    TTree before;
    std::atomic<bool> remounted{false};
    std::mutex lock;
    std::string remountError;
};

} // namespace

TEST_F(RollbackNotRestoredTest, ServerRunOnAFolderTurnedReadOnly)
{
    // At the second chunk of the last file, every other file is staged and
    // the file where a folder comes is moved aside. (Its first request may come while the file before it is
    // still being written: it is sent ahead.)
    auto service = server->service;
    server->protocol.AddHandler(QStringLiteral("CLIENTUPDATE"), QStringLiteral("get_file"),
                                [this, service](refserver::TRefProtocol &protocol, const refserver::TRefRequest &request) {
                                    if (request.Attr(QStringLiteral("file_name")) == QStringLiteral("\\plugins\\Map.bpl")
                                        && request.Attr(QStringLiteral("offset")) == QStringLiteral("100000"))
                                        MakeReadOnly();
                                    return service->GetFile(protocol, request);
                                });
    ExpectNotRestoredThenRestored();
}

TEST_F(RollbackNotRestoredTest, ShareRunOnAFolderTurnedReadOnly)
{
    server->service->SetDescriptionAttribute(QStringLiteral("client_update_type_default"), QStringLiteral("1"));
    server->service->SetDescriptionAttribute(QStringLiteral("client_share_folder"), folder.Share);
    // The copy of the last file waits in its open of the share's file until
    // the folder is read-only.
    const int notify = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (notify < 0)
        GTEST_SKIP() << "no fanotify here (" << std::strerror(errno) << ")";
    struct TClose {
        int fd;
        ~TClose() { ::close(fd); }
    } closeNotify{notify};
    const QByteArray source = QFile::encodeName(folder.Share + QStringLiteral("/plugins/Map.bpl"));
    if (::fanotify_mark(notify, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, source.constData()) != 0)
        GTEST_SKIP() << "no fanotify permission events here (" << std::strerror(errno) << ")";
    struct TAnswerer {
        std::atomic<bool> done{false};
        std::thread thread;
        ~TAnswerer()
        {
            done = true;
            if (thread.joinable())
                thread.join();
        }
    } answerer;
    std::atomic<bool> &done = answerer.done;
    answerer.thread = std::thread([&] {
        while (!done) {
            pollfd p{notify, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            alignas(fanotify_event_metadata) char buffer[4096];
            const ssize_t n = ::read(notify, buffer, sizeof buffer);
            auto *event = reinterpret_cast<fanotify_event_metadata *>(buffer);
            for (ssize_t left = n; left > 0 && FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                MakeReadOnly();
                fanotify_response response{event->fd, FAN_ALLOW};
                EXPECT_EQ(::write(notify, &response, sizeof response), ssize_t(sizeof response));
                ::close(event->fd);
            }
        }
    });
    ExpectNotRestoredThenRestored();
}
