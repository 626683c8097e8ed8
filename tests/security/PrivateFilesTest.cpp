// The user's own state is private from the moment it is created: the
// registry database (with SQLite's companions), the lock files of named
// mutexes and the log get mode 0600, every folder made for them 0700. The
// umask is 000 throughout, so the modes are the code's own choice. What the
// updater finds there is trusted only when it is its own: folders opened to
// others are closed again, another user's are refused, and a link or another
// user's file at the name of its journal, cache or log is never followed.
#include "common/Log.h"
#include "common/NError.h"
#include "common/VarsInit.h"
#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"
#include "platform/PrivateFolder.h"
#include "platform/Registry.h"
#include "support/LogText.h"
#include "updater/engine/CRCCache.h"
#include "updater/engine/EnginePaths.h"
#include "updater/engine/Journal.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets an environment variable for the scope.
class TEnvScope {
public:
    TEnvScope(const char *name, const QString &value) : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, QFile::encodeName(value));
    }
    ~TEnvScope()
    {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }
    TEnvScope(const TEnvScope &) = delete;
    TEnvScope &operator=(const TEnvScope &) = delete;

private:
    const char *FName;
    bool FHad;
    QByteArray FOld;
};

class PrivateFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        savedUmask = ::umask(0);
    }
    void TearDown() override { ::umask(savedUmask); }

    // Permission bits of a path (lstat: a link would not count), -1 when missing.
    static int Mode(const QString &path)
    {
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return -1;
        return int(st.st_mode & 07777);
    }

    // Every folder from below root down to folder, and then the files.
    void ExpectPrivate(const QString &folder, const QStringList &files) const
    {
        const QString base = QDir(root.path()).canonicalPath();
        const QStringList parts = QDir(base).relativeFilePath(folder).split(QLatin1Char('/'));
        QString path = base;
        for (const QString &part : parts) {
            path += QLatin1Char('/') + part;
            EXPECT_EQ(Mode(path), 0700) << path.toStdString();
        }
        for (const QString &file : files)
            EXPECT_EQ(Mode(folder + QLatin1Char('/') + file), 0600) << file.toStdString();
    }

    static QByteArray programRead(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QString Path(const QString &rel) const { return QDir(root.path()).canonicalPath() + QLatin1Char('/') + rel; }

    QTemporaryDir root;
    mode_t savedUmask = 0;
};

} // namespace

TEST_F(PrivateFilesTest, RegistryDatabase)
{
    const QString folder = Path(QStringLiteral("config/pelmar"));
    const TEnvScope dir("PELMAR_REGISTRY_DIR", folder);
    {
        platform::TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Pelmar\\ClientUpdater\\2.50"), true));
        reg.WriteString(QStringLiteral("Secret"), QStringLiteral("value"));
        // SQLite's write-ahead companions exist while the database is open.
        ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/registry.db-wal")));
        ExpectPrivate(folder, {QStringLiteral("registry.db"), QStringLiteral("registry.db-wal"),
                               QStringLiteral("registry.db-shm")});
    }
    ExpectPrivate(folder, {QStringLiteral("registry.db")});
}

TEST_F(PrivateFilesTest, MutexLockFiles)
{
    // In the runtime folder, and in the fallback below the temporary folder
    // when there is none.
    const QString runtime = Path(QStringLiteral("run/user"));
    {
        const TEnvScope dir("XDG_RUNTIME_DIR", runtime);
        const auto mutex = platform::TNamedMutex::Create(QStringLiteral("Global\\ClientUpdater test"), true);
        ASSERT_TRUE(mutex && mutex->Held());
        const QString lock = platform::NamedMutexFile(QStringLiteral("Global\\ClientUpdater test"));
        ASSERT_TRUE(lock.startsWith(runtime + QStringLiteral("/pelmar/"))) << lock.toStdString();
        ExpectPrivate(runtime + QStringLiteral("/pelmar"), {QFileInfo(lock).fileName()});
    }
    {
        const TEnvScope noRuntime("XDG_RUNTIME_DIR", QString());
        const TEnvScope temp("TMPDIR", Path(QString()));
        const auto mutex = platform::TNamedMutex::Create(QStringLiteral("ClientUpdater fallback"), true);
        ASSERT_TRUE(mutex && mutex->Held());
        const QString lock = platform::NamedMutexFile(QStringLiteral("ClientUpdater fallback"));
        const QString folder = Path(QStringLiteral("pelmar-%1").arg(::geteuid()));
        ASSERT_EQ(QFileInfo(lock).path(), folder);
        ExpectPrivate(folder, {QFileInfo(lock).fileName()});
    }
}

