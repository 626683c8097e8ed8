#pragma once
// The icons of the message kinds (warning, error, information, question),
// drawn by our own code at whatever size and pixel density they are asked
// for, so that they are sharp on any screen; the platform style's own are
// 32-pixel bitmaps, blurred once a window is scaled.
#include "ui/UserInterface.h"

#include <QIcon>

// A null icon for mtCustom.
QIcon MessageIcon(TMsgDlgType type);
