// The updater's parameters, the resource description and the connection
// settings overlay.
#include "base/Exception.h"
#include "common/MemIniFile.h"
#include "common/NXMLUtils.h"
#include "common/VarsInit.h"
#include "params/UpdaterParams.h"
#include "support/ErrorText.h"
#include "support/TestPrint.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

class UpdaterParamsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        ResetVars();
        Vars().RegistryRoot = QStringLiteral("\\Software\\ParamsTest\\Updater_%1\\2.50\\").arg(QString::fromLatin1(info->name()));
        raw = std::make_unique<TQvRegistry>(QStringLiteral("Updater"));
        raw->SetRootSection(Vars().RegistryRoot);
    }
    void TearDown() override
    {
        TUpdaterParams::Free();
        ResetVars();
    }

    std::unique_ptr<TQvRegistry> raw;
};

QStringList resNames(const QString &xml, bool requiredOnly = true)
{
    const TXMLRoot root = LoadXMLRoot(xml);
    return TUpdaterParams::GetResNames(root, requiredOnly);
}

} // namespace

TEST_F(UpdaterParamsTest, DefaultsOnAnEmptyRegistry)
{
    TUpdaterParams params;
    params.Load();
    EXPECT_EQ(params.CurrentSection(), QStringLiteral("Updater"));
    EXPECT_EQ(params.Get_UpdateKind(), 3);
    EXPECT_EQ(params.UpdateKind(), 3);
    EXPECT_EQ(params.ServerUpdateKind(), 1);
    EXPECT_EQ(params.CheckUpdate(), 1);
    EXPECT_EQ(params.Path(), QString());
    EXPECT_EQ(params.ExPathes(), QString());
    EXPECT_FALSE(params.isTakedServer());
    EXPECT_EQ(params.ConnectionIni(), QString());
    EXPECT_EQ(params.ResData(), DefaultResourceList());
}

TEST_F(UpdaterParamsTest, EffectiveUpdateKind)
{
    struct Row {
        int stored;
        int server;
        bool taked;
        int expected;
    };
    const Row rows[] = {
        {3, 1, false, 3}, {3, 1, true, 1}, {2, 1, true, 2}, {3, 4, true, 4}, {1, 2, true, 1}, {0, 2, true, 0},
    };
    TUpdaterParams params;
    params.Load();
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.stored << "/" << row.server << "/" << row.taked);
        params.Set_UpdateKind(row.stored);
        params.SetServerUpdateKind(row.server);
        params.SetTakedServer(row.taked);
        EXPECT_EQ(params.UpdateKind(), row.expected);
    }
}

TEST_F(UpdaterParamsTest, SettersWriteBelowTheRegistryRootAndInitLoadsThem)
{
    {
        TUpdaterParams params;
        params.Load();
        params.Set_UpdateKind(4);
        params.SetPath(QStringLiteral("\\\\srv\\share"));
        params.SetExPathes(QStringLiteral("\\\\a\\b;\\\\c\\d"));
        params.SetServerUpdateKind(2);
    }
    EXPECT_EQ(raw->ReadInteger(QStringLiteral("UpdateKind")), 4);
    EXPECT_EQ(raw->ReadString(QStringLiteral("Path")), QStringLiteral("\\\\srv\\share"));

    EXPECT_FALSE(TUpdaterParams::Assigned());
    EXPECT_TRUE(errorOf([] { UpdaterParams(); }).startsWith(QStringLiteral("EAssertionFailed: ")));
    TUpdaterParams::Init();
    ASSERT_TRUE(TUpdaterParams::Assigned());
    EXPECT_EQ(UpdaterParams().Get_UpdateKind(), 4);
    EXPECT_EQ(UpdaterParams().ServerUpdateKind(), 2);
    EXPECT_EQ(UpdaterParams().ExPathes(), QStringLiteral("\\\\a\\b;\\\\c\\d"));
    EXPECT_EQ(UpdaterParams().CheckUpdate(), 1);
    TUpdaterParams::Free();
    EXPECT_FALSE(TUpdaterParams::Assigned());
}