TEST_F(PrivateFilesTest, LogFile)
{
    const QString data = Path(QStringLiteral("home/.local/share"));
    {
        const TEnvScope dir("XDG_DATA_HOME", data);
        InitLog();
        Log(QStringLiteral("a private line"));
        ASSERT_EQ(LogFolder(), data + QStringLiteral("/ClientUpdater/ClientLog/"));
        ExpectPrivate(data + QStringLiteral("/ClientUpdater/ClientLog"), {LogFileName()});
    }
    InitLog(); // back to the test process's own folder
}

namespace {

// A user and a group that no account holds; chown needs root.
constexpr uid_t Stranger = 4'000'000'001;
constexpr gid_t StrangeGroup = 4'000'000'001;

} // namespace

TEST_F(PrivateFilesTest, UpdatersOwnFoldersOpenedToOthersAreClosedAgain)
{
    const QString data = Path(QStringLiteral("data"));
    const QString cache = Path(QStringLiteral("cache"));
    const QStringList folders = {data + QStringLiteral("/ClientUpdater"), data + QStringLiteral("/ClientUpdater/Journal"),
                                 data + QStringLiteral("/ClientUpdater/ClientLog"), cache + QStringLiteral("/ClientUpdater"),
                                 cache + QStringLiteral("/ClientUpdater/Partial")};
    for (const QString &folder : folders) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    }
    const TEnvScope dataHome("XDG_DATA_HOME", data);
    const TEnvScope cacheHome("XDG_CACHE_HOME", cache);
    const TEnvScope noState("UPDATER_STATE_DIR", QStringLiteral(""));
    InitLog();
    TUpdateJournal::Folder();
    EXPECT_FALSE(TCRC32Cache::FileFor(Path(QStringLiteral("client"))).isEmpty());
    EXPECT_FALSE(PartialDownloadFolder(Path(QStringLiteral("client"))).isEmpty());
    for (const QString &folder : folders)
        EXPECT_EQ(Mode(folder), 0700) << folder.toStdString();
    InitLog(); // back to the test process's own folder
}

struct TFolderCase {
    const char *Name;
    uid_t Owner;      // 0: the test's own
    gid_t Group;      // 0: the test's own
    mode_t Mode;
    bool Link;        // a link to such a folder in its place
    platform::TFolderSharing Sharing;
    bool Used;
    mode_t After;     // the mode when used
};

void PrintTo(const TFolderCase &c, std::ostream *os)
{
    *os << c.Name;
}

class OwnFolderTest : public PrivateFilesTest, public ::testing::WithParamInterface<TFolderCase> {};

// Only the user's folder (or, shared, the group's closed to others) is used,
// brought to its mode; never a link, never another's.
INSTANTIATE_TEST_SUITE_P(
    Cases, OwnFolderTest,
    ::testing::Values(
        TFolderCase{"OursOpenToAll", 0, 0, 0777, false, platform::TFolderSharing::Owner, true, 0700},
        TFolderCase{"LinkToOurs", 0, 0, 0700, true, platform::TFolderSharing::Owner, false, 0},
        TFolderCase{"AnotherUsers", Stranger, 0, 0700, false, platform::TFolderSharing::Owner, false, 0},
        TFolderCase{"OursShared", 0, 0, 0755, false, platform::TFolderSharing::Group, true, 02770},
        TFolderCase{"AnotherMembers", Stranger, 0, 02770, false, platform::TFolderSharing::Group, true, 02770},
        TFolderCase{"AnotherMembersOpenToAll", Stranger, 0, 02777, false, platform::TFolderSharing::Group, false, 0},
        TFolderCase{"OfAGroupWeAreNotIn", Stranger, StrangeGroup, 02770, false, platform::TFolderSharing::Group, false, 0}),
    [](const ::testing::TestParamInfo<TFolderCase> &info) { return std::string(info.param.Name); });

