// The user's own state is private from the moment it is created: the
// registry database (with SQLite's companions), the lock files of named
// mutexes and the log get mode 0600, every folder made for them 0700. The
// umask is 000 throughout, so the modes are the code's own choice.
#include "common/Log.h"
#include "platform/NamedMutex.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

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
