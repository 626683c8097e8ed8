// bench_compare PROGRAM MASK...
// The "compare_files" request of the server engine without the server: the
// local files of the masks described (inventory, CRC32 of every file) into
// the request document, and the document written out as the session would
// send it. Prints the number of descriptions and the size of the text.
#include "bench/BenchEnv.h"

#include "common/Exception.h"
#include "updater/engine/UpdateFromServer.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <cstdio>

int main(int argc, char **argv)
{
    bench::PrepareProcess();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return bench::Fail("bench_compare", QStringLiteral("usage: bench_compare PROGRAM MASK..."));
    try {
        bench::InitUpdater(args.mid(1));
        TUpdateFromServer engine(args.at(0));
        QDomDocument doc;
        QDomElement root = doc.createElement(QStringLiteral("CLIENTUPDATE"));
        root.setAttribute(QStringLiteral("action"), QStringLiteral("compare_files"));
        doc.appendChild(root);
        QDomElement files = doc.createElement(QStringLiteral("FILE"));
        root.appendChild(files);
        engine.AddLocalFiles(engine.GetResPathes(engine.GetResourceNames()), files);
        const QByteArray text = doc.toByteArray(-1);
        std::printf("files %d request-bytes %lld\n", int(files.childNodes().size()), static_cast<long long>(text.size()));
        return 0;
    } catch (const Exception &e) {
        return bench::Fail("bench_compare", e.ClassName() + QStringLiteral(": ") + e.Message());
    }
}
