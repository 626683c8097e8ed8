// The registry section wrapper over the real registry database of the test
// process (a fresh folder per process, see TestMain).
#include "base/Exception.h"
#include "params/QvRegistry.h"
#include "support/ErrorText.h"
#include "support/LogText.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Every test works below a root of its own.
QString testRoot()
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("\\Software\\ParamsTest\\%1\\")
        .arg(QString::fromLatin1(info->name()).replace(QLatin1Char('/'), QLatin1Char('_')));
}

std::unique_ptr<TQvRegistry> section(const QString &name = QStringLiteral("Sec"))
{
    auto reg = std::make_unique<TQvRegistry>(name);
    reg->SetRootSection(testRoot());
    return reg;
}

} // namespace

TEST(QvRegistry, TypedValuesSurviveAFreshAccessor)
{
    const QByteArray blob("\x00\x01\xFFzz", 5);
    {
        auto reg = section();
        reg->WriteBool(QStringLiteral("Bool"), true);
        reg->WriteCurrency(QStringLiteral("Money"), -1234.5678);
        reg->WriteDate(QStringLiteral("Date"), 45000.0);
        reg->WriteTime(QStringLiteral("Time"), 0.75);
        reg->WriteDateTime(QStringLiteral("Stamp"), 45000.125);
        reg->WriteFloat(QStringLiteral("Float"), 3.5e-7);
        reg->WriteInteger(QStringLiteral("Int"), -7);
        reg->WriteString(QStringLiteral("Text"), QStringLiteral("Привет, мир"));
        reg->WriteExpandString(QStringLiteral("Expand"), QStringLiteral("%APPDATA%\\x"));
        reg->WriteBinaryData(QStringLiteral("Blob"), blob.constData(), static_cast<int>(blob.size()));
    }
    auto reg = section();
    EXPECT_TRUE(reg->ReadBool(QStringLiteral("Bool")));
    EXPECT_DOUBLE_EQ(reg->ReadCurrency(QStringLiteral("Money")), -1234.5678);
    EXPECT_DOUBLE_EQ(reg->ReadDate(QStringLiteral("Date")), 45000.0);
    EXPECT_DOUBLE_EQ(reg->ReadTime(QStringLiteral("Time")), 0.75);
    EXPECT_DOUBLE_EQ(reg->ReadDateTime(QStringLiteral("Stamp")), 45000.125);
    EXPECT_DOUBLE_EQ(reg->ReadFloat(QStringLiteral("Float")), 3.5e-7);
    EXPECT_EQ(reg->ReadInteger(QStringLiteral("Int")), -7);
    EXPECT_EQ(reg->ReadString(QStringLiteral("Text")), QStringLiteral("Привет, мир"));
    EXPECT_EQ(reg->ReadString(QStringLiteral("Expand")), QStringLiteral("%APPDATA%\\x"));
    EXPECT_EQ(reg->ReadBinaryData(QStringLiteral("Blob")), blob);

    // The kinds the values are stored as are what other programs see.
    reg->Open();
    platform::TRegistry &raw = reg->Reg();
    EXPECT_EQ(raw.GetDataType(QStringLiteral("Bool")), platform::RegDataType::DWord);
    EXPECT_EQ(raw.GetDataType(QStringLiteral("Int")), platform::RegDataType::DWord);
    EXPECT_EQ(raw.GetDataType(QStringLiteral("Money")), platform::RegDataType::Binary);
    EXPECT_EQ(raw.GetDataType(QStringLiteral("Stamp")), platform::RegDataType::Binary);
    EXPECT_EQ(raw.GetDataType(QStringLiteral("Text")), platform::RegDataType::String);
    EXPECT_EQ(raw.GetDataType(QStringLiteral("Expand")), platform::RegDataType::ExpandString);
    EXPECT_EQ(raw.ReadCurrencyRaw(QStringLiteral("Money")), -12345678);
}

