// bench_server run URL PROGRAM MASK...
//     The server update run as the update run drives it: a session of
//     "nobody" on the HTTP server at URL, TUpdateFromServer into the program
//     folder PROGRAM, the journal committed, after finishing a run that was
//     killed there (as the program does at its start). Prints the peak
//     resident size and the characters of the "get_file" answers received.
// bench_server record URL USER PASSWORD PROGRAM OUTDIR MASK...
//     The same run under USER's own session, keeping every "get_file"
//     request; writes OUTDIR/curl.cfg (and one body file per request) that
//     makes `curl -K` send the same requests one after another, printing the
//     size of each answer. The session is left open on the server for that.
// bench_server describe ROOT MASK...
//     Writes the reference server's ROOT/.clientupdate.xml, whose resource
//     description names the masks.
#include "bench/BenchEnv.h"
#include "bench/RecordingConnection.h"

#include "base/Exception.h"
#include "common/MemIniFile.h"
#include "server/NServerMain.h"
#include "server/transport/Compression.h"
#include "server/transport/NServerConnHttp.h"
#include "updater/engine/JournalRecovery.h"
#include "updater/engine/UpdateFromServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <cstdio>

namespace {

const char *const kProgram = "bench_server";

std::unique_ptr<TMemIniFile> httpIni(const QString &url)
{
    auto ini = std::make_unique<TMemIniFile>();
    ini->SetText(QStringLiteral("[SERVER]\nServerMode=HTTP\n[HTTP]\nURL=") + url + QLatin1Char('\n'));
    return ini;
}

void runUpdate(const QString &program)
{
    TUpdateFromServer engine(program);
    engine.BeforeUpdate();
    engine.UpdateFiles(bench::UpdateNames(engine.GetResourceNames()));
    engine.AfterUpdate();
}

int describe(const QString &root, const QStringList &masks)
{
    QDomDocument doc;
    QDomElement top = doc.createElement(QStringLiteral("CLIENTUPDATE"));
    top.setAttribute(QStringLiteral("client_resource_description"), bench::ResourceListXml(masks));
    doc.appendChild(top);
    QFile file(QDir(root).filePath(QStringLiteral(".clientupdate.xml")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(doc.toByteArray()) < 0)
        return bench::Fail(kProgram, QStringLiteral("cannot write ") + file.fileName());
    return 0;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// One curl entry per request, with the body the HTTP transport sends: a raw
// (possibly compressed) block with the method and session in headers, or the
// form of the uncompressed call.
int writeCurlConfig(const QString &url, const bench::TRecordingConnection &recorder, const QString &outDir)
{
    QDir().mkpath(outDir);
    QByteArray config;
    const QByteArray session = QByteArray::number(recorder.SessionID());
    int n = 0;
    for (const auto &request : recorder.Requests()) {
        const QString body = QDir(outDir).filePath(QStringLiteral("request%1.bin").arg(n++, 5, 10, QLatin1Char('0')));
        if (n > 1)
            config += "next\n"; // between the entries of two requests
        QByteArray data = request.Task.toUtf8();
        if (request.Compressed) {
            CompressBytes(data);
            config += "header = \"method: job_process\"\nheader = \"sessionid: " + session
                      + "\"\nheader = \"Content-Type: application/octet-stream\"\n";
            config += "data-binary = \"@" + body.toUtf8() + "\"\n";
        } else {
            config += "data = \"method=job_process\"\ndata = \"sessionid=" + session + "\"\n";
            config += "data-urlencode = \"task@" + body.toUtf8() + "\"\n";
        }
        if (!writeFile(body, data))
            return bench::Fail(kProgram, QStringLiteral("cannot write ") + body);
        config += "url = \"" + url.toUtf8() + "\"\noutput = \"/dev/null\"\nwrite-out = \"%{size_download}\\n\"\n";
    }
    const QString cfg = QDir(outDir).filePath(QStringLiteral("curl.cfg"));
    if (!writeFile(cfg, config))
        return bench::Fail(kProgram, QStringLiteral("cannot write ") + cfg);
    std::printf("requests %d session %lld\n", n, static_cast<long long>(recorder.SessionID()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    bench::PrepareProcess();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    try {
        if (mode == QLatin1String("describe") && args.size() >= 3)
            return describe(args.at(1), args.mid(2));
        if (mode == QLatin1String("run") && args.size() >= 4) {
            bench::InitUpdater(args.mid(3));
            RecoverInterruptedRun(args.at(2));
            const auto ini = httpIni(args.at(1));
            ServerSession().Init(ini.get());
            auto counter = std::make_shared<bench::TRecordingConnection>(std::make_shared<TfxHTTPConnection>(ini.get()), false);
            ServerSession().Init(counter);
            ServerSession().OpenNoBody();
            runUpdate(args.at(2));
            ServerSession().Done();
            std::printf("peak-rss-kib %ld\nanswer-chars %lld\n", bench::PeakResidentKiB(),
                        static_cast<long long>(counter->AnswerChars()));
            return 0;
        }
        if (mode == QLatin1String("record") && args.size() >= 7) {
            bench::InitUpdater(args.mid(6));
            const auto ini = httpIni(args.at(1));
            ServerSession().Init(ini.get());
            auto recorder = std::make_shared<bench::TRecordingConnection>(std::make_shared<TfxHTTPConnection>(ini.get()));
            ServerSession().Init(recorder);
            ServerSession().Open(args.at(2), args.at(3), 0, 0);
            runUpdate(args.at(4));
            recorder->Detach();
            return writeCurlConfig(args.at(1), *recorder, args.at(5));
        }
    } catch (const Exception &e) {
        return bench::Fail(kProgram, e.ClassName() + QStringLiteral(": ") + e.Message());
    }
    return bench::Fail(kProgram, QStringLiteral("usage: bench_server run URL PROGRAM MASK... | record URL USER PASSWORD "
                                                "PROGRAM OUTDIR MASK... | describe ROOT MASK..."));
}
