#pragma once
// The log as a test reads it.
#include "common/Log.h"

#include <QFile>
#include <QString>

// The whole text of this process's log file; empty while there is none.
inline QString LogText()
{
    QFile file(LogFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
