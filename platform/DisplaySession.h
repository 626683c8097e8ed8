#pragma once
// Whether this process has a display session that windows could be shown
// on, asked before the toolkit starts: a display the toolkit cannot open
// ends the process inside it. Raises nothing.
#include <QString>

namespace platform {

struct TDisplayProbe {
    bool Usable = false;
    // What was tried, for the log: "DISPLAY=:7 cannot be opened", or
    // empty when neither variable names a display.
    QString Description;
};

// Whether a display the session names (cron jobs, services and plain ssh
// logins name none) can really be opened: an X11 connection to DISPLAY
// (the server answers and lets this process in), or a connection to the
// Wayland socket of WAYLAND_DISPLAY. A DISPLAY left behind by a server that
// has gone is not usable. The first X11 connection that opens stays open.
TDisplayProbe ProbeDisplay();

} // namespace platform
