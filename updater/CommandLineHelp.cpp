#include "updater/CommandLineHelp.h"

#include "updater/ExitCodes.h"
#include "updater/RunResult.h"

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

bool isOption(const char *arg)
{
    return std::strncmp(arg, "--", 2) == 0;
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
  --check                  dry run: log in (or read the share) and compare,
                           then print what an update would copy and delete;
                           nothing is changed and no client is started
  --status                 print the result line of the last run on this
                           program folder
  -h, --help               display this help and exit (as the only argument)
  -V, --version            output version information and exit (as the
                           only argument)

Any other argument beginning with "--" is refused with exit status 64.

Exit status:
  0      updated or nothing to do; also, when not unattended, when another
         updater is already running, and a failed automatic update (logged
         and shown, the client started again)
  1      fatal start-up error (for example a missing connection settings
         file or a registry value of the wrong type), also written to
         standard error
  2      unattended: a person was needed; with /UPDATEMODE the client has
         been started again (where there is a display), without it no
         client is started
  3      unattended, with /UPDATEMODE: the update failed and was rolled
         back; the client has been started again (where there is a display)
  4      unattended: updated, but the client could not be started again
  5      this user may not write the program folder: said once, nothing
         touched; with /UPDATEMODE the client has been started again
  64     the command line was refused; nothing was done
  75     unattended: another updater is working on this program folder
         (the log names its process)
  100    --check: an update is pending
  128+N  ended by signal N: 143 SIGTERM, 130 SIGINT, 129 SIGHUP; changes
         not committed are rolled back and the client is not started

Every run ends its log with one line
  Result: CODE WORD: copied N, deleted N, left N
and writes it to the program folder's status file (see --status).

Environment:
  UPDATER_UNATTENDED=1     nobody watches the screen: every message box and
                           dialog is logged and answered at once, and every
                           log line is also written to standard error
  DISPLAY, WAYLAND_DISPLAY
                           with neither set, or none that can be opened,
                           the updater runs on Qt's offscreen platform,
                           unattended, does not start the client, and logs
                           that it does so
  QT_QPA_PLATFORM          Qt's platform plugin; offscreen or minimal make
                           the run unattended (the client is started)
                           unless UPDATER_UNATTENDED=0 says someone answers
                           the windows all the same
  JOURNAL_STREAM           set by systemd: when it names standard error,
                           the lines an unattended run copies there carry
                           their priority and no stamp
  developer=1              the server error dialog also shows the server's
                           raw answer
  XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR,
  PELMAR_REGISTRY_DIR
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
                           ~/.local/share; kept below 4 MiB, the older part
                           in TarvoBoot.log.1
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
                           any member of the folder's group; beside it the
                           folder's status file (see --status)
  $XDG_DATA_HOME/ClientUpdater/Journal/*.journal
                           the same where that folder is missing or the
                           user is not in its group
  $XDG_RUNTIME_DIR/pelmar/
                           lock files and the client's instance socket
  $XDG_CACHE_HOME/ClientUpdater/
                           the CRC32 cache (and the partial downloads where
                           the state folder is not used); XDG_CACHE_HOME
                           defaults to ~/.cache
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

namespace {

int answered(bool printed)
{
    if (printed)
        return 0;
    std::fprintf(stderr, "updater: standard output cannot be written: %s\n", std::strerror(errno));
    return 1;
}

int refused(const QString &why)
{
    std::fprintf(stderr, "updater: %s\n%s", why.toLocal8Bit().constData(), UsageText().toLocal8Bit().constData());
    return ExitUsage;
}

int printStatus()
{
    if (const std::optional<QString> status = ReadStatus())
        return answered(printOut(*status));
    std::fprintf(stderr, "updater: no run has ended for this program folder yet (%s)\n",
                 StatusFilePath().toLocal8Bit().constData());
    return 1;
}

} // namespace

TCommandLine ReadCommandLine(int argc, char **argv)
{
    TCommandLine line;
    line.Arguments.push_back(argv[0]);
    if (argc == 2) {
        if (const std::optional<TQuestion> question = questionOf(argv[1])) {
            line.Answered = answered(printOut(*question == TQuestion::Help ? UsageText() : VersionText()));
            return line;
        }
    }
    bool status = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0)
            line.Check = true;
        else if (std::strcmp(argv[i], "--status") == 0)
            status = true;
        else if (isOption(argv[i]) && !questionOf(argv[i]))
            return TCommandLine{refused(QStringLiteral("unknown option '%1'").arg(QString::fromLocal8Bit(argv[i]))), false, {}};
        else
            line.Arguments.push_back(argv[i]);
    }
    if (status && argc != 2)
        return TCommandLine{refused(QStringLiteral("--status takes no other argument")), false, {}};
    if (status)
        line.Answered = printStatus();
    line.Arguments.push_back(nullptr);
    return line;
}
