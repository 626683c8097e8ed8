#pragma once
// The program-wide flag that lets the engines show their progress window.
// False at program start; the update run sets it before any update runs.
bool &ShowProgress();
