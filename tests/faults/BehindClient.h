/*
 * Prepares a client folder that lacks one update and an in-process server that offers it, and
 * records the digests of both sides. A test runs the updater, waits with WaitFor for a log line or
 * another condition, interferes, and then compares the client with oldTree or newTree.
 */
#pragma once
// A client folder one update behind a reference server in this process, for
// the tests that run the updater binary and interrupt or race it.
#include "crash/ClientRun.h"

#include <QElapsedTimer>

#include <functional>

namespace behind {

using namespace clientrun;

const QString Description = QStringLiteral(
    "<RESOURCELIST><RESOURCE><RESOURCE NAME='CLIENT' REQUIRED='1'><ITEM><ITEM PATH='MAINCONTROLLER.EXE'/>"
    "<ITEM PATH='*.OCX'/><ITEM PATH='data\\*.*'/></ITEM></RESOURCE></RESOURCE></RESOURCELIST>");


// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of 0.
inline bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

class BehindClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server must exist before the settings are written, as they need its URL, and the
        // digests come last, once both folders are filled.
        server = std::make_unique<TReferenceServer>(folder.Reference);
        server->service->SetDescriptionAttribute(QStringLiteral("client_resource_description"), Description);
        folder.WriteSettings(server->http.Url());
        WriteOneUpdateBehind(folder);
        oldTree = Digests(folder.Client);
        newTree = Digests(folder.Reference);
    }

    bool LogShows(const QString &text) const { return folder.LogMessages().join(QLatin1Char('\n')).contains(text); }

    void SlowDownloads()
    {
        refserver::TRefFault slow;
        slow.Kind = refserver::TRefFaultKind::Delay;
        slow.Method = QStringLiteral("job_process");
        slow.Action = QStringLiteral("get_file");
        slow.DelayMs = 800;
        server->http.Faults().Add(slow);
    }

    TClientFolder folder;
    std::unique_ptr<TReferenceServer> server;
    TTree oldTree, newTree;
};

} // namespace behind
