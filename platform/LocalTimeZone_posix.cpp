#include "platform/LocalTimeZone.h"

#include <cstdlib>
#include <ctime>

namespace platform {

void PinLocalTimeZone()
{
    if (std::getenv("TZ"))
        return;
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
}

} // namespace platform
