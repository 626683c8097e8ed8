#include "updater/CommandLineHelp.h"

#include <QtGlobal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <zlib.h>

namespace {

enum class TQuestion { Help, Version };

std::optional<TQuestion> questionOf(const char *arg)
{
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)
        return TQuestion::Help;
    if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0)
        return TQuestion::Version;
    return std::nullopt;
}

// Written in one go and flushed, so that a full disk or a closed pipe is
// seen here and not lost at exit.
bool printOut(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    const bool written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size());
    return std::fflush(stdout) == 0 && written;
}

} // namespace

QString UsageText()
{
    return QStringLiteral(R"(Usage: updater [SWITCH]...
Bring the Tarvo client's files in the program folder into line with their
reference copy (on the application server over HTTP or CORBA, or in a shared
folder) in one all-or-nothing transaction, then start the client again.
Without /UPDATEMODE the main form is shown: an administrator chooses where to
update from and which components, and starts the update.

The switches are the ones the client passes, in the Windows style; their
names are compared without regard to case. Every argument, known or not, is
passed on to the restarted client, followed by /AFTERUPDATE; only /UPDATEMODE
is not.

  /UPDATEMODE              automatic run: update at once, then restart the
                           client
  /ROOTPROCESS:PID         wait for process PID to end before touching files
                           (at most 100 seconds)
  /UPDATESHAREPATH:FOLDER  the folder to update from for update kind 4
                           (extended list of folders)
  /INI:FILE                the connection settings file (default:
                           Tarvo2Clnt.ini in the program folder)
  /PREFIX:TEXT             log file suffix, part of the instance name and of
                           the registry key
  /REGNAME:TEXT            part of the registry key name
  /CACHE:TEXT              accepted, passed on to the client
  /INSTANCE                do not wait for a running client instance before
                           restarting the client
  -h, --help               display this help and exit
  -V, --version            output version information and exit

Exit status:
  0      updated or nothing to do; also when another updater is already
         running, and, when not unattended, a failed automatic update
         (logged and shown, the client started again)
  1      fatal start-up error (for example a missing connection settings
         file or a registry value of the wrong type), also written to
         standard error
  2      unattended: a person was needed; with /UPDATEMODE the client has
         been started again, without it no client is started
  3      unattended, with /UPDATEMODE: the update failed and was rolled
         back; the client has been started again
  5      this user may not write the program folder: said once, nothing
         touched; with /UPDATEMODE the client has been started again
  128+N  ended by signal N: 143 SIGTERM, 130 SIGINT, 129 SIGHUP; changes
         not committed are rolled back and the client is not started

Environment:
  UPDATER_UNATTENDED=1     nobody watches the screen: every message box and
                           dialog is logged and answered at once, and every
                           log line is also written to standard error
  DISPLAY, WAYLAND_DISPLAY
                           with neither set (and no QT_QPA_PLATFORM), the
                           updater runs on Qt's offscreen platform and
                           unattended, and logs that it does so
  QT_QPA_PLATFORM          Qt's platform plugin, for example offscreen
  developer=1              the server error dialog also shows the server's
                           raw answer
  XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR, PELMAR_REGISTRY_DIR
                           where the files below are kept
  UPDATER_STATE_DIR=FOLDER the state folder of the runs (journal, partial
                           downloads, lock), shared by its group, instead of
                           /var/lib/tarvo-updater
  UPDATER_FAULTS=OP:TEXT;...
                           test seam: file operations of kind OP (rename,
                           copy, delete, write, mkdir, settime, setattr) on
                           paths containing TEXT fail as if refused

Files:
  $XDG_DATA_HOME/ClientUpdater/ClientLog/TarvoBoot.log
                           the log, one line per step (TarvoBoot_TEXT.log
                           with /PREFIX:TEXT); XDG_DATA_HOME defaults to
                           ~/.local/share
  $XDG_CONFIG_HOME/pelmar/registry.db
                           the settings (the registry), an SQLite database;
                           XDG_CONFIG_HOME defaults to ~/.config;
                           machine-wide values are read from
                           /etc/pelmar/registry.db
  Tarvo2Clnt.ini           the connection settings in the program folder, or
                           the file named by /INI
  /var/lib/tarvo-updater/DIGEST/journal
                           the crash journal of a run that changes files; an
                           interrupted run is finished at the next start of
                           any member of the folder's group
  $XDG_DATA_HOME/ClientUpdater/Journal/*.journal
                           the same where that folder is missing or the
                           user is not in its group
  $XDG_RUNTIME_DIR/pelmar/
                           lock files and the client's instance socket
)");
}

QString VersionText()
{
    const curl_version_info_data *curl = curl_version_info(CURLVERSION_NOW);
    return QStringLiteral("updater %1\nQt %2, libcurl %3, zlib %4\n")
        .arg(QStringLiteral(UPDATER_VERSION), QString::fromLatin1(qVersion()),
             QString::fromLatin1(curl && curl->version ? curl->version : "unknown"),
             QString::fromLatin1(zlibVersion()));
}

std::optional<int> AnswerInformationSwitch(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::optional<TQuestion> question = questionOf(argv[i]);
        if (!question)
            continue;
        if (printOut(*question == TQuestion::Help ? UsageText() : VersionText()))
            return 0;
        std::fprintf(stderr, "updater: standard output cannot be written: %s\n", std::strerror(errno));
        return 1;
    }
    return std::nullopt;
}
