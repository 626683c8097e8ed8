// Registration-free creation of COM objects: the class tables, the three
// message forms, the registry fallback and unloading a library copy.
#include "base/Exception.h"
#include "common/ComObj.h"
#include "platform/Com.h"
#include "platform/Registry.h"
#include "support/ErrorText.h"
#include "tests/com/ComTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::Com::GUIDToString;

namespace {

// Gives each test class tables that have just been reset and a temporary folder of its own. The
// tables outlive a single test, so they are reset both before and after it.
class ComObjTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetComTables();
        ASSERT_TRUE(FDir.isValid());
    }
    void TearDown() override { ResetComTables(); }

    // A copy of the test component library under another name.
    QString Copy(const QString &name)
    {
        const QString path = FDir.filePath(name);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(QFile::copy(ComTestLibraryPath(), path));
        return path;
    }

    // Calls through the interface instead of only checking the pointer, so a match proves a
    // working object. A missing interface or a failed call gives an empty string, which no
    // comparison here expects.
    static QString WidgetName(const TComPtr<IUnknown> &object)
    {
        const TComPtr<comtest::IWidget> widget = object.As<comtest::IWidget>(comtest::IID_IWidget);
        TBStr name;
        if (!widget || widget->GetName(name.Out()) != S_OK)
            return QString();
        return name.ToString();
    }

    // Builds the tail that creation errors carry after their main text: two carriage returns, a
    // heading, then the library file and the braced class id on lines of their own.
    static QString Addition(const QString &file, const TGUID &id)
    {
        return QStringLiteral("\r\rОшибка при создании COM-объекта:\rБиблиотека: ") + file
               + QStringLiteral("\rКласс: ") + GUIDToString(id);
    }

    QTemporaryDir FDir;
};

TEST(ComGuidText, ParsesOnlyTheBracedFormAndFormatsUpperCase)
{
    const TGUID id = {0x045B5F7C, 0x8761, 0x4B67, {0xA0, 0xCB, 0x61, 0xE2, 0xD6, 0x39, 0x48, 0x83}};
    EXPECT_EQ(GUIDToString(id), QStringLiteral("{045B5F7C-8761-4B67-A0CB-61E2D6394883}"));

    // Besides the two valid spellings, the table holds text without braces, a last group that is
    // too short, a hyphen moved by one place with the total length unchanged, a letter that is no
    // hex digit, and a plus sign that a lenient number parser would accept.
    struct Case {
        const char *text;
        bool valid;
    } cases[] = {
        {"{045B5F7C-8761-4B67-A0CB-61E2D6394883}", true},
        {"{045b5f7c-8761-4b67-a0cb-61e2d6394883}", true},
        {"045B5F7C-8761-4B67-A0CB-61E2D6394883", false},
        {"{045B5F7C-8761-4B67-A0CB-61E2D639488}", false},
        {"{045B5F7C-8761-4B67A-0CB-61E2D6394883}", false},
        {"{045B5F7C-8761-4B67-A0CB-61E2D639488G}", false},
        {"{+45B5F7C-8761-4B67-A0CB-61E2D6394883}", false},
        {"", false},
    };
    for (const Case &c : cases) {
        TGUID parsed;
        EXPECT_EQ(platform::Com::TryStringToGUID(QString::fromLatin1(c.text), parsed), c.valid) << c.text;
        if (c.valid) {
            // Compared only after success; the test promises nothing about parsed when the text is
            // refused.
            EXPECT_TRUE(parsed == id) << c.text;
        }
    }
    // The throwing form reports the same kind of bad text by an exception instead of a false
    // result.
    EXPECT_THROW(platform::Com::StringToGUID(QStringLiteral("{nope}")), EOleSysError);
}

