/*
 * Checks the registry store through TRegistry against a real database file. The fixture points
 * PELMAR_REGISTRY_DIR at a folder inside a temporary directory before a test makes its first
 * accessor, so the accessors, threads and helper processes of one test meet in the same file.
 * Values are written through one accessor and then read back through another, or after opening the
 * key again. Refusals come in two forms: opening, creating, copying and deleting answer false,
 * while reading or writing a value raises ERegistryException, whose whole text is compared.
 */
#include "platform/Registry.h"

#include "TestEnv.h"
#include "base/Exception.h"
#include "support/ErrorText.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cmath>
#include <thread>
#include <vector>

using namespace platform;

namespace {

// Every test gets a hive database of its own in a fresh folder.
class RegistryTest : public ::testing::Test {
protected:
    // The hive folder does not exist yet at this point: only its path goes into the variable, and
    // the store has to make the folder on first use.
    RegistryTest() : guard("PELMAR_REGISTRY_DIR", QFile::encodeName(dir.path() + QStringLiteral("/hive"))) {}

    // Must stay declared before guard. Members are initialised in this order and guard needs
    // dir.path(); on the way out the variable is put back first and the folder removed after it.
    QTemporaryDir dir;
    TEnvGuard guard;
};

// Compares the complete message, so a changed word in a registry error fails the tests that pass
// through here.
void expectRegistryError(const std::function<void()> &action, const QString &message)
{
    EXPECT_EQ(messageOf<ERegistryException>(action), message);
}

} // namespace

TEST_F(RegistryTest, ValuesOfEveryKindSurviveInTheDatabaseFile)
{
    {
        // Ends with its block, so the checks below read what reached the store and not something
        // the writer still holds.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Pelmar\\Test"), true));
        reg.WriteInteger(QStringLiteral("Count"), -5);
        reg.WriteBool(QStringLiteral("Flag"), true);
        reg.WriteString(QStringLiteral("Name"), QStringLiteral("Обновление"));
        reg.WriteExpandString(QStringLiteral("Path"), QStringLiteral("%HOME%\\x"));
        // Has an exact binary form, which lets the check below compare the doubles for equality.
        reg.WriteFloat(QStringLiteral("Ratio"), 45000.25);
        // Does not fit in 32 bits (the lowest such value is -2147483648), so a narrowing on the
        // way in or out would show.
        reg.WriteCurrencyRaw(QStringLiteral("Money"), -123456789012LL);
        // The length is given because the first byte is zero: taken as a C string, the data would
        // be empty.
        reg.WriteBinaryData(QStringLiteral("Blob"), QByteArray("\x00\x01\xff", 3));
    }
    EXPECT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/hive/registry.db")));

    TRegistry reg(KEY_READ);
    // Key and value names are found without regard to case, so other spellings than the written
    // ones are used here and in some of the reads below.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\pelmar\\test"), false));
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("SOFTWARE\\pelmar\\test")); // as given
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("count")), -5);
    EXPECT_TRUE(reg.ReadBool(QStringLiteral("FLAG")));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Name")), QStringLiteral("Обновление"));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Path")), QStringLiteral("%HOME%\\x"));
    EXPECT_EQ(reg.ReadFloat(QStringLiteral("Ratio")), 45000.25);
    EXPECT_EQ(reg.ReadCurrencyRaw(QStringLiteral("Money")), -123456789012LL);
    EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("Blob")), QByteArray("\x00\x01\xff", 3));

    // Names come back in the order they were first written and in their original spelling, not
    // sorted: Ratio stands before Money and Blob.
    EXPECT_EQ(reg.GetValueNames(),
              QStringList({"Count", "Flag", "Name", "Path", "Ratio", "Money", "Blob"}));
    // Text sizes count UTF-16 bytes with the closing zero: Name has 10 letters, (10 + 1) * 2 = 22,
    // and Path has 8 characters, (8 + 1) * 2 = 18. A float is stored as 8 bytes of binary, with no
    // kind of its own.
    const struct {
        const char *name;
        RegDataType type;
        int size;
    } kinds[] = {
        {"Count", RegDataType::DWord, 4},        {"Name", RegDataType::String, 22},
        {"Path", RegDataType::ExpandString, 18}, {"Ratio", RegDataType::Binary, 8},
        {"Blob", RegDataType::Binary, 3},        {"missing", RegDataType::None, 0},
    };
    for (const auto &k : kinds) {
        // Made anew for each row, so no row can pass on what the row before it left behind. The
        // missing value must give false together with kind None and size 0.
        RegValueInfo info;
        EXPECT_EQ(reg.GetDataInfo(QString::fromLatin1(k.name), info), k.type != RegDataType::None) << k.name;
        EXPECT_EQ(info.DataType, k.type) << k.name;
        EXPECT_EQ(info.DataSize, k.size) << k.name;
    }
}

