#pragma once
// Starting the write-back of a file's new pages early, so that the sync at
// a point of no return finds them on the way to the disk already and waits
// less. Durability is unchanged: only the later sync promises anything.
#include <QFileDevice>

namespace platform {

// Asks the system to start writing the range of the open file to the disk
// and returns at once. Best effort: nothing happens where that cannot be.
void StartWriteBack(QFileDevice &AFile, qint64 AOffset, qint64 ALength);

} // namespace platform