TEST_F(ComObjTest, NamesAreCaseInsensitiveAndTheErrorRepeatsTheNameAsGiven)
{
    RegisterComLibrary(ComTestLibraryPath());
    EXPECT_EQ(WidgetName(CreateComObjectByName(QStringLiteral("comtestlib.widget"))), QStringLiteral("widget"));
    EXPECT_EQ(WidgetName(CreateComObjectByName(QStringLiteral("COMTESTLIB.WIDGET"))), QStringLiteral("widget"));

    // Interfaces of the type library are not classes.
    for (const QString &name : {QStringLiteral("ComTestLib.Gadget"), QStringLiteral("ComTestLib.IWidget")}) {
        // raisedBy records its own failure when nothing suitable is raised, so the if only guards
        // the access and the loop still reaches the second name.
        if (const auto raised = raisedBy<EOleSysError>([&] { CreateComObjectByName(name); })) {
            EXPECT_EQ(raised->Message(), QStringLiteral("Класс ") + name + QStringLiteral(" не зарегистрирован."));
            EXPECT_EQ(raised->ErrorCode(), REGDB_E_CLASSNOTREG);
        }
    }
}

TEST_F(ComObjTest, UnknownClassIdNamesTheBracedId)
{
    // The small byte values show the zero padding: 1 to 8 must print as 0102-030405060708, the
    // first two bytes forming a group of their own.
    const TGUID unknown = {0x0BADC0DE, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(messageOf<EOleSysError>([&] { CreateComObjectByGUID(unknown); }),
              QStringLiteral("Класс {0BADC0DE-1234-5678-0102-030405060708} не зарегистрирован."));
}

TEST_F(ComObjTest, LibraryThatCannotBeLoadedGivesSystemTextThenLibraryAndClass)
{
    const QString file = Copy(QStringLiteral("Gone.dll"));
    RegisterComLibrary(file);
    // Removed only after registration, which has to read the type library from the file. Thus it
    // is the creation that fails, not the registration.
    ASSERT_TRUE(QFile::remove(file));
    const QString message = messageOf<EOSError>([] { CreateComObjectByGUID(comtest::CLASS_Widget); });
    const QString addition = Addition(file, comtest::CLASS_Widget);
    // Fatal, because chopped() below must not be asked to cut more characters than the message
    // has.
    ASSERT_TRUE(message.endsWith(addition)) << message.toStdString();
    // The tail names the file too, so it is cut off first; otherwise the search for the name would
    // succeed whatever the loader said.
    const QString systemText = message.chopped(addition.size());
    // The loader's own words, which name the file.
    EXPECT_TRUE(systemText.contains(QStringLiteral("Gone.dll"))) << systemText.toStdString();
}

TEST_F(ComObjTest, ClassWithoutClassObjectGivesTheFactoryMessage)
{
    RegisterComLibrary(ComTestLibraryPath());
    // The type library lists this class, so the lookup succeeds and the library is loaded; the
    // failure comes only when its class object is asked for.
    const auto raised = raisedBy<EOleSysError>([] { CreateComObjectByGUID(comtest::CLASS_NoFactory); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->Message(),
              QStringLiteral("Не найдена подходящая class factory. Возможно, класс неправильно зарегистрирован")
                  + Addition(ComTestLibraryPath(), comtest::CLASS_NoFactory));
    EXPECT_EQ(raised->ErrorCode(), CLASS_E_CLASSNOTAVAILABLE);
}

// Both copies carry the same class ids, so the second registration must replace the entries of the
// first.
TEST_F(ComObjTest, SecondLibraryWithTheSameClassIdWins)
{
    const QString first = Copy(QStringLiteral("First.dll"));
    const QString second = Copy(QStringLiteral("Second.dll"));
    RegisterComLibrary(first);
    RegisterComLibrary(second);
    EXPECT_EQ(ComClassFile(comtest::CLASS_Widget), second);
    EXPECT_EQ(WidgetName(CreateComObjectByName(QStringLiteral("ComTestLib.Widget"))), QStringLiteral("widget"));
    // The widget name is the same from either copy. Only the loaded modules show which file really
    // served the object, and that the first was not loaded at all.
    EXPECT_TRUE(platform::Com::FindLoadedModule(second));
    EXPECT_FALSE(platform::Com::FindLoadedModule(first));
}

TEST_F(ComObjTest, RegisterComLibrariesTakesMatchingFilesAndIgnoresAnEmptyFolder)
{
    const QString empty = FDir.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    EXPECT_NO_THROW(RegisterComLibraries(empty, QStringLiteral("*.ocx")));
    EXPECT_FALSE(ComClassRegistered(comtest::CLASS_Widget));

    const QString controls = FDir.filePath(QStringLiteral("controls"));
    ASSERT_TRUE(QDir().mkpath(controls));
    // The upper-case extension checks that the "*.ocx" pattern matches regardless of case.
    ASSERT_TRUE(QFile::copy(ComTestLibraryPath(), controls + QStringLiteral("/Grid.OCX")));
    QFile notes(controls + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    // Registering a file without a type library raises, as the next test shows, so a quiet run
    // below means that the pattern kept this one out.
    notes.write("not a library");
    notes.close();

    RegisterComLibraries(QDir::toNativeSeparators(controls), QStringLiteral("*.ocx"));
    EXPECT_EQ(ComClassFile(comtest::CLASS_Widget), controls + QStringLiteral("/Grid.OCX"));
}

TEST_F(ComObjTest, FileWithoutTypeLibraryRaisesAndKeepsEarlierEntries)
{
    RegisterComLibrary(ComTestLibraryPath());
    const QString bogus = FDir.filePath(QStringLiteral("Bogus.dll"));
    QFile file(bogus);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("MZ but not really");
    // Closed first, so that the buffered bytes are on disk when the library reads the file.
    file.close();
    const auto raised = raisedBy<EOleSysError>([&] { RegisterComLibrary(bogus); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->ErrorCode(), TYPE_E_CANTLOADLIBRARY);
    EXPECT_FALSE(raised->Message().isEmpty());
    // A shared object that carries no type library is refused as well.
    EXPECT_THROW(RegisterComLibrary(QString::fromUtf8(PLAIN_SHARED_LIBRARY)), EOleSysError);
    // Neither of the two refused files may disturb the entry made at the start.
    EXPECT_EQ(ComClassFile(comtest::CLASS_Widget), ComTestLibraryPath());
}

TEST_F(ComObjTest, ClassOutsideTheTablesComesFromItsRegistryRegistration)
{
    const QString file = Copy(QStringLiteral("Registered.dll"));
    {
        platform::TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(platform::Com::ClassRegistrationKey(comtest::CLASS_Widget), true));
        registry.WriteString(QString(), file);
    }
    // Nothing was registered through the class tables in this test, so the file can only have come
    // from the registry key written above.
    EXPECT_EQ(WidgetName(CreateComObjectByGUID(comtest::CLASS_Widget)), QStringLiteral("widget"));
    EXPECT_TRUE(platform::Com::FindLoadedModule(file));

    // A registration naming a missing file is no registration.
    {
        platform::TRegistry registry;
        // A second class is used because the widget's key already names a file that exists.
        ASSERT_TRUE(registry.OpenKey(platform::Com::ClassRegistrationKey(comtest::CLASS_NoFactory), true));
        registry.WriteString(QString(), FDir.filePath(QStringLiteral("missing.dll")));
    }
    EXPECT_THROW(CreateComObjectByGUID(comtest::CLASS_NoFactory), EOleSysError);
}

TEST_F(ComObjTest, UnloadComLibraryDropsTheLoadedCopyOnce)
{
    // The name does not end in a usual library extension, so registering, loading and unloading
    // must all work with the path exactly as given.
    const QString copy = Copy(QStringLiteral("servintf.dll.!!!"));
    RegisterComLibrary(copy);
    // Reading the type library does not keep the file loaded.
    EXPECT_FALSE(platform::Com::FindLoadedModule(copy));
    // The temporary object is released at the end of this statement. The unload below would
    // otherwise remove code that a living object still needs.
    EXPECT_EQ(WidgetName(CreateComObjectByGUID(comtest::CLASS_Widget)), QStringLiteral("widget"));
    ASSERT_TRUE(platform::Com::FindLoadedModule(copy));

    UnloadComLibrary(copy);
    EXPECT_FALSE(platform::Com::FindLoadedModule(copy));
    // A second unload of the same file has nothing to do and must not raise.
    EXPECT_NO_THROW(UnloadComLibrary(copy));
    // Windows refuses to delete a library that is still loaded, so there the removal also confirms
    // the unload.
    EXPECT_TRUE(QFile::remove(copy));
}

} // namespace
