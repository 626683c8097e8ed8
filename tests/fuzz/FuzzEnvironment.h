#pragma once
// Targets that reach the registry-backed parameters get throw-away user
// folders, as the test programs do, so a run never touches the real
// registry, lock files or log of the user who fuzzes. Call first thing in
// the target; the folders are made once per process.
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

inline const QString &FuzzScratchFolder()
{
    static const QTemporaryDir home(QDir::tempPath() + QStringLiteral("/updater-fuzz-XXXXXX"));
    static const QString path = [] {
        const QByteArray root = home.path().toUtf8();
        for (const char *dir : {"data", "config", "runtime", "registry", "program"})
            QDir().mkpath(home.path() + QLatin1Char('/') + QLatin1String(dir));
        qputenv("XDG_DATA_HOME", root + "/data");
        qputenv("XDG_CONFIG_HOME", root + "/config");
        qputenv("XDG_RUNTIME_DIR", root + "/runtime");
        qputenv("PELMAR_REGISTRY_DIR", root + "/registry");
        return home.path();
    }();
    return path;
}
