// The settings tool as the program administrators run, as root and as
// another user (setpriv): the machine store root writes and every user
// reads, a registry folder a user cannot use named with its owner, and an
// import killed half-way that leaves nothing behind.
#include "platform/Registry.h"
#include "support/TestPrint.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the built settings tool as a child process and judges it by its exit code, its output and
// the files it leaves on disk. The fixture gives each test a fresh temporary tree in which a
// machine store and a home folder owned by uid 65534 stand in for the real ones. Its runner passes
// both places to the tool through environment variables and switches user when asked, so these
// tests need root and are skipped otherwise. The import test stands apart: it needs no other user,
// kills the tool while it writes, then opens the registry from the test process itself.
constexpr int Nobody = 65534;
const QString MachineKey = QStringLiteral("HKLM\\Software\\Pelmar\\ClientUpdater\\Updater");

// Gives 0 when the path cannot be examined, so a missing file fails a comparison with 0755 or 0644
// instead of passing. The mask 07777 keeps the setuid, setgid and sticky bits too, so a stray one
// also fails the comparison.
unsigned modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// The code is the tool's own exit code, -2 when a signal or crash ended it, and stays -1 when the
// wait for its end failed. The negative values keep such ends apart from the exit code 1 the tests
// expect of a refusal.
struct TToolRun {
    int code = -1;
    QString out, err;
};

class RegToolUsersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to run the tool as another user";
        ASSERT_TRUE(root.isValid());
        // Every user may enter the test's folder, as /etc and /home.
        QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                               | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
        // Only the name is set here; the folder is not made, so the mode a test later finds on it
        // is the tool's doing.
        machine = root.filePath(QStringLiteral("etc/pelmar"));
        userHome = root.filePath(QStringLiteral("nobody"));
        QDir().mkpath(userHome);
        // The test runs as root, so the new home would belong to root and uid 65534 could not
        // create its .config there.
        ASSERT_EQ(::chown(QFile::encodeName(userHome).constData(), Nobody, Nobody), 0);
        // A trial run that touches no settings: if setpriv is absent or the build folder is closed
        // to the other user, the test is skipped here rather than failing later for a reason
        // unrelated to the tool.
        const TToolRun probe = Tool(Nobody, {QStringLiteral("--version")});
        if (probe.code != 0)
            GTEST_SKIP() << "another user cannot run the tool from this build folder: " << probe.err.toStdString();
    }

    // The tool as uid (0: root, with the umask of a careful root, 077).
    TToolRun Tool(int uid, const QStringList &args, const QString &userRegistry = QString())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PELMAR_MACHINE_REGISTRY_DIR"), machine);
        // The default lies in the other user's home even when the tool runs as root;
        // RootMakesNoDatabaseInAnotherUsersFolder depends on that.
        env.insert(QStringLiteral("PELMAR_REGISTRY_DIR"),
                   userRegistry.isEmpty() ? userHome + QStringLiteral("/.config/pelmar") : userRegistry);
        p.setProcessEnvironment(env);
        // The word sh after the script becomes $0, so "$@" holds just the command that follows.
        // For uid 65534 that is setpriv with its options, then the tool and its arguments; for
        // root, the tool alone. Through exec the shell is replaced, so the exit status and a kill
        // concern the command and not a shell around it.
        QStringList command = {QStringLiteral("-c"), QStringLiteral("umask 077; exec \"$@\""), QStringLiteral("sh")};
        if (uid != 0)
            command << QStringLiteral("setpriv") << QStringLiteral("--reuid=%1").arg(uid)
                    << QStringLiteral("--regid=%1").arg(uid) << QStringLiteral("--clear-groups");
        command << QStringLiteral(UPDATER_REG) << args;
        p.start(QStringLiteral("sh"), command);
        TToolRun run;
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            // A fatal assertion cannot be used in a function that returns a value, so the failure
            // is recorded and the caller gets code -1.
            ADD_FAILURE() << "updater-reg did not end";
            return run;
        }
        run.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
        run.out = QString::fromUtf8(p.readAllStandardOutput());
        run.err = QString::fromUtf8(p.readAllStandardError());
        return run;
    }

    QTemporaryDir root{QDir::tempPath() + QStringLiteral("/regtool-users-XXXXXX")};
    QString machine, userHome;
};

} // namespace