TEST_F(RegistryTest, ReadingAnotherKindRaisesTheDataTypeError)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\K"), true));
    // Text that spells a number: ReadInteger must refuse it, not convert it.
    reg.WriteString(QStringLiteral("Text"), QStringLiteral("7"));
    reg.WriteInteger(QStringLiteral("Number"), 7);
    // The right kind, but half of the 8 bytes that ReadFloat and ReadCurrencyRaw want. Only the
    // length can give it away, so these two errors name sizes as well as kinds.
    reg.WriteBinaryData(QStringLiteral("Short"), QByteArray(4, '\0'));

    // The error names the key, the kind found and the kind wanted, for the
    // one who has to fix the value.
    const struct {
        const char *value;
        std::function<void(TRegistry &, const QString &)> read;
        const char *found;
        const char *expected;
    } cases[] = {
        {"Text", [](TRegistry &r, const QString &n) { r.ReadInteger(n); }, "REG_SZ", "REG_DWORD"},
        {"Text", [](TRegistry &r, const QString &n) { r.ReadBool(n); }, "REG_SZ", "REG_DWORD"},
        {"Number", [](TRegistry &r, const QString &n) { r.ReadString(n); }, "REG_DWORD", "REG_SZ"},
        {"Number", [](TRegistry &r, const QString &n) { r.ReadBinaryData(n); }, "REG_DWORD", "REG_BINARY"},
        {"Short", [](TRegistry &r, const QString &n) { r.ReadFloat(n); }, "REG_BINARY of 4 bytes", "REG_BINARY of 8 bytes"},
        {"Short", [](TRegistry &r, const QString &n) { r.ReadCurrencyRaw(n); }, "REG_BINARY of 4 bytes", "REG_BINARY of 8 bytes"},
        {"Absent", [](TRegistry &r, const QString &n) { r.ReadInteger(n); }, "no such value", "REG_DWORD"},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromLatin1(c.value);
        // For the first row the text becomes: Invalid data type for 'Text' in HKEY_CURRENT_USER\K:
        // REG_SZ found, REG_DWORD expected.
        expectRegistryError([&] { c.read(reg, name); },
                            QStringLiteral("Invalid data type for '%1' in HKEY_CURRENT_USER\\K: %2 found, %3 expected")
                                .arg(name, QLatin1String(c.found), QLatin1String(c.expected)));
    }
    // A new accessor has no open key, so this message can name neither a path nor a kind.
    expectRegistryError([] { TRegistry().ReadString(QStringLiteral("Path")); },
                        QStringLiteral("Invalid data type for 'Path': no key is open"));
    // Writing another kind replaces the value and its kind.
    reg.WriteInteger(QStringLiteral("Text"), 8);
    // Would raise, as in the first row of the table, if the value had kept its old kind.
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Text")), 8);
}

TEST_F(RegistryTest, KeysNestOpenRelativelyAndDeleteWithTheirSubtree)
{
    TRegistry reg;
    // Makes the missing parents too: Root, B and Deep come from this one call.
    ASSERT_TRUE(reg.CreateKey(QStringLiteral("\\Root\\B\\Deep")));
    ASSERT_TRUE(reg.CreateKey(QStringLiteral("\\Root\\a")));
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\ROOT\\b\\deep")));
    // Empty parts, as from a root that ends in "\\", name the same key.
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\Root\\\\B\\")));
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\Root\\Missing"), false));

    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Root"), false));
    // Sorted without regard to case, unlike value names, which keep their order of creation. By
    // character code or by creation, B would come first.
    EXPECT_EQ(reg.GetKeyNames(), QStringList({"a", "B"}));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("B"), false)); // relative to \Root
    // The relative name is joined to the path of the key open before, and the result carries no
    // leading backslash.
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("Root\\B"));
    reg.WriteString(QStringLiteral("v"), QStringLiteral("1"));
    // Deep is the open key from here on, so the delete below takes it away from under this
    // accessor.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Deep"), false));
    reg.WriteString(QStringLiteral("w"), QStringLiteral("2"));

    // Named in another case, the key goes with everything below it, while its sibling stays.
    ASSERT_TRUE(reg.DeleteKey(QStringLiteral("\\root\\b")));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Root\\B\\Deep")));
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\Root\\a")));
    // The open key went with its parent: writing to it fails.
    expectRegistryError([&] { reg.WriteString(QStringLiteral("w"), QStringLiteral("3")); },
                        QStringLiteral("Failed to set data for 'w'"));
    // A key made again under the same name starts empty.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Root\\B\\Deep"), true));
    // If the delete had left the old values behind, w would turn up here again.
    EXPECT_TRUE(reg.GetValueNames().isEmpty());
    // The root of the hive cannot be deleted; the answer is the same false as for a key that does
    // not exist.
    EXPECT_FALSE(reg.DeleteKey(QStringLiteral("\\")));
    EXPECT_FALSE(reg.DeleteKey(QStringLiteral("\\Nowhere")));
}

