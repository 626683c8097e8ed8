/*
 * Asks the allocator to release free pages, keeping no padding.
 */
#include "platform/FreeMemory.h"

#include <malloc.h>

namespace platform {

void ReturnFreeMemory()
{
    malloc_trim(0);
}

} // namespace platform