TEST_F(RegToolUsersTest, RootWritesTheMachineStoreAndEveryUserReadsIt)
{
    // No type is passed with either value; the query below expects 1 to be stored as a REG_DWORD
    // and the path as a REG_SZ.
    for (const QStringList &args : {QStringList{"add", MachineKey, "/v", "UpdateKind", "/d", "1", "/f"},
                                    QStringList{"add", MachineKey, "/v", "Path", "/d", "/mnt/tarvo/client", "/f"}}) {
        const TToolRun run = Tool(0, args);
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
    }
    // Readable by all whatever root's umask; no WAL files that a user
    // would have to create beside it.
    EXPECT_EQ(modeOf(machine), 0755u);
    EXPECT_EQ(modeOf(machine + QStringLiteral("/registry.db")), 0644u);
    EXPECT_FALSE(QFile::exists(machine + QStringLiteral("/registry.db-wal")));

    const TToolRun query = Tool(Nobody, {QStringLiteral("query"), MachineKey});
    EXPECT_EQ(query.code, 0) << query.err.toStdString();
    EXPECT_TRUE(query.out.contains(QStringLiteral("    UpdateKind    REG_DWORD    0x1\n"))) << query.out.toStdString();
    EXPECT_TRUE(query.out.contains(QStringLiteral("    Path    REG_SZ    /mnt/tarvo/client\n"))) << query.out.toStdString();

    const TToolRun where = Tool(Nobody, {QStringLiteral("where"), root.path()});
    EXPECT_EQ(where.code, 0) << where.err.toStdString();
    EXPECT_TRUE(where.out.contains(QStringLiteral("    UpdateKind    REG_DWORD    1    (machine)\n"))) << where.out.toStdString();

    // A user may not change it, and is told who may.
    const TToolRun refused = Tool(Nobody, {QStringLiteral("add"), MachineKey, QStringLiteral("/v"), QStringLiteral("UpdateKind"),
                                           QStringLiteral("/d"), QStringLiteral("2"), QStringLiteral("/f")});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.startsWith(QStringLiteral("ERROR: HKEY_LOCAL_MACHINE\\Software\\Pelmar\\ClientUpdater\\Updater is "
                                                      "read-only for this user: the machine-wide settings in %1/registry.db "
                                                      "are changed by root")
                                           .arg(machine)))
        << refused.err.toStdString();
    // Had the refused add got through, the value would now read 0x2.
    EXPECT_TRUE(Tool(Nobody, {QStringLiteral("query"), MachineKey}).out.contains(QStringLiteral("0x1\n")));
}

TEST_F(RegToolUsersTest, AFolderOrDatabaseTheUserCannotUseIsNamedWithItsOwner)
{
    // As root leaves them when run with the user's XDG_CONFIG_HOME: a folder
    // of root's readable by root only, or root's database in the user's folder.
    const QString config = userHome + QStringLiteral("/.config");
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/pelmar")));
    // Mode 0700 on root's .config stops the user before pelmar is reached, so the expected message
    // names .config and not the folder passed to the tool.
    QFile::setPermissions(config, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString owned = userHome + QStringLiteral("/owned");
    ASSERT_TRUE(QDir().mkpath(owned));
    // Here the folder is the user's own and only the database inside, root's with mode 0600,
    // refuses; the message must therefore name the file.
    ASSERT_EQ(::chown(QFile::encodeName(owned).constData(), Nobody, Nobody), 0);
    QFile rootsDatabase(owned + QStringLiteral("/registry.db"));
    ASSERT_TRUE(rootsDatabase.open(QIODevice::WriteOnly, QFile::ReadOwner | QFile::WriteOwner));
    rootsDatabase.close();

    const struct {
        QString registry;
        QString expected;
    } cases[] = {
        {config + QStringLiteral("/pelmar"),
         QStringLiteral("%1: Permission denied (owner root (uid 0), mode 0700; this process runs as nobody (uid 65534))").arg(config)},
        {owned, QStringLiteral("%1/registry.db: Permission denied (owner root (uid 0), mode 0600; this process runs as nobody "
                               "(uid 65534)): unable to open database file")
                    .arg(owned)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.registry.toStdString());
        const TToolRun run = Tool(Nobody, {QStringLiteral("query"), QStringLiteral("HKCU\\Software")}, c.registry);
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("ERROR: The registry database cannot be used: ") + c.expected))
            << run.err.toStdString();
    }
}

