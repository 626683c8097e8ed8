/*
 * Keeps the settings and the argument list as two process-wide objects, handed out by reference,
 * so a change made by one caller is seen by the others. No lock guards them. Switch queries share
 * one name search, and the list can be written back as a single quoted command line.
 */
#include "common/VarsInit.h"

namespace {
TSettingsVars g_vars;
TArgumentList g_arguments;

bool needsQuotes(const QString &arg)
{
    if (arg.isEmpty())
        return true; // unquoted, an empty argument would vanish from the command line
    for (QChar c : arg)
        if (c == QLatin1Char(' ') || c == QLatin1Char('"') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}
} // namespace

TSettingsVars &Vars()
{
    return g_vars;
}

void ResetVars()
{
    // Assigns into the same object, so references obtained from Vars() stay valid. The argument
    // list is not reset.
    g_vars = TSettingsVars();
}

QString JoinWithUnderscore(const QString &a, const QString &b)
{
    if (b.isEmpty())
        return a;
    if (a.isEmpty())
        return b;
    return a + QLatin1Char('_') + b;
}

int TArgumentList::indexOf(const QString &name) const
{
    // The first matching entry wins; an entry without a colon is a name as a whole.
    for (int i = 0; i < FItems.size(); ++i) {
        const QString &item = FItems.at(i);
        const int colon = item.indexOf(QLatin1Char(':'));
        const QString itemName = colon < 0 ? item : item.left(colon);
        if (itemName.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool TArgumentList::HasSwitch(const QString &name) const
{
    return indexOf(name) >= 0;
}

QString TArgumentList::SwitchValue(const QString &name, const QString &defaultValue) const
{
    const int i = indexOf(name);
    if (i < 0)
        return defaultValue;
    const QString &item = FItems.at(i);
    const int colon = item.indexOf(QLatin1Char(':'));
    // Only the first colon separates: "dir:C:\x" gives "C:\x". A switch present without a colon
    // gives an empty string, not defaultValue.
    return colon < 0 ? QString() : item.mid(colon + 1);
}

void TArgumentList::RemoveSwitch(const QString &name)
{
    for (int i = 0; i < FItems.size(); ++i) {
        // Compares the whole entry, so "log" removes "LOG" but not "log:x".
        if (FItems.at(i).compare(name, Qt::CaseInsensitive) == 0) {
            FItems.removeAt(i);
            return;
        }
    }
}

QString TArgumentList::JoinedArguments() const
{
    QStringList parts;
    parts.reserve(FItems.size());
    for (const QString &item : FItems) {
        if (needsQuotes(item)) {
            QString quoted = item;
            quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            parts << QLatin1Char('"') + quoted + QLatin1Char('"');
        } else {
            parts << item;
        }
    }
    return parts.join(QLatin1Char(' '));
}

TArgumentList &ArgumentList()
{
    return g_arguments;
}
