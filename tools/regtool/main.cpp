// updater-reg: the settings tool administrators use to roll out the
// updater's values (UpdateKind, Path, ExPathes) by script.
#include "tools/regtool/RegTool.h"

#include <QCoreApplication>
#include <QStringDecoder>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout), err(stderr), in(stdin);
    // Qt would take such bytes as U+FFFD, and that is not what was meant.
    for (int i = 1; i < argc; ++i) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString decoded = utf8.decode(QByteArrayView(argv[i]));
        if (utf8.hasError()) {
            err << QStringLiteral("ERROR: argument %1 is not UTF-8 text; nothing is changed\n").arg(i) << Qt::flush;
            return 1;
        }
    }
    return RunRegTool(app.arguments().mid(1), out, err, in);
}
