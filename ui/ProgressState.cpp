/*
 * Steps, limits and resets the progress state.
 */
#include "ui/ProgressState.h"

void TProgressState::SetStatus(const QString &text)
{
    // At maximum 100, position 99 goes to 100, then to 0.
    FPosition = FPosition + 1 > FMax ? 0 : FPosition + 1;
    FLabel = text;
    FFileBytes = -1;
}

void TProgressState::SetMax(int max)
{
    FMax = max;
    if (FPosition > FMax)
        FPosition = 0;
}

void TProgressState::SetBusy()
{
    FMax = 0;
    FPosition = 0;
    FFileBytes = -1;
}