TEST_F(UpdaterParamsTest, DefaultResourceListIsTheExactSingleLine)
{
    const QString expected = QStringLiteral(
        "<RESOURCELIST CAPTION=\"Список ресурсов\">"
        "  <RESOURCE>"
        "    <RESOURCE NAME=\"INI\" CAPTION=\"Конфигурация подключения\" REQUIRED=\"0\">"
        "      <ITEM>"
        "        <ITEM PATH=\"*.INI\"/>"
        "      </ITEM>"
        "    </RESOURCE>"
        "    <RESOURCE NAME=\"UPDATER\" CAPTION=\"Обновление клиентской части\" REQUIRED=\"1\">"
        "      <ITEM>"
        "        <ITEM PATH=\"UPDATER.EXE\"/>"
        "      </ITEM>"
        "    </RESOURCE>"
        "    <RESOURCE NAME=\"CLIENT\" CAPTION=\"Клиентское приложение\" REQUIRED=\"1\">"
        "      <ITEM>"
        "        <ITEM PATH=\"MAINCONTROLLER.EXE\"/>"
        "        <ITEM PATH=\"*.OCX\"/>"
        "        <ITEM PATH=\"KILLCACHE.BAT\"/>"
        "        <ITEM PATH=\"*.BPL\"/>"
        "      </ITEM>"
        "    </RESOURCE>"
        "  </RESOURCE>"
        " </RESOURCELIST>");
    EXPECT_EQ(DefaultResourceList(), expected);
}

TEST_F(UpdaterParamsTest, DefaultDescriptionParsesToTheRequiredNames)
{
    Vars().ClientExeName = QStringLiteral("Other.exe");
    TUpdaterParams params;
    const TXMLRoot root = params.GetResData();
    EXPECT_EQ(root.tagName(), QStringLiteral("RESOURCELIST"));
    EXPECT_EQ(TUpdaterParams::GetResNames(root, true), QStringList({QStringLiteral("UPDATER"), QStringLiteral("CLIENT")}));
    EXPECT_EQ(TUpdaterParams::GetResNames(root, false),
              QStringList({QStringLiteral("INI"), QStringLiteral("UPDATER"), QStringLiteral("CLIENT")}));
    // The client's executable follows ClientExeName, in upper case.
    QStringList masks;
    const QDomElement client = root.firstChildElement().lastChildElement();
    for (const QDomElement &item : ChildElements(client.firstChildElement()))
        masks << item.attribute(QStringLiteral("PATH"));
    EXPECT_EQ(masks, QStringList({QStringLiteral("OTHER.EXE"), QStringLiteral("*.OCX"), QStringLiteral("KILLCACHE.BAT"),
                                  QStringLiteral("*.BPL")}));
}

TEST_F(UpdaterParamsTest, OnlyTheExactTextOneIsRequired)
{
    const QString xml = QStringLiteral(
        "<resourcelist><!-- c --><Resource>text"
        "<RESOURCE NAME=\"A\" REQUIRED=\"true\"/><RESOURCE NAME=\"B\" REQUIRED=\" 1\"/>"
        "<RESOURCE NAME=\"C\" REQUIRED=\"1 \"/><RESOURCE NAME=\"D\"/><OTHER NAME=\"E\" REQUIRED=\"1\"/>"
        "<!-- c --><resource NAME=\"F\" REQUIRED=\"1\"/></Resource>"
        "<RESOURCE><RESOURCE NAME=\"G\" REQUIRED=\"1\"/></RESOURCE></resourcelist>");
    EXPECT_EQ(resNames(xml), QStringList({QStringLiteral("F")}));
    EXPECT_EQ(resNames(xml, false).join(QLatin1Char(',')), QStringLiteral("A,B,C,D,F"));
}

