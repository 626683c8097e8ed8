// The parameter store: declared types, the same-value rule, listeners,
// Reset and Load, over the real registry database of the test process.
#include "base/Exception.h"
#include "common/VarsInit.h"
#include "params/RegParams.h"
#include "support/ErrorText.h"

#include <QDate>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

class TTestParams : public TParams {
public:
    bool FailInDefine = false;

protected:
    void DefineParams() override
    {
        SetValue(QStringLiteral("Count"), 0);
        SetValue(QStringLiteral("Enabled"), false);
        if (FailInDefine)
            throw Exception(QStringLiteral("define failed"));
        SetValue(QStringLiteral("Title"), QString());
    }
};

class RegParamsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        ResetVars();
        Vars().RegistryRoot = QStringLiteral("\\Software\\ParamsTest\\Store_%1\\").arg(QString::fromLatin1(info->name()));
        raw = std::make_unique<TQvRegistry>(QStringLiteral("Params"));
        raw->SetRootSection(Vars().RegistryRoot);
    }
    void TearDown() override { ResetVars(); }

    // What the registry holds, looked at behind the store's back.
    QStringList storedNames()
    {
        raw->Open();
        QStringList names = raw->Reg().GetValueNames();
        raw->Close();
        names.sort(Qt::CaseInsensitive);
        return names;
    }

    std::unique_ptr<TQvRegistry> raw;
};

} // namespace

TEST_F(RegParamsTest, LoadOnAFreshMachineCreatesTheSectionAndWritesNoDefaults)
{
    TTestParams params;
    EXPECT_EQ(params.CurrentSection(), QStringLiteral("Params"));
    params.Load();
    EXPECT_TRUE(raw->Reg().KeyExists(raw->SectionKey()));
    EXPECT_TRUE(storedNames().isEmpty());
    EXPECT_EQ(params.GetValue(QStringLiteral("Count")), QVariant(0));
    EXPECT_EQ(params.GetValue(QStringLiteral("Enabled")), QVariant(false));
    EXPECT_EQ(params.GetValue(QStringLiteral("Title")), QVariant(QString()));
    EXPECT_EQ(params.ParamType(QStringLiteral("Enabled")), tpBool);
}

TEST_F(RegParamsTest, ChangesAreWrittenInTheDeclaredTypeAndSameValuesAreNot)
{
    TTestParams params;
    params.Load();
    int calls = 0;
    params.addListener(QStringLiteral("Count"), this, [&] { ++calls; });

    params.SetValue(QStringLiteral("Count"), QStringLiteral("7"));
    EXPECT_EQ(calls, 1);
    raw->Open();
    EXPECT_EQ(raw->Reg().GetDataType(QStringLiteral("Count")), platform::RegDataType::DWord);
    EXPECT_EQ(raw->ReadInteger(QStringLiteral("Count")), 7);

    // Remove the stored value: a write of the same value would bring it back.
    EXPECT_TRUE(raw->DeleteValue(QStringLiteral("Count")));
    params.SetValue(QStringLiteral("Count"), 7);
    params.SetValue(QStringLiteral("COUNT"), QStringLiteral("7"));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(storedNames().isEmpty());

    params.SetValue(QStringLiteral("count"), 8);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(raw->ReadInteger(QStringLiteral("Count")), 8);

    params.SetValue(QStringLiteral("Enabled"), 1);
    params.SetValue(QStringLiteral("Title"), 12);
    EXPECT_TRUE(raw->ReadBool(QStringLiteral("Enabled")));
    EXPECT_EQ(raw->Reg().GetDataType(QStringLiteral("Enabled")), platform::RegDataType::DWord);
    EXPECT_EQ(raw->ReadString(QStringLiteral("Title")), QStringLiteral("12"));
    // Texts compare exactly.
    params.SetValue(QStringLiteral("Title"), QStringLiteral("a"));
    params.SetValue(QStringLiteral("Title"), QStringLiteral("A"));
    EXPECT_EQ(raw->ReadString(QStringLiteral("Title")), QStringLiteral("A"));
}

