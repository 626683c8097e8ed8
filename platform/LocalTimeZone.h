#pragma once
// Local time conversions at full speed.
//
// With TZ unset, the C library re-reads the zone file at every local-time
// conversion (Qt asks it to, for every QDateTime in local time): about 2 µs
// each, which dominates the listing of a large folder. Pinning TZ to the same
// zone file keeps the rules read once. A change of the system's zone during
// the run is then not seen, which an updater run can live with.
namespace platform {

// Sets TZ to ":/etc/localtime" when it is not set; leaves a set TZ alone.
// Call at start-up, before any other thread runs (it changes the process
// environment, which programs started later inherit unchanged in meaning).
void PinLocalTimeZone();

} // namespace platform
