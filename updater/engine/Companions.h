#pragma once
// The companions of an installed file, beside it in its folder: the staged
// new content (name + ".~new") and the old file moved aside (name + ".~del").
// Names that end so belong to the updater: no inventory lists them, and no
// server or share may order one copied or deleted. The suffixes are the
// platform layer's (FileSystem.h), which keeps companions spelled as made.
#include "platform/FileSystem.h"

#include <QString>

static_assert(platform::FileSystem::StagedSuffix.size() == platform::FileSystem::MovedAsideSuffix.size(),
              "TargetOf strips either suffix by its length");

inline QString StagedName(const QString &target)
{
    return target + platform::FileSystem::StagedSuffix;
}

inline QString MovedAsideName(const QString &target)
{
    return target + platform::FileSystem::MovedAsideSuffix;
}

// The file a companion belongs to: its name without the suffix.
inline QString TargetOf(const QString &companion)
{
    Q_ASSERT(companion.size() > platform::FileSystem::StagedSuffix.size());
    return companion.left(companion.size() - platform::FileSystem::StagedSuffix.size());
}

// Whether the name (a file name or a path) is a companion's, in any letter
// case, as the names of the system it was conceived for compare (unlike the
// platform's IsCompanionSpelling, which takes the spelling as it is).
inline bool IsCompanionNameAnyCase(const QString &name)
{
    return name.endsWith(platform::FileSystem::StagedSuffix, Qt::CaseInsensitive)
        || name.endsWith(platform::FileSystem::MovedAsideSuffix, Qt::CaseInsensitive);
}
