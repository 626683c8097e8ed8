#pragma once
// Fault injection for end-to-end tests of the program binary, where the
// in-process seam of the file system cannot be reached. The environment
// variable UPDATER_FAULTS holds entries "op:text" separated by ";" (op one of
// rename, copy, delete, write, mkdir, settime, setattr); an operation of that
// kind on a path containing the text (without regard to case) fails as if
// the system had refused it. The entry "slow:N" makes every rename and
// deletion wait N milliseconds first (a rename is asked for both its names,
// so it waits twice), as on slow storage. Only ever makes operations fail
// or wait.
void InstallFaultsFromEnvironment();