TEST_F(RegToolUsersTest, RootMakesNoDatabaseInAnotherUsersFolder)
{
    const TToolRun run = Tool(0, {QStringLiteral("add"), QStringLiteral("HKCU\\Software\\Pelmar\\ClientUpdater\\Updater"),
                                  QStringLiteral("/v"), QStringLiteral("Path"), QStringLiteral("/d"), QStringLiteral("x"),
                                  QStringLiteral("/f")});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("%1: owner nobody (uid 65534)").arg(userHome))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("write HKEY_LOCAL_MACHINE for every user"))) << run.err.toStdString();
    // The refusal has to come before any folder is made: .config did not exist, and one created by
    // root would lock the user out of it.
    EXPECT_FALSE(QFile::exists(userHome + QStringLiteral("/.config"))) << "a folder of root's left in the user's home";
}

// An import is one transaction: killed while it writes, it leaves the
// registry as it was.
TEST(RegToolImport, KilledHalfWayLeavesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int count = 300000;
    QFile file(dir.filePath(QStringLiteral("many.reg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Many]\n");
    // Each value's data is its own index in eight hex digits: i = 255 gives "V255"=dword:000000ff.
    for (int i = 0; i < count; ++i)
        file.write(QStringLiteral("\"V%1\"=dword:%2\n").arg(i).arg(i, 8, 16, QLatin1Char('0')).toLatin1());
    file.close();

    const QString registry = dir.filePath(QStringLiteral("registry"));
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELMAR_REGISTRY_DIR"), registry);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(UPDATER_REG), {QStringLiteral("import"), file.fileName()});
    ASSERT_TRUE(tool.waitForStarted());
    // Until the transaction has written a good part of its pages, or the
    // import is over.
    const QString wal = registry + QStringLiteral("/registry.db-wal");
    QDeadlineTimer deadline(60000);
    // The threshold is 1 MiB. A file not yet there has size 0, so the loop also waits for the tool
    // to create it, and a new QFileInfo on each pass avoids a cached size.
    while (tool.state() == QProcess::Running && QFileInfo(wal).size() < (1 << 20) && !deadline.hasExpired())
        QThread::msleep(5);
    const bool finished = tool.state() != QProcess::Running;
    // On Unix this is SIGKILL, which the tool cannot catch, so it gets no chance to roll back;
    // discarding the unfinished transaction is left to whoever opens the database next. Waiting
    // for the end ensures the process and its file locks are gone before that.
    tool.kill();
    tool.waitForFinished();

    const QByteArray previous = qgetenv("PELMAR_REGISTRY_DIR");
    // Set before the registry object is made, so that it opens the killed tool's database; the
    // inner block destroys the object before the variable changes again.
    qputenv("PELMAR_REGISTRY_DIR", QFile::encodeName(registry));
    {
        platform::TRegistry reg(platform::KEY_READ);
        // A missing key counts as 0 values, since the key itself belongs to the import and may
        // vanish with it.
        const qsizetype values = reg.OpenKeyReadOnly(QStringLiteral("\\Software\\Many")) ? reg.GetValueNames().size() : 0;
        if (finished)
            EXPECT_EQ(values, count);
        else
            EXPECT_EQ(values, 0) << "a killed import left part of its values";
    }
    qputenv("PELMAR_REGISTRY_DIR", previous);
}
