/*
 * Tries to take the signal handlers on construction and emits ShutdownRequested for each number
 * the pipe delivers.
 */
#include "platform/ShutdownSignal.h"

namespace platform {

TShutdownSignal::TShutdownSignal(QObject *parent) : QObject(parent), FImpl(install(this))
{
}

TShutdownSignal::~TShutdownSignal() = default;

void TShutdownSignal::deliver(int signalNumber)
{
    emit ShutdownRequested(signalNumber);
}

} // namespace platform
