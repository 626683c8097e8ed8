// updater-reg: the settings tool administrators use to roll out the
// updater's values (UpdateKind, Path, ExPathes) by script.
#include "tools/regtool/RegTool.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout), err(stderr), in(stdin);
    return RunRegTool(app.arguments().mid(1), out, err, in);
}
