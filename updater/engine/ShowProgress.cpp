#include "updater/engine/ShowProgress.h"

bool &ShowProgress()
{
    static bool showProgress = false;
    return showProgress;
}