TEST_F(RegistryTest, CopyKeyTreeCopiesValuesAndSubkeysAndKeepsTheSource)
{
    TRegistry reg;
    // The source tree holds a value at its top and another two levels down. Params between them
    // has no values, so the copy has to go on through a key that is empty but for its subkey.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\App\\2.49"), true));
    reg.WriteInteger(QStringLiteral("Kind"), 4);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\App\\2.49\\Params\\Inner"), true));
    reg.WriteString(QStringLiteral("Path"), QStringLiteral("\\\\host\\upd"));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\App\\2.50"), true));
    reg.WriteInteger(QStringLiteral("Kind"), 1); // replaced by the copy
    reg.WriteInteger(QStringLiteral("Own"), 9);  // kept
    // With no key open, the copy has only its two absolute paths to work from.
    reg.CloseKey();

    ASSERT_TRUE(reg.CopyKeyTree(QStringLiteral("\\App\\2.49"), QStringLiteral("\\App\\2.50")));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\App\\2.50"), false));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Kind")), 4);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Own")), 9);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\App\\2.50\\Params\\Inner"), false));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Path")), QStringLiteral("\\\\host\\upd"));
    // The source must still hold its value: this is a copy, not a move.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\App\\2.49\\Params\\Inner"), false));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Path")), QStringLiteral("\\\\host\\upd"));

    // Here the target and its parent are both missing, and the copy makes them.
    EXPECT_TRUE(reg.CopyKeyTree(QStringLiteral("\\App\\2.49"), QStringLiteral("\\New\\Place")));
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\New\\Place\\Params\\Inner")));
    EXPECT_FALSE(reg.CopyKeyTree(QStringLiteral("\\App\\2.48"), QStringLiteral("\\App\\2.51")));
    // A missing source must be noticed before the target is made, or an empty 2.51 would be left
    // here.
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\App\\2.51")));
    // Into itself would never end; refused without leaving a half copy.
    EXPECT_FALSE(reg.CopyKeyTree(QStringLiteral("\\App"), QStringLiteral("\\App\\2.49\\Loop")));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\App\\2.49\\Loop")));
}

TEST_F(RegistryTest, ReadOnlyAccessCannotWrite)
{
    // Stays open through the whole test: it makes the value that the others may not change and
    // deletes it at the end.
    TRegistry writer;
    ASSERT_TRUE(writer.OpenKey(QStringLiteral("\\K"), true));
    writer.WriteInteger(QStringLiteral("v"), 1);

    // This accessor has the default access and is limited by the way it opens the key; the one
    // named reading gets its limit from KEY_READ in the constructor. Both must refuse a write with
    // the same error.
    TRegistry readOnly;
    ASSERT_TRUE(readOnly.OpenKeyReadOnly(QStringLiteral("\\K")));
    EXPECT_EQ(readOnly.ReadInteger(QStringLiteral("v")), 1);
    expectRegistryError([&] { readOnly.WriteInteger(QStringLiteral("v"), 2); },
                        QStringLiteral("Failed to set data for 'v'"));
    // A refused delete answers false, where a refused write raises.
    EXPECT_FALSE(readOnly.DeleteValue(QStringLiteral("v")));
    EXPECT_FALSE(readOnly.OpenKeyReadOnly(QStringLiteral("\\Missing")));

    TRegistry reading(KEY_READ);
    ASSERT_TRUE(reading.OpenKey(QStringLiteral("\\K"), false));
    expectRegistryError([&] { reading.WriteString(QStringLiteral("s"), QString()); },
                        QStringLiteral("Failed to set data for 's'"));

    // No key was ever opened here. Writing raises the same error as a write without the right to
    // do so, but asking whether a value exists is simply answered with false.
    TRegistry closed;
    expectRegistryError([&] { closed.WriteInteger(QStringLiteral("x"), 1); },
                        QStringLiteral("Failed to set data for 'x'"));
    EXPECT_FALSE(closed.ValueExists(QStringLiteral("v")));

    // Succeeds under another case, which also shows that the refused delete above left the value
    // in place. The second delete finds nothing and answers false.
    EXPECT_TRUE(writer.DeleteValue(QStringLiteral("V")));
    EXPECT_FALSE(writer.ValueExists(QStringLiteral("v")));
    EXPECT_FALSE(writer.DeleteValue(QStringLiteral("v")));
}

