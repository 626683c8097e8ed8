// One program folder for every user of a machine, as the package makes it
// (root and the program's group, setgid, group-writable), with the state of
// its runs in a state folder of the group: the program binary run as
// members and as a non-member with setpriv, under numeric ids that no account
// holds, made for this test process alone.
#include "common/Conversions.h"
#include "support/ProgramRun.h"
#include "support/TestPrint.h"
#include "updater/engine/EnginePaths.h"
#include "tools/refserver/RefHttpServer.h"
#include "tools/refserver/RefProtocol.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TUser {
    uid_t Uid;
    gid_t Gid;
    QList<gid_t> Groups;
};

// Every file and folder below root with its content's digest and its mode.
QMap<QString, QString> snapshot(const QString &root)
{
    QMap<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        ::lstat(QFile::encodeName(path).constData(), &st);
        const QString digest = S_ISREG(st.st_mode)
                                   ? QString::fromLatin1(QCryptographicHash::hash(programrun::Read(path), QCryptographicHash::Md5).toHex())
                                   : QStringLiteral("-");
        entries.insert(QDir(root).relativeFilePath(path), QStringLiteral("%1 %2").arg(st.st_mode & 07777, 0, 8).arg(digest));
    }
    return entries;
}

// The client's files with their content, the program and its settings left out.
QMap<QString, QByteArray> clientFiles(const QString &root)
{
    QMap<QString, QByteArray> files;
    for (const QString &name : QDir(root).entryList(QDir::Files | QDir::Hidden))
        if (name != QLatin1String("updater") && name != QLatin1String("Tarvo2Clnt.ini") && name != QLatin1String("started.txt"))
            files.insert(name, programrun::Read(root + QLatin1Char('/') + name));
    return files;
}

int modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

class SharedFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "running the updater as other users needs root";
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            GTEST_SKIP() << "setpriv is not installed";
        // Ids of this process alone, held by no account: nothing to remove after.
        const uid_t base = 3'000'000'000u + uid_t(::getpid()) * 4;
        for (uid_t id = base; id < base + 4; ++id)
            if (::getpwuid(id) || ::getgrgid(id))
                GTEST_SKIP() << "id " << id << " is taken on this machine";
        group = base;
        memberA = {base + 1, base, {base}};
        memberB = {base + 2, base, {base}};
        stranger = {base + 3, base + 3, {base + 3}};

        ASSERT_TRUE(FRoot.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(FRoot.path()).constData(), 0755), 0);
        client = FRoot.filePath(QStringLiteral("opt/tarvo/client"));
        state = FRoot.filePath(QStringLiteral("var/lib/tarvo-updater"));
        reference = FRoot.filePath(QStringLiteral("reference"));
        for (const QString &dir : {client, state, reference})
            ASSERT_TRUE(QDir().mkpath(dir));
        for (const QString &dir : {FRoot.filePath(QStringLiteral("opt")), FRoot.filePath(QStringLiteral("opt/tarvo")),
                                   FRoot.filePath(QStringLiteral("var")), FRoot.filePath(QStringLiteral("var/lib"))})
            ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
        // As the package makes them.
        packageFolder(client, 02775);
        packageFolder(state, 02770);
        programrun::InstallProgram(client, QStringLiteral(UPDATER_BUILD_DIR "/updater/updater"));
        ::chmod(QFile::encodeName(client + QStringLiteral("/updater")).constData(), 0755);
        ::chmod(QFile::encodeName(client + QStringLiteral("/MainController.exe")).constData(), 0755);

        FProtocol.SetRootFolder(reference);
        FHttp.Start();
        programrun::Write(client + QStringLiteral("/Tarvo2Clnt.ini"),
                          QStringLiteral("[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=%1\r\n").arg(FHttp.Url()).toUtf8());
    }

    void TearDown() override
    {
        if (FRunning.state() != QProcess::NotRunning) {
            FRunning.kill();
            FRunning.waitForFinished();
        }
    }

    void packageFolder(const QString &folder, mode_t mode)
    {
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 0, group), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
    }

    // A file of the package: root's, readable by all, from an earlier day
    // (a share's files are told apart by size and time).
    void packageFile(const QString &name, const QByteArray &data, mode_t mode = 0644)
    {
        programrun::Write(client + QLatin1Char('/') + name, data, QDateTime::currentDateTime().addDays(-30));
        ::chmod(QFile::encodeName(client + QLatin1Char('/') + name).constData(), mode);
    }

    QString home(const TUser &user) const { return FRoot.filePath(QStringLiteral("home/%1").arg(user.Uid)); }
    QString logOf(const TUser &user) const
    {
        return home(user) + QStringLiteral("/.local/share/ClientUpdater/ClientLog/TarvoBoot.log");
    }

    void prepare(QProcess &process, const TUser &user, const QStringList &args, const QStringList &extraEnv = {})
    {
        const QString own = home(user);
        QDir().mkpath(own + QStringLiteral("/run"));
        for (const QString &dir : {FRoot.filePath(QStringLiteral("home")), own, own + QStringLiteral("/run")}) {
            const bool users = dir != FRoot.filePath(QStringLiteral("home"));
            ::chown(QFile::encodeName(dir).constData(), users ? user.Uid : 0, users ? user.Gid : 0);
            ::chmod(QFile::encodeName(dir).constData(), users ? 0700 : 0755);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "PELMAR_REGISTRY_DIR", "TMPDIR"})
            env.remove(QLatin1String(var));
        env.insert(QStringLiteral("HOME"), own);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), own + QStringLiteral("/run"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("UPDATER_UNATTENDED"), QStringLiteral("1"));
        env.insert(QStringLiteral("UPDATER_STATE_DIR"), state);
        for (const QString &kv : extraEnv)
            env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        QStringList groups;
        for (gid_t g : user.Groups)
            groups << QString::number(g);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(client);
        process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(user.Uid),
                                                             QStringLiteral("--regid=%1").arg(user.Gid),
                                                             QStringLiteral("--groups=%1").arg(groups.join(QLatin1Char(','))),
                                                             QStringLiteral("--"), client + QStringLiteral("/updater")}
                                                     + args);
    }

    // Runs the updater as the user; its exit code (-1 when it did not end).
    int runAs(const TUser &user, const QStringList &args = {QStringLiteral("/UPDATEMODE")}, const QStringList &extraEnv = {})
    {
        QProcess process;
        prepare(process, user, args, extraEnv);
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        stdErr = QString::fromLocal8Bit(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }

    // Companions and journals left anywhere below the folder.
    static QStringList leftovers(const QString &folder)
    {
        QStringList found;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QLatin1String(".~new")) || path.endsWith(QLatin1String(".~del")) || path.endsWith(QLatin1String("/journal")))
                found << path;
        }
        return found;
    }

    gid_t group = 0;
    TUser memberA{}, memberB{}, stranger{};
    QString client, state, reference, stdErr;
    QProcess FRunning;
    refserver::TRefProtocol FProtocol;
    refserver::TRefHttpServer FHttp{FProtocol};

    QTemporaryDir FRoot{QDir::tempPath() + QStringLiteral("/updater-shared-XXXXXX")};
};

} // namespace

