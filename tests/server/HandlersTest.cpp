// The error handler registry and the default handlers, without a server.
#include "common/NError.h"
#include "common/NXMLUtils.h"
#include "server/NServerHandlers.h"
#include "server/NServerJobs.h"
#include "server/NServerMain.h"
#include "server/NServerResult.h"
#include "support/ScriptedUserInterface.h"

#include <gtest/gtest.h>

namespace {

class HandlersTest : public ::testing::Test {
protected:
    INServerErrorPtr Error(int code, bool ignorable = false)
    {
        return TNServerErrorIntf::CreateFromXML(QStringLiteral("error:<ERROR code=\"%1\">%2</ERROR>")
                                                    .arg(code)
                                                    .arg(ignorable ? QStringLiteral("<IGNORE_PARAMS/>") : QString()));
    }

    TScriptedUserInterface Ui;
    TNServer Server;
    TXMLRoot Doc = NewXMLRoot(QStringLiteral("REFTEST"));
    INServerJobPtr Job = std::make_shared<TNServerJob>(&Server, Doc, 1);
};

} // namespace

TEST_F(HandlersTest, CodeHandlerRunsFirstAndHandledSkipsTheDefault)
{
    int defaults = 0;
    const auto previous = TNServerErrorHandlers::SetDefaultErrorHandler(
        [&](const INServerJobPtr &, const INServerErrorPtr &, bool &) { ++defaults; });
    TNServerErrorHandlers::RegisterHandler(77, [](const INServerJobPtr &, const INServerErrorPtr &error, bool &Redo) {
        Redo = true;
        error->SetHandled(error->GetParams() == QLatin1String("handled"));
    });
    EXPECT_THROW(TNServerErrorHandlers::RegisterHandler(77, nullptr), EArgumentException);

    bool redo = false;
    const INServerErrorPtr plain = Error(77);
    plain->Handle(Job, redo, true); // Redo asked: nothing raised
    EXPECT_TRUE(redo);
    EXPECT_EQ(defaults, 1);

    const auto handled = TNServerErrorIntf::CreateFromXML(
        QStringLiteral("error:<ERROR code=\"77\"><PARAMS><![CDATA[handled]]></PARAMS></ERROR>"));
    TNServerErrorHandlers::Handle(Job, handled, redo);
    EXPECT_EQ(defaults, 1);

    // Another code reaches only the default, and without Redo it is raised.
    EXPECT_THROW(Error(78)->Handle(Job, redo, true), ENError);
    EXPECT_FALSE(redo);
    EXPECT_EQ(defaults, 2);

    TNServerErrorHandlers::UnregisterHandler(77);
    TNServerErrorHandlers::SetDefaultErrorHandler(previous);
}

TEST_F(HandlersTest, DefaultIgnoreHandlerAsksOnlyForIgnorableErrors)
{
    bool redo = false;
    EXPECT_THROW(Error(5)->Handle(Job, redo, true), ENError);
    EXPECT_TRUE(Ui.Calls().empty());

    Ui.Answer(mrCancel);
    EXPECT_THROW(Error(5, true)->Handle(Job, redo, true), EAbort);
    ASSERT_EQ(Ui.Calls().size(), 1u);
    EXPECT_EQ(Ui.Calls()[0].Kind, TUiCall::ServerErrorDialog);
    EXPECT_TRUE(Doc.firstChildElement().isNull()); // nothing to ignore on a "no"
}

TEST_F(HandlersTest, QuestionsNeedTheInteractiveLock)
{
    int closed = 0;
    const auto previous = TNServerDefaultHandlers::Instance().SetCloseMainForm([&] { ++closed; });
    ASSERT_TRUE(Server.AcquireInteractive()); // another dialog is open
    bool redo = false;
    EXPECT_THROW(Error(8)->Handle(Job, redo, true), ENError);
    EXPECT_EQ(closed, 0);
    Server.EnableInteractive();

    EXPECT_THROW(Error(8)->Handle(Job, redo, true), EAbort);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(Server.InteractiveLockCount(), 0);
    TNServerDefaultHandlers::Instance().SetCloseMainForm(previous);

    // The connection handler does not ask for an inactive session.
    EXPECT_THROW(Error(E_ABORT)->Handle(Job, redo, true), ENError);
    EXPECT_TRUE(Ui.Calls().empty());
}
