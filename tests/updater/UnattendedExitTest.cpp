// Unattended automatic runs whose settings need a person: the error names the
// file, the section, the key and the value; the client is started again and
// the program ends with exit code 2.
#include "support/TestPrint.h"
#include "ProgramFixture.h"

namespace {

struct TSettingsCase {
    const char *name;
    const char *settings;               // the [SERVER] and [HTTP] lines
    // May hold %1, which the test fills with the path of the settings file just before comparing.
    const char *named;                  // what the logged error must name
};

class UnattendedExitTest : public ProgramFixture {};

} // namespace

TEST_F(UnattendedExitTest, SettingsTyposNameWhatIsWrongAndRestartTheClient)
{
    // The rows follow one pattern: the text before the quoted value gives the place in the file,
    // and the value appears exactly as typed. In the quoted URL row the quotes are thus part of
    // the expected value. The row without an address writes the key URl2, so the section is
    // present and only the key is absent, and no value is expected.
    const TSettingsCase cases[] = {
        {"mode typo", "[SERVER]\r\nServerMode=HTPP\r\n[HTTP]\r\nURL=http://127.0.0.1:1/\r\n",
         "раздел [SERVER], ключ ServerMode, значение «HTPP» (ожидается HTTP или CORBA)"},
        {"quoted URL", "[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=\"http://127.0.0.1:1/\"\r\n",
         "(адрес в кавычках): файл %1, раздел [HTTP], ключ URL, значение «\"http://127.0.0.1:1/\"»"},
        {"scheme typo", "[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=htp://127.0.0.1:1/\r\n",
         "раздел [HTTP], ключ URL, значение «htp://127.0.0.1:1/»"},
        {"no URL", "[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURl2=x\r\n", "(адрес не задан): файл %1, ключ URL не задан"},
        {"timeout with a unit", "[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=http://127.0.0.1:1/\r\nTimeout=30s\r\n",
         "файл %1, раздел [HTTP], ключ Timeout, значение «30s»"},
        {"missing authorities file", "[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=https://127.0.0.1:1/\r\nCAFile=company-ca.pem\r\n",
         "company-ca.pem: файл %1, раздел [HTTP], ключ CAFile, значение «company-ca.pem»"},
    };
    const QString iniPath = client + QStringLiteral("/Tarvo2Clnt.ini");
    for (const TSettingsCase &c : cases) {
        SCOPED_TRACE(c.name);
        write(iniPath, c.settings);
        // What an earlier row left behind must not count for this one: an old log or started.txt
        // could satisfy the checks below although this run wrote nothing.
        QFile::remove(logPath);
        QFile::remove(client + QStringLiteral("/started.txt"));

        EXPECT_EQ(run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 2) << stdErr.toStdString();

        // The prefix is handed on, /AFTERUPDATE is added, and /UPDATEMODE must not come back to
        // the client.
        EXPECT_EQ(startedWith(), QStringList({QStringLiteral("/PREFIX:T"), QStringLiteral("/AFTERUPDATE")}));
        const QString log = logMessages().join(QLatin1Char('\n'));
        const QString named = QString::fromUtf8(c.named).arg(iniPath);
        bool boxNamesIt = false;
        // Both parts have to stand in the same message. An error line without the details, plus
        // another line that has them, does not pass.
        for (const QString &line : logMessages())
            boxNamesIt = boxNamesIt || (line.startsWith(QStringLiteral("Unattended error")) && line.contains(named));
        EXPECT_TRUE(boxNamesIt) << named.toStdString() << "\n" << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("The main form is needed, but nobody can be asked"))) << log.toStdString();
    }
}

TEST_F(UnattendedExitTest, MainFormNeededWithoutUpdateModeEndsWithCodeTwoAndStartsNoClient)
{
    // The administrator's run (no /UPDATEMODE) against a server that is not there.
    write(client + QStringLiteral("/Tarvo2Clnt.ini"), "[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=http://127.0.0.1:1/\r\n");

    // The settings have none of the typos tested above, yet the exit code is the same 2. What
    // tells the two runs apart is whether a client gets started.
    EXPECT_EQ(run({QStringLiteral("/PREFIX:T")}), 2) << stdErr.toStdString();

    EXPECT_EQ(startedWith(1000), QStringList({QStringLiteral("<not started>")}));
    // On a list, contains compares whole messages, so the ending "the updater ends." is checked
    // too. The test above searches the joined log and stops short of the ending.
    EXPECT_TRUE(logMessages().contains(QStringLiteral("The main form is needed, but nobody can be asked: the updater ends.")))
        << logMessages().join(QLatin1Char('\n')).toStdString();
}