// A member updates the package's folder: what the run makes is the group's to
// replace, and a retired file of root's that the member may not chmod is
// still removed. The next member then replaces the first one's file.
TEST_F(SharedFolderTest, MembersUpdateThePackagesFolderOneAfterTheOther)
{
    programrun::WriteFakeClient(reference, QStringLiteral("2"));
    programrun::Write(reference + QStringLiteral("/Grid.ocx"), "grid 2");
    programrun::Write(reference + QStringLiteral("/New.ocx"), "new 1");
    packageFile(QStringLiteral("Grid.ocx"), "grid 1");
    packageFile(QStringLiteral("Legacy.ocx"), "retired", 0444);

    ASSERT_EQ(runAs(memberA), 0) << stdErr.toStdString() << programrun::Read(logOf(memberA)).toStdString();
    EXPECT_EQ(clientFiles(client), clientFiles(reference));
    EXPECT_EQ(modeOf(client + QStringLiteral("/New.ocx")) & 0020, 0020);
    EXPECT_EQ(leftovers(client) + leftovers(state), QStringList());

    programrun::Write(reference + QStringLiteral("/New.ocx"), "new 2");
    ASSERT_EQ(runAs(memberB), 0) << stdErr.toStdString() << programrun::Read(logOf(memberB)).toStdString();
    EXPECT_EQ(clientFiles(client), clientFiles(reference));
    EXPECT_EQ(leftovers(client) + leftovers(state), QStringList());
    // The run's state lives in the group's state folder, one folder per program folder.
    const QStringList states = QDir(state).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(states.size(), 1);
    EXPECT_EQ(modeOf(state + QLatin1Char('/') + states.first()), 02770);
}

