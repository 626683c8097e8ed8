// bench_compare PROGRAM MASK...
// The "compare_files" check of the server engine without the server: the
// engine's own CompareWithServer (inventory, CRC32 of every file through the
// CRC32 cache, the request written as the session sends it) on a session of
// the default settings (compressed requests) whose transport makes of the
// text the bytes the HTTP transport would post and answers that nothing
// differs; then the end of the run, which writes the cache. Prints the number
// of file descriptions and the size of the request text and of what would
// travel.
#include "bench/BenchEnv.h"

#include "base/Exception.h"
#include "common/MemIniFile.h"
#include "common/TextEncoding.h"
#include "server/NServerMain.h"
#include "server/transport/Compression.h"
#include "server/transport/NServerIntf.h"
#include "updater/engine/UpdateFromServer.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

class TNothingChangedConnection : public INServerConnection {
public:
    QString GetConnectionMode() override { return QStringLiteral("HTTP"); }
    void Connect(const QString &, bool) override {}
    void Disconnect() override {}
    void SetSessionID(qint64) override {}
    void BeforeLogout() override {}
    void ProcessJob(const QString &ATask, bool ACompressed, QString &AResult) override
    {
        // What TfxHTTPConnection does with the text before it posts it.
        QByteArray data = Utf8Bytes(ATask);
        if (ACompressed)
            CompressBytes(data);
        TaskChars = ATask.size();
        SentBytes = data.size();
        Files = int(ATask.count(QLatin1String("<FILE ")));
        AResult = QStringLiteral("<CLIENTUPDATE/>");
    }
    int StartJob(const QString &) override { return -1; }
    bool CancelJob(int) override { return false; }
    void GetJobStatus(int, QString &AData) override { AData.clear(); }
    void FetchJob(int, QString &AData) override { AData.clear(); }
    void GetMetadata(const QString &, QString &AData) override { AData.clear(); }

    qsizetype TaskChars = 0;
    qsizetype SentBytes = 0;
    int Files = 0;
};

} // namespace

int main(int argc, char **argv)
{
    bench::PrepareProcess();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return bench::Fail("bench_compare", QStringLiteral("usage: bench_compare PROGRAM MASK..."));
    try {
        bench::InitUpdater(args.mid(1));
        // The flags of the default settings; the address is never asked.
        TMemIniFile ini;
        ini.SetText(QStringLiteral("[SERVER]\nServerMode=HTTP\n[HTTP]\nURL=http://127.0.0.1:9/\n"));
        ServerSession().Init(&ini);
        const auto connection = std::make_shared<TNothingChangedConnection>();
        ServerSession().Init(connection);
        TUpdateFromServer engine(args.at(0));
        const TXMLRoot answer = engine.CompareWithServer(bench::UpdateNames(engine.GetResourceNames()));
        engine.AfterUpdate();
        if (!TUpdateFromServer::ChangedFiles(answer).isEmpty())
            return bench::Fail("bench_compare", QStringLiteral("the answer lists changes"));
        std::printf("files %d request-chars %lld sent-bytes %lld\n", connection->Files,
                    static_cast<long long>(connection->TaskChars), static_cast<long long>(connection->SentBytes));
        return 0;
    } catch (const Exception &e) {
        return bench::Fail("bench_compare", e.ClassName() + QStringLiteral(": ") + e.Message());
    }
}
