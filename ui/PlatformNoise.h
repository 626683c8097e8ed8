#pragma once
// Keeps Qt's start-up and offscreen platform quiet on standard error, where
// the copy of the log goes that cron mails and the journal keeps. Dropped:
// - "QStandardPaths: XDG_RUNTIME_DIR not set, ...", which Qt's platform
//   start-up writes under cron or `env -i`, and its complaints about a runtime
//   directory that is missing, not a folder or open to others; the updater
//   does not use Qt's runtime folder (its lock files have a folder of their
//   own, RuntimeFolder.h);
// - on a windowless platform (offscreen, minimal), the "This plugin does not
//   support ..." answer to every raise and size constraint; with no display
//   (cron, a service, ssh) the windows still open, offscreen.
// Every other message goes on to the handler that was there before. Make one
// before the application object, so that its start-up is filtered too. A
// filter made while another lives does nothing (a message handler is one per
// process). Raises nothing.
class TPlatformNoiseFilter {
public:
    TPlatformNoiseFilter();
    ~TPlatformNoiseFilter();
    TPlatformNoiseFilter(const TPlatformNoiseFilter &) = delete;
    TPlatformNoiseFilter &operator=(const TPlatformNoiseFilter &) = delete;

private:
    bool FInstalled = false;
};