TEST_F(RegistryTest, MachineHiveIsReadOnlyAndAbsentWithoutItsFile)
{
    {
        TEnvGuard machine("PELMAR_MACHINE_REGISTRY_DIR", QFile::encodeName(dir.path() + QStringLiteral("/none")));
        TRegistry reg;
        reg.SetRootKey(RegHive::LocalMachine);
        // The create flag does not help: a machine hive without its file is not made on demand.
        EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\Software"), true));
        EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Software")));
    }
    {
        // A machine database prepared the way an administrator would: as a
        // user hive elsewhere.
        TEnvGuard user("PELMAR_REGISTRY_DIR", QFile::encodeName(dir.path() + QStringLiteral("/machine")));
        // While the guard above is in force, the user hive is the machine folder. At the end of
        // the block the fixture's folder is back in the variable, so the real user hive never
        // receives this key.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Pelmar"), true));
        reg.WriteString(QStringLiteral("Server"), QStringLiteral("app01"));
    }
    TEnvGuard machine("PELMAR_MACHINE_REGISTRY_DIR", QFile::encodeName(dir.path() + QStringLiteral("/machine")));
    TRegistry reg;
    reg.SetRootKey(RegHive::LocalMachine);
    // The create flag does no harm when the key is already there. It opens for reading, and the
    // changes tried below are still refused.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\software\\pelmar"), true));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Server")), QStringLiteral("app01"));
    expectRegistryError([&] { reg.WriteString(QStringLiteral("Server"), QStringLiteral("x")); },
                        QStringLiteral("Failed to set data for 'Server'"));
    EXPECT_FALSE(reg.CreateKey(QStringLiteral("\\Software\\New")));
    EXPECT_FALSE(reg.DeleteKey(QStringLiteral("\\Software\\Pelmar")));
    // Switching back reaches the user hive, which does not have the key.
    reg.SetRootKey(RegHive::CurrentUser);
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Software\\Pelmar")));
}

TEST_F(RegistryTest, DatabaseAndFolderArePrivate)
{
    TRegistry reg;
    // The folder and the database come into being with this first write, so it has to precede the
    // checks of their permissions.
    ASSERT_TRUE(reg.CreateKey(QStringLiteral("\\K")));
    const QString folder = RegistryDirectory();
    EXPECT_EQ(folder, dir.path() + QStringLiteral("/hive"));
    // Mode 0700, compared exactly, so any right for group or others fails. Qt reports the rights
    // twice, for the owner and for the current user, who are the same here.
    EXPECT_EQ(QFileInfo(folder).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
                  | QFile::ExeUser);
    // Mode 0600: as for the folder, but without the right to execute.
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/registry.db")).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

TEST_F(RegistryTest, TwoProcessesWriteAndReadTheSameStore)
{
    const QString key = QStringLiteral("\\Shared\\Key");
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(key, true));
        reg.WriteString(QStringLiteral("FromParent"), QStringLiteral("привет"));
    }
    // Two writers at once, each value its own transaction, while this
    // process writes as well.
    QProcess first;
    QProcess second;
    // Each helper is expected to leave 150 values whose names are its prefix and a number from 0
    // to 149, each holding that number. The prefixes keep the three writers apart, so no write can
    // hide the loss of another.
    first.start(QStringLiteral(PLATFORM_TEST_HELPER), {"registry-write", key, "a", "150"});
    second.start(QStringLiteral(PLATFORM_TEST_HELPER), {"registry-write", key, "b", "150"});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(second.waitForStarted());
    // A new accessor for each value, so opening the store competes with the two helpers as well as
    // writing to it.
    for (int i = 0; i < 150; ++i) {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(key, true));
        reg.WriteInteger(QStringLiteral("c%1").arg(i), i);
    }
    // An exit code means something only after the process has ended, so a helper that hangs for a
    // minute stops the test here.
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, false));
    // FromParent and 150 values from each of three writers make 451; a lost write would lower the
    // count.
    EXPECT_EQ(reg.GetValueNames().size(), 1 + 3 * 150);
    for (const char *prefix : {"a", "b", "c"})
        for (int i : {0, 77, 149})
            EXPECT_EQ(reg.ReadInteger(QLatin1String(prefix) + QString::number(i)), i) << prefix << i;

    QProcess reader;
    reader.start(QStringLiteral(PLATFORM_TEST_HELPER), {"registry-read", key, "FROMPARENT"});
    ASSERT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(reader.exitCode(), 0);
    // Compared whole, so the helper must print the value as UTF-8 and nothing else, not even a
    // line end.
    EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()), QStringLiteral("привет"));
}

