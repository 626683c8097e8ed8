#pragma once
// Whether this process has a display session that windows could be shown
// on. Raises nothing.

namespace platform {

// True when the session names a display server (X11's DISPLAY or Wayland's
// WAYLAND_DISPLAY is set and not empty). Cron jobs, services and plain ssh
// logins have none.
bool DisplayAvailable();

} // namespace platform