TEST_F(RegParamsTest, ListenersRunInOrderOnceEachAndCanBeRemoved)
{
    TTestParams params;
    params.Load();
    QStringList calls;
    int first = 0;
    int second = 0;
    params.addListener(QStringLiteral("Title"), &first, [&] { calls << QStringLiteral("first"); });
    params.addListener(QStringLiteral("Title"), &second, [&] { calls << QStringLiteral("second"); });
    params.addListener(QStringLiteral("title"), &first, [&] { calls << QStringLiteral("again"); });

    params.SetValue(QStringLiteral("Title"), QStringLiteral("x"));
    EXPECT_EQ(calls, QStringList({QStringLiteral("first"), QStringLiteral("second")}));

    calls.clear();
    params.removeListener(QStringLiteral("Title"), &first);
    params.removeListener(QStringLiteral("Count"), &first); // has none
    params.SetValue(QStringLiteral("Title"), QStringLiteral("y"));
    EXPECT_EQ(calls, QStringList({QStringLiteral("second")}));

    // Reset runs the listeners of values it sets back, and writes nothing.
    calls.clear();
    params.Reset();
    EXPECT_EQ(calls, QStringList({QStringLiteral("second")}));
    EXPECT_EQ(params.GetValue(QStringLiteral("Title")), QVariant(QString()));
    EXPECT_EQ(raw->ReadString(QStringLiteral("Title")), QStringLiteral("y"));
    calls.clear();
    params.Reset();
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(RegParamsTest, UnknownNamesRaiseNotFound)
{
    TTestParams params;
    params.Load();
    const QString expected = QStringLiteral("Exception: Параметр Nope не найден");
    EXPECT_EQ(errorOf([&] { params.GetValue(QStringLiteral("Nope")); }), expected);
    EXPECT_EQ(errorOf([&] { params.IndexOfParam(QStringLiteral("Nope")); }), expected);
    EXPECT_EQ(errorOf([&] { params.addListener(QStringLiteral("Nope"), this, [] {}); }), expected);
    EXPECT_EQ(errorOf([&] { params.removeListener(QStringLiteral("Nope"), this); }), expected);
    EXPECT_EQ(params.IndexOfParam(QStringLiteral("enabled")), 1);
}

TEST_F(RegParamsTest, UnsupportedValueTypesLeaveTheStoreUnchanged)
{
    struct Row {
        const char *what;
        QVariant value;
        QString error;
    };
    const QString int64 = QStringLiteral("Exception: Параметр int64 пока не обрабатывается");
    const QString wrong = QStringLiteral("Exception: Неверный тип параметра");
    const Row rows[] = {
        {"qlonglong", QVariant(qlonglong(1)), int64},
        {"qulonglong", QVariant(qulonglong(1)), int64},
        {"double", QVariant(1.5), wrong},
        {"bytes", QVariant(QByteArray("x")), wrong},
        {"date", QVariant(QDate(2024, 1, 2)), wrong},
        {"null", QVariant(), wrong},
    };
    TTestParams params;
    params.Load();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(errorOf([&] { params.SetValue(QStringLiteral("New"), row.value); }), row.error);
        EXPECT_EQ(params.Count(), 3);
    }
    EXPECT_TRUE(storedNames().isEmpty());

    // The small integer types are all integers.
    params.SetValue(QStringLiteral("Byte"), QVariant::fromValue<uchar>(200));
    params.SetValue(QStringLiteral("Short"), QVariant::fromValue<short>(-3));
    params.SetValue(QStringLiteral("Word"), QVariant::fromValue<ushort>(65535));
    params.SetValue(QStringLiteral("UInt"), QVariant::fromValue<uint>(4000000000u));
    for (const char *name : {"Byte", "Short", "Word", "UInt"})
        EXPECT_EQ(params.ParamType(QString::fromLatin1(name)), tpInteger) << name;
    EXPECT_EQ(raw->ReadInteger(QStringLiteral("Word")), 65535);
    EXPECT_EQ(static_cast<uint>(raw->ReadInteger(QStringLiteral("UInt"))), 4000000000u);
}

