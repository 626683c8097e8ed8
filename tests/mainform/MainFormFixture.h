#pragma once
// The main form over fresh updater parameters (a registry root of its own per
// test) and a scripted user interface. TTestMainForm records the update runs
// instead of updating the test program's own folder.
#include "common/VarsInit.h"
#include "params/UpdaterParams.h"
#include "server/NServerMain.h"
#include "support/ScriptedUserInterface.h"
#include "updater/MainForm.h"

#include <QListWidget>
#include <QStringList>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace mainformtest {

struct TResource {
    const char *Name;
    const char *Caption;
    const char *Required;
};

// A RESOURCELIST whose container holds the resources in order.
inline QString Description(std::initializer_list<TResource> resources)
{
    QString text = QStringLiteral("<RESOURCELIST CAPTION=\"Список ресурсов\"><RESOURCE>");
    for (const TResource &r : resources)
        text += QStringLiteral("<RESOURCE NAME=\"%1\" CAPTION=\"%2\" REQUIRED=\"%3\"/>")
                    .arg(QString::fromUtf8(r.Name), QString::fromUtf8(r.Caption), QString::fromUtf8(r.Required));
    return text + QStringLiteral("</RESOURCE></RESOURCELIST>");
}

class TTestMainForm : public TMainForm {
public:
    int Runs = 0;
    // Runs inside the update, with the form as the update sees it.
    std::function<void(TTestMainForm &)> DuringUpdate;

protected:
    void RunInteractiveUpdate() override
    {
        ++Runs;
        if (DuringUpdate)
            DuringUpdate(*this);
    }
};

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        ResetVars();
        Vars().RegistryRoot = QStringLiteral("\\Software\\MainFormTest\\%1_%2\\2.50\\")
                                  .arg(QString::fromLatin1(info->test_suite_name()), QString::fromLatin1(info->name()))
                                  .replace(QLatin1Char('/'), QLatin1Char('_'));
        TUpdaterParams::Init();
        Ui = std::make_unique<TScriptedUserInterface>();
    }
    void TearDown() override
    {
        ServerSession().Done();
        Ui.reset();
        TUpdaterParams::Free();
        ResetVars();
    }

    // Parameters as the form will find them.
    static void Params(int kind, const QString &path, const QString &exPathes, const QString &description)
    {
        UpdaterParams().Set_UpdateKind(kind);
        UpdaterParams().SetPath(path);
        UpdaterParams().SetExPathes(exPathes);
        UpdaterParams().SetResData(description);
    }

    static QStringList Captions(const TMainForm &form)
    {
        QStringList captions;
        for (int i = 0; i < form.lstList->count(); ++i)
            captions << form.lstList->item(i)->text();
        return captions;
    }

    std::unique_ptr<TScriptedUserInterface> Ui;
};

} // namespace mainformtest
