// updater_screenshots [--suffix TEXT] <folder> [name...]: saves a picture of
// every window of the program (or of the named ones) as <folder>/<name>.png
// (<name>TEXT.png with --suffix, for a run at another scale). Meant for Xvfb;
// any display works. The registry, log and lock files it may touch live in a
// throw-away folder, never the user's own.
#include "Scenes.h"

#include "ui/AppIcon.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QString suffix;
    int first = 1;
    if (argc > 2 && QLatin1String(argv[1]) == QLatin1String("--suffix")) {
        suffix = QString::fromLocal8Bit(argv[2]);
        first = 3;
    }
    if (argc <= first) {
        std::fprintf(stderr, "usage: %s [--suffix TEXT] <folder> [name...]\n", argv[0]);
        return 2;
    }
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/updater-screenshots-XXXXXX"));
    if (!home.isValid()) {
        std::fprintf(stderr, "updater_screenshots: no temporary folder\n");
        return 1;
    }
    for (const char *dir : {"data", "config", "cache", "runtime", "registry"})
        QDir().mkpath(home.path() + QLatin1Char('/') + QLatin1String(dir));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray root = home.path().toUtf8();
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_RUNTIME_DIR", root + "/runtime");
    qputenv("PELMAR_REGISTRY_DIR", root + "/registry");

    QApplication app(argc, argv);
    QApplication::setWindowIcon(UpdaterIcon());
    const QString folder = QString::fromLocal8Bit(argv[first]);
    QStringList wanted;
    for (int i = first + 1; i < argc; ++i)
        wanted << QString::fromLocal8Bit(argv[i]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "updater_screenshots: cannot create %s\n", qPrintable(folder));
        return 1;
    }

    int failed = 0, shot = 0;
    for (const TScene &scene : Scenes()) {
        if (!wanted.isEmpty() && !wanted.contains(scene.Name))
            continue;
        const QString path = QDir(folder).filePath(scene.Name + suffix + QStringLiteral(".png"));
        if (scene.Shoot(path)) {
            ++shot;
            std::printf("%s: %s\n", qPrintable(path), qPrintable(scene.Description));
        } else {
            ++failed;
            std::fprintf(stderr, "updater_screenshots: cannot write %s\n", qPrintable(path));
        }
    }
    if (shot == 0 && failed == 0) {
        std::fprintf(stderr, "updater_screenshots: no such window\n");
        return 2;
    }
    return failed == 0 ? 0 : 1;
}