TEST_F(RegParamsTest, AValueThatCannotTakeTheDeclaredTypeChangesNothing)
{
    TTestParams params;
    params.Load();
    params.SetValue(QStringLiteral("Count"), 4);
    int calls = 0;
    params.addListener(QStringLiteral("Count"), this, [&] { ++calls; });
    EXPECT_TRUE(errorOf([&] { params.SetValue(QStringLiteral("Count"), QStringLiteral("four")); })
                    .startsWith(QStringLiteral("EVariantError: ")));
    EXPECT_TRUE(errorOf([&] { params.SetValue(QStringLiteral("Enabled"), QStringLiteral("maybe")); })
                    .startsWith(QStringLiteral("EVariantError: ")));
    EXPECT_EQ(params.GetValue(QStringLiteral("Count")), QVariant(4));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(raw->ReadInteger(QStringLiteral("Count")), 4);
}

TEST_F(RegParamsTest, LoadTakesStoredValuesWithoutListenersOrWrites)
{
    raw->WriteInteger(QStringLiteral("count"), 12);
    raw->WriteBool(QStringLiteral("Enabled"), true);
    raw->WriteString(QStringLiteral("Title"), QStringLiteral("Привет"));
    TTestParams params;
    params.Reset();
    int calls = 0;
    params.addListener(QStringLiteral("Count"), this, [&] { ++calls; });
    params.Load();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(params.GetValue(QStringLiteral("Count")), QVariant(12));
    EXPECT_EQ(params.GetValue(QStringLiteral("Enabled")), QVariant(true));
    EXPECT_EQ(params.GetValue(QStringLiteral("Title")), QVariant(QStringLiteral("Привет")));
    EXPECT_EQ(params.Mode(), mdNormal);
}

TEST_F(RegParamsTest, AMistypedRegistryValueFailsLoadAndAppliesNoReadValue)
{
    // Values are read in name order; the bad one comes last.
    raw->WriteInteger(QStringLiteral("Count"), 9);
    raw->WriteInteger(QStringLiteral("Title"), 1);
    TTestParams params;
    EXPECT_TRUE(errorOf([&] { params.Load(); }).startsWith(QStringLiteral("ERegistryException: ")));
    EXPECT_EQ(params.GetValue(QStringLiteral("Count")), QVariant(0));
    EXPECT_EQ(params.GetValue(QStringLiteral("Title")), QVariant(QString()));
}

TEST_F(RegParamsTest, ResetRestoresTheModeWhenDefineParamsFails)
{
    TTestParams params;
    params.FailInDefine = true;
    EXPECT_EQ(errorOf([&] { params.Reset(); }), QStringLiteral("Exception: define failed"));
    EXPECT_EQ(params.Mode(), mdNormal);
    // Still in normal mode: the next change is written.
    params.SetValue(QStringLiteral("Count"), 3);
    EXPECT_EQ(raw->ReadInteger(QStringLiteral("Count")), 3);
}

TEST_F(RegParamsTest, TwoProcessesShareTheStore)
{
    TTestParams params;
    params.SetCurrentSection(QStringLiteral("Shared"));
    params.Load();
    params.SetValue(QStringLiteral("Count"), 5);
    params.SetValue(QStringLiteral("Title"), QStringLiteral("Общий"));

    QProcess child;
    child.start(QStringLiteral(PARAMS_REGTOOL),
                {Vars().RegistryRoot, QStringLiteral("Count=6"), QStringLiteral("Enabled=True")});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(child.readAllStandardOutput()),
              QStringLiteral("Count=5\nEnabled=false\nTitle=Общий\n"));

    params.Load();
    EXPECT_EQ(params.GetValue(QStringLiteral("Count")), QVariant(6));
    EXPECT_EQ(params.GetValue(QStringLiteral("Enabled")), QVariant(true));
    EXPECT_EQ(params.GetValue(QStringLiteral("Title")), QVariant(QStringLiteral("Общий")));
}
