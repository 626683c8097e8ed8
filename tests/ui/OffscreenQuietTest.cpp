// Windows shown on the offscreen platform, as in a run with no display,
// write nothing to standard error: its copy of the log is what cron mails.
#include "ui/InstallUserInterface.h"
#include "ui/ProgForm.h"
#include "ui/StatusForm.h"

#include <QGuiApplication>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

QStringList g_messages;

void record(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages << message;
}

// Collects Qt's messages while it lives.
class TMessageRecorder {
public:
    TMessageRecorder() : FPrevious(qInstallMessageHandler(record)) { g_messages.clear(); }
    ~TMessageRecorder() { qInstallMessageHandler(FPrevious); }

private:
    QtMessageHandler FPrevious;
};

} // namespace

TEST(OffscreenQuiet, WindowsShownWarnOfNothingAndOtherMessagesStillPass)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    TMessageRecorder recorder;
    {
        const auto installation = InstallDefaultUserInterface();
        TProgForm progress;
        progress.Show(); // raises itself
        TStatusForm status;
        status.setModal(); // a fixed-size layout, raised
        status.unsetModal();
        EXPECT_TRUE(progress.isVisible());
        EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join(QLatin1Char('\n')).toStdString();

        qWarning("a warning of the program's own");
        EXPECT_EQ(g_messages.size(), 1);
    }
    // The installation gone, the handler before it is back.
    qWarning("This plugin does not support anything");
    EXPECT_EQ(g_messages.size(), 2);
}
