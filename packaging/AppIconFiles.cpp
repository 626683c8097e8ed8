// Build tool: writes the program's picture as the PNG files of an icon
// theme, <folder>/<n>x<n>/apps/tarvo-updater.png for each size n given, so
// the desktop entry shows the same picture as the program's windows.
#include "ui/AppIcon.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // a build machine has no display
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: appicon-files <folder> <size>...\n");
        return 2;
    }
    for (const QString &sizeText : args.mid(2)) {
        bool ok = false;
        const int size = sizeText.toInt(&ok);
        const QString folder = args.at(1) + QStringLiteral("/%1x%1/apps").arg(size);
        const QString file = folder + QStringLiteral("/tarvo-updater.png");
        if (!ok || size <= 0 || !QDir().mkpath(folder) || !UpdaterPicture(size).save(file, "PNG")) {
            std::fprintf(stderr, "appicon-files: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