TEST_P(OwnFolderTest, UsedOnlyWhenOwn)
{
    const TFolderCase &c = GetParam();
    if ((c.Owner || c.Group) && ::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    const QString real = Path(QStringLiteral("real"));
    ASSERT_TRUE(QDir().mkpath(real));
    ASSERT_EQ(::chown(QFile::encodeName(real).constData(), c.Owner ? c.Owner : uid_t(-1), c.Group ? c.Group : gid_t(-1)), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), c.Mode), 0);
    const QString folder = c.Link ? Path(QStringLiteral("link")) : real;
    if (c.Link) {
        ASSERT_TRUE(QFile::link(real, folder));
    }

    QString problem;
    EXPECT_EQ(platform::MakeOwnFolder(folder, c.Sharing, problem), c.Used) << problem.toStdString();
    if (c.Used)
        EXPECT_EQ(Mode(folder), int(c.After));
    else {
        EXPECT_TRUE(problem.startsWith(folder + QStringLiteral(": "))) << problem.toStdString();
        EXPECT_EQ(Mode(real), int(c.Mode)); // left as found
    }
}

TEST_F(PrivateFilesTest, CacheOfAnotherUserIsNotTrusted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    InitLog();
    const TEnvScope cacheHome("XDG_CACHE_HOME", Path(QStringLiteral("cache")));
    const QString client = Path(QStringLiteral("client"));
    ASSERT_TRUE(QDir().mkpath(client));
    QFile file(client + QStringLiteral("/a.dll"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a");
    file.close();
    {
        TCRC32Cache cache(client, 0);
        cache.FileCRC32(QStringLiteral("a.dll"));
        cache.Save();
    }
    const QByteArray cacheFile = QFile::encodeName(TCRC32Cache::FileFor(client));
    {
        TCRC32Cache own(client, 0);
        own.FileCRC32(QStringLiteral("a.dll"));
        EXPECT_EQ(own.Trusted(), 1);
    }
    ASSERT_EQ(::chown(cacheFile.constData(), Stranger, gid_t(-1)), 0);
    ASSERT_EQ(::chmod(cacheFile.constData(), 0666), 0);
    TCRC32Cache foreign(client, 0);
    foreign.FileCRC32(QStringLiteral("a.dll"));
    EXPECT_EQ(foreign.Trusted(), 0);
    EXPECT_TRUE(LogText().contains(QStringLiteral("CRC32 cache ignored: ") + QFile::decodeName(cacheFile)));
}

// A link at the name of the journal or the log, dangling or not, is replaced
// by the updater's own file; what it leads to is never made or written.
TEST_F(PrivateFilesTest, LinksAtTheNamesOfJournalAndLogAreNeverFollowed)
{
    const QString data = Path(QStringLiteral("data"));
    const TEnvScope dataHome("XDG_DATA_HOME", data);
    const TEnvScope noState("UPDATER_STATE_DIR", QStringLiteral(""));
    const QString client = Path(QStringLiteral("client"));
    ASSERT_TRUE(QDir().mkpath(client));
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("outside"))));
    const QString journal = platform::FileSystem::NativePath(TUpdateJournal::FileFor(client));
    const QString created = Path(QStringLiteral("outside/created"));
    ASSERT_TRUE(QFile::link(created, journal)); // dangling
    InitLog();
    const QString log = LogFilePath();
    const QString appended = Path(QStringLiteral("outside/appended"));
    {
        QFile target(appended);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write("outside\n");
    }
    QFile::remove(log);
    ASSERT_TRUE(QFile::link(appended, log));

    {
        const auto started = TUpdateJournal::Start(client);
        EXPECT_FALSE(QFileInfo(journal).isSymLink());
        EXPECT_EQ(Mode(journal), 0600);
        started->Remove();
    }
    Log(QStringLiteral("a line of the updater"));

    EXPECT_FALSE(QFileInfo::exists(created));
    EXPECT_EQ(programRead(appended), QByteArray("outside\n"));
    EXPECT_FALSE(QFileInfo(log).isSymLink());
    EXPECT_TRUE(programRead(log).endsWith("a line of the updater\n"));
    InitLog(); // back to the test process's own folder
}

// A journal folder that is not the user's own is never written: the run
// cannot start its journal and says so.
TEST_F(PrivateFilesTest, JournalFolderThatIsALinkIsNotWritten)
{
    const QString data = Path(QStringLiteral("data"));
    const TEnvScope dataHome("XDG_DATA_HOME", data);
    const TEnvScope noState("UPDATER_STATE_DIR", QStringLiteral(""));
    const QString outside = Path(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside) && QDir().mkpath(data + QStringLiteral("/ClientUpdater")));
    ASSERT_TRUE(QFile::link(outside, data + QStringLiteral("/ClientUpdater/Journal")));
    const QString client = Path(QStringLiteral("client"));
    ASSERT_TRUE(QDir().mkpath(client));

    EXPECT_THROW(TUpdateJournal::Start(client), ENError);
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}
