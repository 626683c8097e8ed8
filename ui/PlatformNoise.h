#pragma once
// Keeps Qt's offscreen platform quiet. With no display (cron, a service,
// ssh) the windows still open, offscreen, and that platform answers every
// raise and size constraint with "This plugin does not support ..." on
// standard error, where the copy of the log goes that cron mails and the
// journal keeps. While a filter lives on such a platform those warnings are
// dropped; every other message goes on to the handler that was there
// before. On a platform with a display the filter does nothing. One filter
// at a time (a message handler is one per process). Raises nothing.
class TPlatformNoiseFilter {
public:
    TPlatformNoiseFilter();
    ~TPlatformNoiseFilter();
    TPlatformNoiseFilter(const TPlatformNoiseFilter &) = delete;
    TPlatformNoiseFilter &operator=(const TPlatformNoiseFilter &) = delete;

private:
    bool FInstalled = false;
};
