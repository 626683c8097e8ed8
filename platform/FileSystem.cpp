#include "platform/FileSystem.h"

namespace platform::FileSystem {

const QStringList &CompanionSuffixes()
{
    static const QStringList suffixes{StagedSuffix, MovedAsideSuffix};
    return suffixes;
}

bool IsCompanionName(const QString &name)
{
    for (const QString &suffix : CompanionSuffixes())
        if (name.endsWith(suffix))
            return true;
    return false;
}

} // namespace platform::FileSystem
