#include "platform/DisplaySession.h"

#include <QStringList>
#include <QtGlobal>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace platform {

namespace {

bool x11Opens(const QByteArray &display)
{
    xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
    const bool opened = connection && xcb_connection_has_error(connection) == 0;
    if (opened) {
        // Kept open for the process's life: an X server whose last client
        // goes resets, and the toolkit's connection, a moment later, would
        // find it gone.
        static xcb_connection_t *const kept = connection;
        if (kept == connection)
            return true;
    }
    if (connection)
        xcb_disconnect(connection);
    return opened;
}

// WAYLAND_DISPLAY is a socket name in XDG_RUNTIME_DIR, or an absolute path.
bool waylandOpens(const QByteArray &name)
{
    QByteArray path = name;
    if (!path.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return false;
        path = runtime + '/' + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

QString described(const char *variable, const QByteArray &value, bool opened)
{
    return QStringLiteral("%1=%2 %3")
        .arg(QLatin1String(variable), QString::fromLocal8Bit(value),
             opened ? QStringLiteral("opened") : QStringLiteral("cannot be opened"));
}

} // namespace

TDisplayProbe ProbeDisplay()
{
    TDisplayProbe probe;
    QStringList tried;
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (!wayland.isEmpty()) {
        const bool opened = waylandOpens(wayland);
        probe.Usable = probe.Usable || opened;
        tried << described("WAYLAND_DISPLAY", wayland, opened);
    }
    const QByteArray x11 = qgetenv("DISPLAY");
    if (!x11.isEmpty()) {
        const bool opened = x11Opens(x11);
        probe.Usable = probe.Usable || opened;
        tried << described("DISPLAY", x11, opened);
    }
    probe.Description = tried.join(QStringLiteral(", "));
    return probe;
}

} // namespace platform