TEST_F(UpdaterParamsTest, MalformedDescriptionsRaise)
{
    EXPECT_TRUE(resNames(QStringLiteral("<RESOURCELIST CAPTION=\"x\"/>")).isEmpty());
    EXPECT_EQ(errorOf([] { resNames(QStringLiteral("<RESOURCELIST><RESOURCE><RESOURCE REQUIRED=\"1\"/></RESOURCE></RESOURCELIST>")); }),
              QStringLiteral("Exception: XMLPr: XML node \"RESOURCE\" has no attribute \"NAME\""));
    // Not required, so its name is never asked for.
    EXPECT_TRUE(resNames(QStringLiteral("<RESOURCELIST><RESOURCE><RESOURCE REQUIRED=\"0\"/></RESOURCE></RESOURCELIST>")).isEmpty());

    TUpdaterParams params;
    params.SetResData(QStringLiteral("no markup"));
    EXPECT_EQ(errorOf([&] { params.GetResData(); }),
              QStringLiteral("Exception: XML format error: root not found!\r\rno markup"));
    params.SetResData(QStringLiteral("<RESOURCELIST><RESOURCE></RESOURCELIST>"));
    EXPECT_TRUE(errorOf([&] { params.GetResData(); }).startsWith(QStringLiteral("EDOMParseError: ")));
}

TEST_F(UpdaterParamsTest, ConnectionSettingsAreTheLocalFileOverlaidByTheServerText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString local = dir.filePath(QStringLiteral("Tarvo2Clnt.ini"));
    const QByteArray localText = "[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=http://127.0.0.1:1/a\r\nProxyServer=proxy\r\n";
    {
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(localText);
    }
    Vars().IniFileName = QDir::toNativeSeparators(local);

    TUpdaterParams params;
    params.SetConnectionIni(QStringLiteral("[http]\nurl=http://127.0.0.1:2/b\n[CORBA]\nServer=corbaloc::127.0.0.1:3/x\n"));
    const std::unique_ptr<TMemIniFile> ini = params.CreateConnectionIniFile();
    EXPECT_EQ(ini->ReadString(QStringLiteral("HTTP"), QStringLiteral("URL"), QString()), QStringLiteral("http://127.0.0.1:2/b"));
    EXPECT_EQ(ini->ReadString(QStringLiteral("HTTP"), QStringLiteral("ProxyServer"), QString()), QStringLiteral("proxy"));
    EXPECT_EQ(ini->ReadString(QStringLiteral("SERVER"), QStringLiteral("ServerMode"), QString()), QStringLiteral("HTTP"));
    EXPECT_EQ(ini->ReadString(QStringLiteral("CORBA"), QStringLiteral("Server"), QString()),
              QStringLiteral("corbaloc::127.0.0.1:3/x"));
    EXPECT_EQ(ini->ReadSections().size(), 3);

    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), localText);

    // Without a local file the server's text is all there is.
    Vars().IniFileName = dir.filePath(QStringLiteral("missing.ini"));
    const std::unique_ptr<TMemIniFile> only = params.CreateConnectionIniFile();
    EXPECT_EQ(only->ReadSections().size(), 2);
    EXPECT_EQ(only->ReadString(QStringLiteral("HTTP"), QStringLiteral("URL"), QString()), QStringLiteral("http://127.0.0.1:2/b"));
}

namespace {

// The machine section of the updater, written as root's updater-reg does.
class MachineParamsTest : public UpdaterParamsTest {
protected:
    void SetUp() override
    {
        UpdaterParamsTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        previous = qgetenv("PELMAR_MACHINE_REGISTRY_DIR");
        qputenv("PELMAR_MACHINE_REGISTRY_DIR", QFile::encodeName(dir.path()));
    }
    void TearDown() override
    {
        qputenv("PELMAR_MACHINE_REGISTRY_DIR", previous);
        UpdaterParamsTest::TearDown();
    }
    static void machineWrite(const std::function<void(platform::TRegistry &)> &write)
    {
        platform::TRegistry reg(platform::KEY_ALL_ACCESS, platform::RegMachineHive::Writable);
        reg.SetRootKey(platform::RegHive::LocalMachine);
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Pelmar\\ClientUpdater\\Updater"), true)) << reg.StoreProblem().toStdString();
        write(reg);
    }

