#include "platform/SpaceError.h"

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

QString reason(int error)
{
    char buffer[256];
    // GNU strerror_r may return a static text instead of filling the buffer.
    return QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
}

} // namespace

bool IsLackOfSpaceText(const QString &text)
{
    return text.contains(reason(ENOSPC)) || text.contains(reason(EDQUOT));
}

} // namespace platform
