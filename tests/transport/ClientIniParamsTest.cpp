/*
 * Tests how the client's settings are read from an INI file, looked up and described in messages.
 * useFile() writes the file, points Vars().IniFileName at it and drops the loaded parameters, so
 * the next query reads the new text. The parameters and Vars() are shared by the whole program,
 * which is why the fixture resets both after each test.
 */
#include "server/transport/ClientIniParams.h"

#include "common/VarsInit.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ClientIniParamsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Without these resets the next test would start with this one's parameters and with a
        // path into a folder that is about to be deleted.
        ResetClientParams();
        ResetVars();
    }
    // Writes the settings file and makes it the program's.
    void useFile(const QByteArray &content)
    {
        const QString name = dir.filePath(QStringLiteral("Tarvo2Clnt.ini"));
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        Vars().IniFileName = name;
        // Parameters stay loaded until reset, so a test that calls useFile() again would otherwise
        // still get the earlier file's values.
        ResetClientParams();
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(ClientIniParamsTest, MergesCommonServerAndTheModeSection)
{
    useFile("[COMMON]\nLibPath=lib\n[SERVER]\nServerMode=http\nClientCompression=TRUE\n"
            "[HTTP]\nURL=http://srv/app\n[CORBA]\nServer=host:1\n");
    // Entries come in sorted order, not file order. The mode is written "http" and the section
    // [HTTP], so the section is matched without regard to case.
    EXPECT_EQ(ClientParams(), QStringList({QStringLiteral("ClientCompression=TRUE"), QStringLiteral("LibPath=lib"),
                                           QStringLiteral("ServerMode=http"), QStringLiteral("URL=http://srv/app")}));
    // The key is stored as "URL": lookup ignores case too.
    EXPECT_EQ(GetClientParam(QStringLiteral("url")), QStringLiteral("http://srv/app"));
    EXPECT_EQ(GetClientParam(QStringLiteral("Server")), QString()); // CORBA is not the mode
}

TEST_F(ClientIniParamsTest, EmptyModeWithCorbaSectionBecomesCorba)
{
    useFile("[SERVER]\nServerMode=\n[CORBA]\nServer=host:1\n");
    EXPECT_EQ(GetClientParam(QStringLiteral("ServerMode")), QStringLiteral("CORBA"));
    EXPECT_EQ(GetClientParam(QStringLiteral("Server")), QStringLiteral("host:1"));
    // The empty entry has to be replaced, not joined by a second one.
    EXPECT_EQ(ClientParams().filter(QStringLiteral("ServerMode"), Qt::CaseInsensitive).size(), 1);
}

TEST_F(ClientIniParamsTest, KeyInTwoSectionsIsFoundInTheEntryThatSortsFirst)
{
    useFile("[COMMON]\nURL=http://zeta/\n[SERVER]\nServerMode=HTTP\n[HTTP]\nURL=http://alpha/\n");
    EXPECT_EQ(ClientParams().filter(QStringLiteral("URL=")).size(), 2);
    EXPECT_EQ(GetClientParam(QStringLiteral("URL")), QStringLiteral("http://alpha/"));
}

TEST_F(ClientIniParamsTest, FileWithoutSectionsIsTakenLineByLine)
{
    // Four lines give three entries: the blank one is dropped, and the carriage returns do not end
    // up in the values.
    useFile("ServerMode=HTTP\r\nURL=http://srv/app\r\n\r\nHttpLib=winhttp\r\n");
    EXPECT_EQ(ClientParams().size(), 3);
    EXPECT_EQ(GetClientParam(QStringLiteral("HttpLib")), QStringLiteral("winhttp"));
    EXPECT_EQ(GetClientParam(QStringLiteral("URL")), QStringLiteral("http://srv/app"));
}

TEST_F(ClientIniParamsTest, LoadedOnceAndNothingWithoutAFileName)
{
    useFile("[SERVER]\nServerMode=HTTP\n");
    EXPECT_EQ(GetClientParam(QStringLiteral("ServerMode")), QStringLiteral("HTTP"));
    // The file changes without a ResetClientParams(), so the old mode must still be returned.
    QFile file(Vars().IniFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[SERVER]\nServerMode=CORBA\n");
    file.close();
    EXPECT_EQ(GetClientParam(QStringLiteral("ServerMode")), QStringLiteral("HTTP"));

    Vars().IniFileName.clear();
    ResetClientParams();
    EXPECT_TRUE(ClientParams().isEmpty());
}

TEST_F(ClientIniParamsTest, SettingDescriptionsNameTheFileSectionKeyAndValue)
{
    useFile("[COMMON]\nLibPath=lib\n[SERVER]\nServerMode=HTPP\n[HTPP]\nURL=\"http://srv/\"\n[CORBA]\nServer=h:1\n");
    const QString file = QStringLiteral("файл ") + Vars().IniFileName;
    struct Case {
        const char *section, *name, *expected;
    };
    // An empty section name asks for a search through the sections in force, and the text names
    // the one where the key was found. A given section is the only one looked at, so URL in [HTTP]
    // is unset although [HTPP] has one.
    const Case cases[] = {
        {"", "LibPath", ", раздел [COMMON], ключ LibPath, значение «lib»"},
        // The mode's section as the settings name it, typo and all.
        {"", "URL", ", раздел [HTPP], ключ URL, значение «\"http://srv/\"»"},
        {"", "Timeout", ", ключ Timeout не задан"},
        {"CORBA", "Server", ", раздел [CORBA], ключ Server, значение «h:1»"},
        {"HTTP", "URL", ", раздел [HTTP], ключ URL не задан"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DescribeClientSetting(Vars().IniFileName, QString::fromLatin1(c.section), QString::fromLatin1(c.name)),
                  file + QString::fromUtf8(c.expected))
            << c.name;

    EXPECT_EQ(UnknownServerModeNote(Vars().IniFileName),
              QStringLiteral(". ") + file + QStringLiteral(", раздел [SERVER], ключ ServerMode, значение «HTPP» (ожидается HTTP или CORBA)"));
    // An empty mode and the two known ones, in any letter case, produce no note.
    for (const char *mode : {"", "corba", "Http"}) {
        useFile(QByteArray("[SERVER]\nServerMode=") + mode + "\n");
        EXPECT_EQ(UnknownServerModeNote(Vars().IniFileName), QString()) << mode;
    }
}
