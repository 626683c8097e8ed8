/*
 * Recognises companion names and names that no Windows path may hold by their text alone, without
 * asking the disk.
 */
#include "platform/FileSystem.h"

namespace platform::FileSystem {

const QStringList &CompanionSuffixes()
{
    static const QStringList suffixes{StagedSuffix, MovedAsideSuffix};
    return suffixes;
}

bool IsCompanionSpelling(const QString &name)
{
    for (const QString &suffix : CompanionSuffixes())
        if (name.endsWith(suffix))
            return true;
    return false;
}

bool HoldsInvalidPathChars(const QString &name)
{
    for (QChar c : name) {
        const char16_t u = c.unicode();
        // A colon passes here, though a mask may not hold one.
        if (u < 32 || u == u'\\' || u == u'"' || u == u'<' || u == u'>' || u == u'|')
            return true;
    }
    return false;
}

} // namespace platform::FileSystem
