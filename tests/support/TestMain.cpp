// Test entry point: every test program gets a QApplication (offscreen unless a
// display is asked for) and its own throw-away user folders, so tests never
// touch the real registry, log or lock files of the user who runs them. The
// run also works inside that folder: a relative name a test builds by mistake
// lands there, never in the source or build tree.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/updater-test-XXXXXX"));
    if (!home.isValid())
        return 2;
    const QByteArray root = home.path().toUtf8();
    for (const char *dir : {"data", "config", "cache", "runtime", "registry", "machine"})
        QDir().mkpath(home.path() + QLatin1Char('/') + QLatin1String(dir));
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_RUNTIME_DIR", root + "/runtime");
    qputenv("PELMAR_REGISTRY_DIR", root + "/registry");
    qputenv("PELMAR_MACHINE_REGISTRY_DIR", root + "/machine"); // never the machine's own /etc/pelmar
    qputenv("UPDATER_TEST_HOME", root);
    // The machine's state folder, should this machine have one, is never the tests'.
    qputenv("UPDATER_STATE_DIR", "");
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!QDir::setCurrent(home.path()))
        return 2;

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