// A user outside the group is told once, before anything is touched, what
// stands in the way and what to do; no retries, nothing rolled back.
TEST_F(SharedFolderTest, NonMemberGetsTheOneErrorWithNothingTouched)
{
    programrun::WriteFakeClient(reference, QStringLiteral("2"));
    programrun::Write(reference + QStringLiteral("/Grid.ocx"), "grid 2");
    packageFile(QStringLiteral("Grid.ocx"), "grid 1");
    const QMap<QString, QString> before = snapshot(client);
    const QMap<QString, QString> stateBefore = snapshot(state);

    EXPECT_EQ(runAs(stranger), 5) << stdErr.toStdString();

    EXPECT_EQ(snapshot(client), before);
    EXPECT_EQ(snapshot(state), stateBefore);
    const QString error = QStringLiteral("Нет прав на запись в папку программы: %1 (владелец root, группа %2, права 2775, пользователь %3).")
                              .arg(client)
                              .arg(group)
                              .arg(stranger.Uid);
    EXPECT_TRUE(stdErr.contains(error)) << stdErr.toStdString();
    const QStringList log = programrun::LogMessages(logOf(stranger));
    EXPECT_EQ(log.filter(QStringLiteral("Нет прав на запись")).size(), 1) << log.join('\n').toStdString();
    EXPECT_TRUE(log.filter(QStringLiteral("Не удалось")).isEmpty()) << log.join('\n').toStdString();
}

// Member A's run is killed in the middle of a download; member B's next start
// recovers it and ends exactly new, resuming A's partial download, with no
// staged copy left.
TEST_F(SharedFolderTest, RunKilledAsOneMemberEndsExactlyNewAtTheNextMembersStart)
{
    programrun::WriteFakeClient(reference, QStringLiteral("2"));
    QByteArray big(600000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 13 % 251);
    programrun::Write(reference + QStringLiteral("/Charts.ocx"), big); // six chunks
    programrun::Write(reference + QStringLiteral("/Grid.ocx"), "grid 2");
    packageFile(QStringLiteral("Charts.ocx"), "charts 1");
    packageFile(QStringLiteral("Grid.ocx"), "grid 1");
    refserver::TRefFault slow;
    slow.Kind = refserver::TRefFaultKind::Delay;
    slow.Action = QStringLiteral("get_file");
    slow.DelayMs = 400;
    FHttp.Faults().Add(slow);

    prepare(FRunning, memberA, {QStringLiteral("/UPDATEMODE")});
    const QString staged = client + QStringLiteral("/Charts.ocx.~new");
    for (int waited = 0; QFileInfo(staged).size() < 100000 && waited < 60000; waited += 20)
        QThread::msleep(20);
    ASSERT_GE(QFileInfo(staged).size(), 100000) << programrun::Read(logOf(memberA)).toStdString();
    ::kill(pid_t(FRunning.processId()), SIGKILL);
    ASSERT_TRUE(FRunning.waitForFinished(10000));
    ASSERT_FALSE(leftovers(client).isEmpty()); // the run did stop in the middle
    FHttp.Faults().Clear();

    ASSERT_EQ(runAs(memberB), 0) << stdErr.toStdString() << programrun::Read(logOf(memberB)).toStdString();
    EXPECT_EQ(clientFiles(client), clientFiles(reference));
    EXPECT_EQ(leftovers(client) + leftovers(state), QStringList());
    EXPECT_FALSE(programrun::LogMessages(logOf(memberB)).filter(QStringLiteral("Download resumed at")).isEmpty())
        << programrun::Read(logOf(memberB)).toStdString();
}