TEST_F(RegistryTest, ThreadsOpenAndWriteAFreshStoreAtOnce)
{
    // Connections of their own, let go at the same moment on a store that
    // does not exist yet: each one switches the empty file to WAL and makes
    // the schema while the others do the same and already write. Rounds,
    // because one round often passes by luck.
    constexpr int kThreads = 12;
    // None of its four levels exists when a round begins, so the threads also compete to create
    // the parents.
    const QString key = QStringLiteral("\\Software\\Pelmar\\ClientUpdater\\Updater");
    int failures = 0;
    for (int round = 0; round < 50; ++round) {
        // The variable changes only while no worker runs: it is set before the first thread starts
        // and put back after the last one is joined.
        TEnvGuard here("PELMAR_REGISTRY_DIR", QFile::encodeName(dir.path() + QStringLiteral("/threads%1").arg(round)));
        std::barrier start(kThreads);
        std::atomic<int> failed{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                // Nobody touches the store until all twelve are here. Without this the first
                // threads could finish the setup before the last ones had started.
                start.arrive_and_wait();
                TRegistry reg;
                if (!reg.OpenKey(key, true)) {
                    ++failed;
                    return;
                }
                // Caught inside the thread, because an exception that leaves a thread's function
                // ends the whole process.
                try {
                    reg.WriteInteger(QStringLiteral("t%1").arg(i), i);
                } catch (const Exception &) {
                    ++failed;
                }
            });
        for (std::thread &t : threads)
            t.join();
        failures += failed;
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(key, false)) << "round " << round;
        // Each thread that reported success wrote a name of its own: with 2 failures, 10 values
        // must be there. Fewer would mean a write that was reported as done but got lost.
        EXPECT_EQ(reg.GetValueNames().size(), kThreads - failed) << "round " << round;
    }
    EXPECT_EQ(failures, 0) << "opens or writes refused";
}

TEST_F(RegistryTest, ATransactionIsSeenWholeOrNotAtAll)
{
    TRegistry writer;
    ASSERT_TRUE(writer.StartTransaction());
    // The refusal must leave the first transaction running, since the steps below still belong to
    // it.
    EXPECT_FALSE(writer.StartTransaction()) << "one at a time";
    ASSERT_TRUE(writer.OpenKey(QStringLiteral("\\Batch"), true));
    writer.WriteInteger(QStringLiteral("A"), 1);
    writer.WriteString(QStringLiteral("B"), QStringLiteral("b"));
    // Takes back the new key as well as its values, which the next check sees through another
    // accessor.
    writer.RollbackTransaction();
    EXPECT_FALSE(TRegistry().KeyExists(QStringLiteral("\\Batch")));

    ASSERT_TRUE(writer.StartTransaction());
    // Opened again with the create flag, because the rollback removed the key this accessor had
    // open.
    ASSERT_TRUE(writer.OpenKey(QStringLiteral("\\Batch"), true));
    writer.WriteInteger(QStringLiteral("A"), 1);
    writer.WriteInteger(QStringLiteral("B"), 2);
    ASSERT_TRUE(writer.CommitTransaction());
    TRegistry reader(KEY_READ);
    ASSERT_TRUE(reader.OpenKeyReadOnly(QStringLiteral("\\Batch")));
    EXPECT_EQ(reader.GetValueNames(), QStringList({"A", "B"}));

    // An accessor that ends without the commit leaves nothing behind.
    {
        TRegistry dropped;
        ASSERT_TRUE(dropped.StartTransaction());
        ASSERT_TRUE(dropped.OpenKey(QStringLiteral("\\Batch"), false));
        dropped.WriteInteger(QStringLiteral("C"), 3);
    }
    EXPECT_FALSE(reader.ValueExists(QStringLiteral("C")));
}
