#pragma once
// Start-up's choice of user interface: the Qt one, wrapped in the unattended
// one when the environment variable UPDATER_UNATTENDED is "1" (no window then
// waits for anybody; see UnattendedUserInterface.h), otherwise in the logged
// one, so that the log holds every message either way. Code that must know
// whether someone can answer asks UI().CanAskUser(). On a platform without
// a display it also keeps Qt's platform warnings off standard error
// (PlatformNoise.h).
#include <memory>

class IUserInterface;
class TQtUserInterface;
class TLoggedUserInterface;
class TPlatformNoiseFilter;

// Owns the installed interface; destroying it puts the previous one back.
class TUserInterfaceInstallation {
public:
    explicit TUserInterfaceInstallation(bool unattended);
    ~TUserInterfaceInstallation();
    TUserInterfaceInstallation(const TUserInterfaceInstallation &) = delete;
    TUserInterfaceInstallation &operator=(const TUserInterfaceInstallation &) = delete;

    bool Unattended() const { return FUnattended; }

private:
    std::unique_ptr<TPlatformNoiseFilter> FNoiseFilter;
    std::unique_ptr<TQtUserInterface> FQt;
    std::unique_ptr<TLoggedUserInterface> FLogged;
    bool FUnattended = false;
    IUserInterface *FPrevious = nullptr;
};

// True when UPDATER_UNATTENDED is "1".
bool UnattendedRequested();

// Called once by the program body after the application object exists. Also
// gives the application its window icon when it has none that draws.
std::unique_ptr<TUserInterfaceInstallation> InstallDefaultUserInterface();
