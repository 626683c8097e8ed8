#pragma once
// The companions of an installed file, beside it in its folder: the staged
// new content (name + ".~new") and the old file moved aside (name + ".~del").
// Names that end so belong to the updater: no inventory lists them, and no
// server or share may order one copied or deleted.
#include <QLatin1String>
#include <QString>

inline constexpr QLatin1String kStaged(".~new");
inline constexpr QLatin1String kMovedAside(".~del");
static_assert(kStaged.size() == kMovedAside.size(), "TargetOf strips either suffix by its length");

inline QString StagedName(const QString &target)
{
    return target + kStaged;
}

inline QString MovedAsideName(const QString &target)
{
    return target + kMovedAside;
}

// The file a companion belongs to: its name without the suffix.
inline QString TargetOf(const QString &companion)
{
    Q_ASSERT(companion.size() > kStaged.size());
    return companion.left(companion.size() - kStaged.size());
}

// Whether the name (a file name or a path) is a companion's, in any letter
// case, as the names of the system it was conceived for compare.
inline bool IsCompanionName(const QString &name)
{
    return name.endsWith(kStaged, Qt::CaseInsensitive) || name.endsWith(kMovedAside, Qt::CaseInsensitive);
}
