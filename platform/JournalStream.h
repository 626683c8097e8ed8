#pragma once
// Whether standard error is connected to the system journal, as a service
// manager tells its services in JOURNAL_STREAM ("<device>:<inode>" of the
// stream it gave them). A stream inherited further, or redirected by the
// caller, no longer matches. Raises nothing.

namespace platform {

bool StandardErrorIsJournal();

} // namespace platform