// What another member, or anyone, left at the names of the updater's own
// files is never followed: links at the journal's, the lock's, a partial
// download's and the log's names, another user's CRC32 cache open to all,
// and the user's own folder opened to all. The run updates, nothing outside
// is made or written, and the cache is rebuilt as the user's own.
TEST_F(SharedFolderTest, HostileFilesAtTheUpdatersNamesAreNeverFollowed)
{
    programrun::WriteFakeClient(reference, QStringLiteral("2"));
    QByteArray big(250000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 % 251);
    programrun::Write(reference + QStringLiteral("/Charts.ocx"), big);
    packageFile(QStringLiteral("Charts.ocx"), "charts 1");
    const QString outside = FRoot.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    programrun::Write(outside + QStringLiteral("/victim"), QByteArray(200000, 'v'));
    const auto plant = [](const QString &target, const QString &name) {
        QDir().mkpath(QFileInfo(name).path());
        ASSERT_TRUE(QFile::link(target, name)) << name.toStdString();
    };
    // In the group's state folder, as another member could leave them.
    const QString own = state + QLatin1Char('/') + ProgramFolderDigest(client);
    plant(outside + QStringLiteral("/journal-made"), own + QStringLiteral("/journal"));
    plant(outside + QStringLiteral("/lock-made"), own + QStringLiteral("/lock"));
    const QString staged = QDir::cleanPath(client + QStringLiteral("/Charts.ocx.~new"));
    const QString key = staged + QLatin1Char('\n') + QString::number(FileCRC32(reference + QStringLiteral("/Charts.ocx")));
    plant(outside + QStringLiteral("/victim"),
          own + QStringLiteral("/Partial/") + QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex())
              + QStringLiteral(".part"));
    for (const QString &dir : {own, own + QStringLiteral("/Partial")})
        packageFolder(dir, 02770);
    // In the user's own folders.
    const QString data = home(memberB) + QStringLiteral("/.local/share/ClientUpdater");
    plant(outside + QStringLiteral("/victim"), logOf(memberB));
    ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0777), 0);
    const QByteArray cacheKey = QFile::encodeName(QDir::cleanPath(client));
    const QString cache = home(memberB) + QStringLiteral("/.cache/ClientUpdater/")
                        + QString::fromLatin1(QCryptographicHash::hash(QString::fromUtf8(cacheKey).toUtf8(), QCryptographicHash::Sha1).toHex())
                        + QStringLiteral(".crc");
    programrun::Write(cache, "tampered");
    ASSERT_EQ(::chown(QFile::encodeName(cache).constData(), memberA.Uid, memberA.Gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(cache).constData(), 0666), 0);
    for (const QString &dir : {home(memberB) + QStringLiteral("/.local"), home(memberB) + QStringLiteral("/.local/share"), data,
                               data + QStringLiteral("/ClientLog"), home(memberB) + QStringLiteral("/.cache"),
                               QFileInfo(cache).path()})
        ASSERT_EQ(::chown(QFile::encodeName(dir).constData(), memberB.Uid, memberB.Gid), 0) << dir.toStdString();

    ASSERT_EQ(runAs(memberB), 0) << stdErr.toStdString() << programrun::Read(logOf(memberB)).toStdString();

    EXPECT_EQ(clientFiles(client), clientFiles(reference));
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList({QStringLiteral("victim")}));
    EXPECT_EQ(programrun::Read(outside + QStringLiteral("/victim")), QByteArray(200000, 'v'));
    EXPECT_EQ(modeOf(outside + QStringLiteral("/victim")), 0644);
    for (const QString &name : {logOf(memberB), own + QStringLiteral("/lock"), cache})
        EXPECT_FALSE(QFileInfo(name).isSymLink()) << name.toStdString();
    EXPECT_EQ(modeOf(data), 0700);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(cache).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, memberB.Uid);
    const QStringList log = programrun::LogMessages(logOf(memberB));
    EXPECT_EQ(log.filter(QStringLiteral("CRC32 cache ignored: ") + cache).size(), 1) << log.join('\n').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("Partial download removed: ")).size(), 1) << log.join('\n').toStdString();
}

// A member's failed update from a share leaves its staged copies for a later
// run; when the share has moved on, the next member replaces them.
TEST_F(SharedFolderTest, StaleStagedCopiesOfAnotherMemberAreReplaced)
{
    const QString share = FRoot.filePath(QStringLiteral("share"));
    programrun::WriteFakeClient(share, QStringLiteral("2"));
    ASSERT_EQ(::chmod(QFile::encodeName(share + QStringLiteral("/MainController.exe")).constData(), 0755), 0);
    programrun::Write(share + QStringLiteral("/Charts.ocx"), "charts 2");
    programrun::Write(share + QStringLiteral("/Grid.ocx"), "grid 2");
    programrun::Write(share + QStringLiteral("/servintf.dll"), "interface library");
    programrun::Write(reference + QStringLiteral("/.clientupdate.xml"),
                      QStringLiteral("<ANSWER client_update_type_default=\"1\" client_share_folder=\"%1\"/>").arg(share).toUtf8());
    packageFile(QStringLiteral("Charts.ocx"), "charts 1");
    packageFile(QStringLiteral("Grid.ocx"), "grid 1");

    ASSERT_EQ(runAs(memberA, {QStringLiteral("/UPDATEMODE")}, {QStringLiteral("UPDATER_FAULTS=copy:Grid.ocx")}), 3) << stdErr.toStdString();
    const QString stale = client + QStringLiteral("/Charts.ocx.~new");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(stale).constData(), &st), 0) << programrun::Read(logOf(memberA)).toStdString();
    ASSERT_EQ(st.st_uid, memberA.Uid);
    programrun::Write(share + QStringLiteral("/Charts.ocx"), "charts 3, longer");

    ASSERT_EQ(runAs(memberB), 0) << stdErr.toStdString() << programrun::Read(logOf(memberB)).toStdString();
    QMap<QString, QByteArray> expected = clientFiles(share);
    expected.remove(QStringLiteral("servintf.dll")); // not one of the client's masks
    EXPECT_EQ(clientFiles(client), expected);
    EXPECT_EQ(leftovers(client) + leftovers(state), QStringList());
}