TEST(QvRegistry, ReadsWithDefaultCreateTheSectionAndGiveTheDefault)
{
    auto reg = section();
    EXPECT_FALSE(reg->Reg().KeyExists(reg->SectionKey()));
    EXPECT_EQ(reg->ReadInteger(QStringLiteral("N"), 42), 42);
    EXPECT_TRUE(reg->Reg().KeyExists(reg->SectionKey()));
    EXPECT_FALSE(reg->ReadBool(QStringLiteral("N"), false));
    EXPECT_EQ(reg->ReadString(QStringLiteral("N"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_DOUBLE_EQ(reg->ReadFloat(QStringLiteral("N"), 1.25), 1.25);
    EXPECT_DOUBLE_EQ(reg->ReadCurrency(QStringLiteral("N"), 9.99), 9.99);
    EXPECT_DOUBLE_EQ(reg->ReadDateTime(QStringLiteral("N"), 2.5), 2.5);

    reg->WriteInteger(QStringLiteral("N"), 5);
    EXPECT_EQ(reg->ReadInteger(QStringLiteral("N"), 42), 5);
}

TEST(QvRegistry, MissingAndMistypedValuesRaise)
{
    auto reg = section();
    reg->WriteString(QStringLiteral("Text"), QStringLiteral("x"));
    EXPECT_EQ(errorOf([&] { reg->ReadInteger(QStringLiteral("Missing")); }),
              QStringLiteral("Exception: Parameter Missing not found in the registry, the path: HKEY_CURRENT_USER")
                  + testRoot() + QStringLiteral("Sec"));
    EXPECT_TRUE(errorOf([&] { reg->ReadInteger(QStringLiteral("Text")); }).startsWith(QStringLiteral("ERegistryException: ")));
    // A default does not cover a value of the wrong kind.
    EXPECT_TRUE(errorOf([&] { reg->ReadInteger(QStringLiteral("Text"), 1); }).startsWith(QStringLiteral("ERegistryException: ")));
}

TEST(QvRegistry, ASectionThatCannotBeOpenedRaises)
{
    // The machine hive is read-only here (or absent), so its missing keys
    // cannot be created.
    auto reg = section();
    reg->SetTypeSection(tHKEY_LOCAL_MACHINE);
    const QString expected = QStringLiteral("Exception: Impossible to open section in the registry, the path:  HKEY_LOCAL_MACHINE")
        + testRoot() + QStringLiteral("Sec");
    EXPECT_EQ(errorOf([&] { reg->ReadInteger(QStringLiteral("A"), 1); }), expected);
    EXPECT_EQ(errorOf([&] { reg->WriteInteger(QStringLiteral("A"), 1); }), expected);
    EXPECT_EQ(errorOf([&] { reg->ValueExists(QStringLiteral("A")); }), expected);
}

TEST(QvRegistry, ADamagedDatabaseRaisesAndTheLogNamesItsFile)
{
    // The message stays the fixed one; the log says which file to repair.
    const QString folder = qEnvironmentVariable("UPDATER_TEST_HOME") + QStringLiteral("/damaged-registry");
    QDir().mkpath(folder);
    QFile damaged(folder + QStringLiteral("/registry.db"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(4096, 'x'));
    damaged.close();
    const QByteArray previous = qgetenv("PELMAR_REGISTRY_DIR");
    qputenv("PELMAR_REGISTRY_DIR", folder.toLocal8Bit());
    InitLog();
    auto reg = section();
    const QString error = errorOf([&] { reg->ReadInteger(QStringLiteral("A"), 1); });
    qputenv("PELMAR_REGISTRY_DIR", previous);
    EXPECT_EQ(error, QStringLiteral("Exception: Impossible to open section in the registry, the path:  HKEY_CURRENT_USER")
                         + testRoot() + QStringLiteral("Sec"));
    EXPECT_TRUE(LogText().contains(QStringLiteral("Registry database cannot be used: ") + folder
                                   + QStringLiteral("/registry.db: file is not a database")))
        << LogText().toStdString();
}

TEST(QvRegistry, BinaryReadIntoBufferChecksItsSize)
{
    auto reg = section();
    reg->WriteBinaryData(QStringLiteral("Blob"), QByteArray("abcd"));
    char buffer[8] = {};
    EXPECT_EQ(reg->ReadBinaryData(QStringLiteral("Blob"), buffer, sizeof buffer), 4);
    EXPECT_EQ(QByteArray(buffer, 4), QByteArray("abcd"));
    char small[3] = {};
    EXPECT_TRUE(errorOf([&] { reg->ReadBinaryData(QStringLiteral("Blob"), small, sizeof small); })
                    .startsWith(QStringLiteral("ERegistryException: ")));
}

TEST(QvRegistry, WritesCloseTheKeyReadsLeaveItOpen)
{
    auto reg = section();
    reg->WriteInteger(QStringLiteral("A"), 1);
    EXPECT_TRUE(reg->Reg().CurrentPath().isEmpty());
    // Nothing open: DeleteValue has no key to act on.
    EXPECT_FALSE(reg->DeleteValue(QStringLiteral("A")));

    EXPECT_EQ(reg->ReadInteger(QStringLiteral("A")), 1);
    EXPECT_FALSE(reg->Reg().CurrentPath().isEmpty());
    EXPECT_TRUE(reg->DeleteValue(QStringLiteral("A")));
    EXPECT_FALSE(reg->ValueExists(QStringLiteral("A")));

    reg->Close();
    EXPECT_TRUE(reg->Reg().CurrentPath().isEmpty());
}

TEST(QvRegistry, DeleteKeyRemovesTheSectionWithItsValues)
{
    auto reg = section();
    reg->WriteString(QStringLiteral("A"), QStringLiteral("x"));
    EXPECT_TRUE(reg->ReadString(QStringLiteral("A"), QString()) == QStringLiteral("x"));
    EXPECT_TRUE(reg->DeleteKey());
    EXPECT_FALSE(reg->Reg().KeyExists(reg->SectionKey()));
    EXPECT_EQ(reg->ReadString(QStringLiteral("A"), QStringLiteral("gone")), QStringLiteral("gone"));
}

TEST(QvRegistry, RootPathRules)
{
    TQvRegistry reg;
    EXPECT_EQ(reg.RootSection(), QStringLiteral("\\Software\\"));
    EXPECT_EQ(reg.TypeSection(), tHKEY_CURRENT_USER);
    EXPECT_EQ(reg.TypeAccess(), tKEY_ALL_ACCESS);
    reg.SetRootSection(QStringLiteral("\\Software\\A"));
    EXPECT_EQ(reg.RootSection(), QStringLiteral("\\Software\\A\\"));
    reg.SetRootSection(QString());
    EXPECT_EQ(reg.RootSection(), QString());

    // A root built from an empty registry name ends in "\\"; it names the
    // same key as the single-backslash form.
    auto doubled = section();
    doubled->SetRootSection(testRoot() + QStringLiteral("\\"));
    doubled->WriteInteger(QStringLiteral("V"), 3);
    EXPECT_EQ(section()->ReadInteger(QStringLiteral("V")), 3);
    EXPECT_EQ(doubled->SectionKey(), section()->SectionKey());
    EXPECT_FALSE(doubled->SectionKey().contains(QStringLiteral("\\\\")));
}

TEST(QvRegistry, SetSectionWithRules)
{
    struct Row {
        QString given;
        QString expected;
    };
    const Row rows[] = {
        {QString(), QStringLiteral("Params")},
        {QStringLiteral("Empty"), QString()},
        {QStringLiteral("eMPTY"), QString()},
        {QStringLiteral("Other"), QStringLiteral("Other")},
        {QStringLiteral(" Empty"), QStringLiteral(" Empty")},
        {QStringLiteral("Empty\\Sub"), QStringLiteral("Empty\\Sub")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.given.toStdString());
        TQvRegistry reg(QStringLiteral("Params"));
        reg.SetSectionWithRules(row.given);
        EXPECT_EQ(reg.Section(), row.expected);
    }
}

TEST(QvRegistry, HiveAndAccessChoices)
{
    TQvRegistry reg;
    reg.SetTypeAccess(tKEY_READ);
    EXPECT_EQ(reg.Reg().Access(), platform::KEY_READ);
    reg.SetTypeAccess(tKEY_WRITE);
    EXPECT_EQ(reg.Reg().Access(), platform::KEY_WRITE);
    reg.SetTypeAccess(tKEY_ALL_ACCESS);
    EXPECT_EQ(reg.Reg().Access(), platform::KEY_ALL_ACCESS);

    reg.SetTypeSection(tHKEY_LOCAL_MACHINE);
    EXPECT_EQ(reg.Reg().RootKey(), platform::RegHive::LocalMachine);
    EXPECT_EQ(reg.GetRootKeyName(), QStringLiteral("HKEY_LOCAL_MACHINE"));
    reg.SetTypeSection(tHKEY_CURRENT_USER);
    EXPECT_EQ(reg.GetRootKeyName(), QStringLiteral("HKEY_CURRENT_USER"));
}
