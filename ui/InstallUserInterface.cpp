/*
 * Puts a logging or an unattended wrapper round the Qt interface, makes that wrapper the program's
 * current interface for as long as the installation object lives, and restores the one before it
 * at the end.
 */
#include "ui/InstallUserInterface.h"

#include "ui/AppIcon.h"
#include "ui/PlatformNoise.h"
#include "ui/QtUserInterface.h"
#include "ui/UnattendedUserInterface.h"

#include <QApplication>

TUserInterfaceInstallation::TUserInterfaceInstallation(bool unattended)
    : FNoiseFilter(std::make_unique<TPlatformNoiseFilter>()), FQt(std::make_unique<TQtUserInterface>()),
      FUnattended(unattended)
{
    if (unattended)
        FLogged = std::make_unique<TUnattendedUserInterface>(*FQt);
    else
        FLogged = std::make_unique<TLoggedUserInterface>(*FQt);
    FPrevious = SetUserInterface(FLogged.get());
}

TUserInterfaceInstallation::~TUserInterfaceInstallation()
{
    // The body runs before the members are destroyed, so the current interface is switched back
    // while FLogged and the FQt it refers to still exist.
    SetUserInterface(FPrevious);
}

bool UnattendedRequested()
{
    return qEnvironmentVariable("UPDATER_UNATTENDED") == QLatin1String("1");
}

std::unique_ptr<TUserInterfaceInstallation> InstallDefaultUserInterface()
{
    // An icon made from a file that is not there is not null, but draws nothing.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())
        && QApplication::windowIcon().pixmap(16).isNull())
        QApplication::setWindowIcon(UpdaterIcon());
    return std::make_unique<TUserInterfaceInstallation>(UnattendedRequested());
}
