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

inline QByteArray Pattern(int size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 1000 + seed) & 0xff);
    return data;
}

inline TTree WithoutStaged(TTree tree)
{
    tree.removeIf([](auto it) { return it.key().endsWith(QStringLiteral(".~new")); });
    return tree;
}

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
        server = std::make_unique<TReferenceServer>(folder.Reference);
        server->service->SetDescriptionAttribute(QStringLiteral("client_resource_description"), Description);
        folder.WriteSettings(server->http.Url());
        // Three files to fetch, Charts.ocx in four chunks, one to delete.
        WriteFile(folder.Reference + QStringLiteral("/MainController.exe"), ClientScript(QStringLiteral("2")));
        WriteFile(folder.Reference + QStringLiteral("/Charts.ocx"), Pattern(350000, 2));
        WriteFile(folder.Reference + QStringLiteral("/Grid.ocx"), "grid 2");
        WriteFile(folder.Client + QStringLiteral("/MainController.exe"), ClientScript(QStringLiteral("1")));
        WriteFile(folder.Client + QStringLiteral("/Charts.ocx"), Pattern(120000, 1));
        WriteFile(folder.Client + QStringLiteral("/Grid.ocx"), "grid 1");
        WriteFile(folder.Client + QStringLiteral("/Legacy.ocx"), "retired");
        WriteFile(folder.Client + QStringLiteral("/data/notes.dat"), "kept");
        for (const QString &exe : {folder.Reference, folder.Client})
            QFile::setPermissions(exe + QStringLiteral("/MainController.exe"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