    QTemporaryDir dir;
    QByteArray previous;
};

} // namespace

TEST_F(MachineParamsTest, ValuesTheUserLacksComeFromTheMachineKeyOfEveryVersion)
{
    machineWrite([](platform::TRegistry &reg) {
        reg.WriteInteger(QStringLiteral("UpdateKind"), 1);
        reg.WriteString(QStringLiteral("Path"), QStringLiteral("/mnt/machine"));
    });
    raw->WriteString(QStringLiteral("Path"), QStringLiteral("/mnt/user"));

    TUpdaterParams params;
    params.Load();
    EXPECT_EQ(params.Get_UpdateKind(), 1);
    EXPECT_EQ(params.Path(), QStringLiteral("/mnt/user"));
    EXPECT_EQ(params.ExPathes(), QString());
    EXPECT_EQ(params.Source(QStringLiteral("UpdateKind")), TParamSource::Machine);
    EXPECT_EQ(params.Source(QStringLiteral("Path")), TParamSource::User);
    EXPECT_EQ(params.Source(QStringLiteral("ExPathes")), TParamSource::Default);
    const QStringList lines = params.SourceLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("Settings read from HKEY_CURRENT_USER%1Updater (%2/registry.db), then "
                                       "HKEY_LOCAL_MACHINE\\Software\\Pelmar\\ClientUpdater\\Updater (%3/registry.db)")
                            .arg(Vars().RegistryRoot, qEnvironmentVariable("PELMAR_REGISTRY_DIR"), dir.path()));
    EXPECT_EQ(lines[1], QStringLiteral("Settings: UpdateKind=\"1\" (machine), ServerUpdateKind=\"1\" (default), "
                                       "CheckUpdate=\"1\" (default), Path=\"/mnt/user\" (user), ExPathes=\"\" (default)"));

    // Nothing is written to the machine key, and a value set is the user's.
    params.SetExPathes(QStringLiteral("/a;/b"));
    EXPECT_EQ(params.Source(QStringLiteral("ExPathes")), TParamSource::User);
    EXPECT_EQ(raw->ReadString(QStringLiteral("ExPathes")), QStringLiteral("/a;/b"));
    platform::TRegistry machine(platform::KEY_READ);
    machine.SetRootKey(platform::RegHive::LocalMachine);
    ASSERT_TRUE(machine.OpenKeyReadOnly(QStringLiteral("\\Software\\Pelmar\\ClientUpdater\\Updater")));
    EXPECT_FALSE(machine.ValueExists(QStringLiteral("ExPathes")));
}

TEST_F(MachineParamsTest, AMachineValueOfTheWrongKindNamesItsKey)
{
    machineWrite([](platform::TRegistry &reg) { reg.WriteString(QStringLiteral("UpdateKind"), QStringLiteral("5")); });
    TUpdaterParams params;
    EXPECT_EQ(messageOf<ERegistryException>([&] { params.Load(); }),
              QStringLiteral("Invalid data type for 'UpdateKind' in "
                             "HKEY_LOCAL_MACHINE\\Software\\Pelmar\\ClientUpdater\\Updater: REG_SZ found, REG_DWORD expected"));
    EXPECT_EQ(params.Get_UpdateKind(), 3) << "nothing read replaces a value";
}

TEST_F(MachineParamsTest, AMachineStoreThatCannotBeReadIsAnErrorNotASilentDefault)
{
    QFile damaged(dir.filePath(QStringLiteral("registry.db")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(4096, 'x'));
    damaged.close();
    TUpdaterParams params;
    EXPECT_EQ(messageOf<Exception>([&] { params.Load(); }),
              QStringLiteral("Impossible to open section in the registry, the path:  "
                             "HKEY_LOCAL_MACHINE\\Software\\Pelmar\\ClientUpdater\\Updater"));
}
