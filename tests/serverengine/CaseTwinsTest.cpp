// Two files whose names differ only in case (bin/X.DLL and bin/x.dll, which
// a Linux folder can hold) stay two files through an update of either engine:
// the exact spelling wins, each keeps its own companions, and a name that
// matches only other spellings, two or more of them, is refused before any
// file is touched.
#include "ServerEngineFixture.h"

#include "common/NError.h"
#include "support/ErrorText.h"
#include "updater/engine/UpdateFromShare.h"
#include "updater/engine/UpdaterTransaction.h"

using namespace serverenginetest;
using platform::FileOp;

namespace {

using TFiles = QMap<QString, QByteArray>;

class CaseTwinsTest : public ServerEngineTest {
protected:
    void SetUp() override
    {
        ServerEngineTest::SetUp();
        program->Write("X.DLL", "upper old");
        program->Write("x.dll", "lower old");
    }

    // Runs the share engine over share; the fault seam counts every change.
    void RunShare(const TTree &share)
    {
        auto engine = std::make_shared<TUpdateFromShare>(share.Path(), false, program->Path());
        engine->SetWaitProc([](int) {});
        engine->UpdateFiles(engine->GetResourceNames());
    }

    // The server answers every comparison with these changes ("copy \x.dll").
    void OrderChanges(const QStringList &changes)
    {
        server->EditAnswers("compare_files", [changes](QDomElement &answer, const refserver::TRefRequest &) {
            while (!answer.firstChild().isNull())
                answer.removeChild(answer.firstChild());
            for (const QString &change : changes) {
                QDomElement file = answer.ownerDocument().createElement("FILE");
                file.setAttribute("action", change.section(' ', 0, 0));
                file.setAttribute("NAME", change.section(' ', 1));
                answer.appendChild(file);
            }
        });
    }

    int touched = 0;
    // Operations of every kind on the program folder's files.
    TFaultScope countChanges{[this](FileOp, const QString &path) {
        touched += path.startsWith(program->Path());
        return false;
    }};
};

} // namespace

TEST_F(CaseTwinsTest, ShareUpdateKeepsBothSpellings)
{
    const struct {
        const char *what;
        QByteArray upper, lower; // the share's X.DLL and x.dll; empty: not on the share
        TFiles expected;
    } cases[] = {
        {"lower changed", "upper old", "lower new", {{"X.DLL", "upper old"}, {"x.dll", "lower new"}}},
        {"upper changed", "upper new", "lower old", {{"X.DLL", "upper new"}, {"x.dll", "lower old"}}},
        {"both changed", "upper new", "lower new", {{"X.DLL", "upper new"}, {"x.dll", "lower new"}}},
        {"upper gone", "", "lower new", {{"x.dll", "lower new"}}},
    };
    for (const auto &c : cases) {
        program = std::make_unique<TTree>();
        program->Write("X.DLL", "upper old");
        program->Write("x.dll", "lower old");
        TTree share;
        share.Write("servintf.dll", "library");
        if (!c.upper.isEmpty())
            share.Write("X.DLL", c.upper, FixedTime(c.upper.endsWith("new") ? 10 : 0));
        share.Write("x.dll", c.lower, FixedTime(c.lower.endsWith("new") ? 20 : 0));
        EXPECT_NO_THROW(RunShare(share)) << c.what;
        TFiles expected = c.expected;
        expected.insert("servintf.dll", "library");
        EXPECT_EQ(program->Snapshot(), expected) << c.what; // no companion left either
    }
}

TEST_F(CaseTwinsTest, ServerUpdateKeepsBothSpellings)
{
    served->Write("X.DLL", "upper new");
    served->Write("x.dll", "lower new");
    const struct {
        QStringList changes;
        TFiles expected;
    } cases[] = {
        {{"copy \\x.dll"}, {{"X.DLL", "upper old"}, {"x.dll", "lower new"}}},
        {{"copy \\X.DLL"}, {{"X.DLL", "upper new"}, {"x.dll", "lower old"}}},
        {{"copy \\X.DLL", "copy \\x.dll"}, {{"X.DLL", "upper new"}, {"x.dll", "lower new"}}},
        {{"delete \\x.dll"}, {{"X.DLL", "upper old"}}},
        {{"delete \\X.DLL", "copy \\x.dll"}, {{"x.dll", "lower new"}}},
    };
    for (const auto &c : cases) {
        program = std::make_unique<TTree>();
        program->Write("X.DLL", "upper old");
        program->Write("x.dll", "lower old");
        OrderChanges(c.changes);
        EXPECT_NO_THROW(Engine()->UpdateFiles({"CLIENT"})) << c.changes.join(", ").toStdString();
        EXPECT_EQ(program->Snapshot(), c.expected) << c.changes.join(", ").toStdString();
    }
}

TEST_F(CaseTwinsTest, NameMatchingOnlyOtherSpellingsIsRefusedInBothEngines)
{
    const TFiles before = program->Snapshot();
    const QString expected = "Имени файла соответствует несколько файлов, различающихся только регистром букв: "
                             "%1 (" + program->Path("X.DLL") + ", " + program->Path("x.dll") + ")";
    // Listed after a change that would otherwise come first.
    served->Write("X.Dll", "mixed");
    served->Write("a.dll", "first");
    OrderChanges({"copy \\a.dll", "copy \\X.Dll"});
    EXPECT_EQ(messageOf<ENError>([&] { Engine()->UpdateFiles({"CLIENT"}); }), expected.arg("X.Dll"));
    EXPECT_TRUE(server->Tasks("get_file").isEmpty());

    TTree share;
    share.Write("servintf.dll", "library");
    share.Write("X.Dll", "mixed");
    EXPECT_EQ(messageOf<ENError>([&] { RunShare(share); }), expected.arg("X.Dll"));

    EXPECT_EQ(program->Snapshot(), before);
    EXPECT_EQ(touched, 0);
    EXPECT_TRUE(LogText().contains("ENError: " + expected.arg("X.Dll")));
}
