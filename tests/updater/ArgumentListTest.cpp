/*
 * Checks how the program's command line is searched, changed and joined back into one string. A
 * switch is an item that is either the bare name or the name followed by a colon and a value, and
 * names are compared without regard to case.
 */
#include "common/VarsInit.h"

#include "support/TestPrint.h"

#include <gtest/gtest.h>

namespace {

TArgumentList args(const QStringList &items)
{
    TArgumentList list;
    list.Assign(items);
    return list;
}

} // namespace

TEST(ArgumentList, SwitchNamesIgnoreCaseAndValueStartsAfterFirstColon)
{
    const TArgumentList list = args({QStringLiteral("/ini:C:\\cfg\\a.ini"), QStringLiteral("/UPDATEMODE")});
    EXPECT_TRUE(list.HasSwitch(QStringLiteral("/INI")));
    // The value holds a colon of its own, so the split must be at the first one; splitting at the
    // last would lose the drive letter.
    EXPECT_EQ(list.SwitchValue(QStringLiteral("/INI"), QStringLiteral("x")), QStringLiteral("C:\\cfg\\a.ini"));
    EXPECT_TRUE(list.HasSwitch(QStringLiteral("/updatemode")));
    // The switch is present but has no value, so the result is empty; the default is for a switch
    // that is absent.
    EXPECT_EQ(list.SwitchValue(QStringLiteral("/UPDATEMODE"), QStringLiteral("x")), QString());
    EXPECT_FALSE(list.HasSwitch(QStringLiteral("/PREFIX")));
    EXPECT_EQ(list.SwitchValue(QStringLiteral("/PREFIX"), QStringLiteral("dflt")), QStringLiteral("dflt"));
}

TEST(ArgumentList, BareSwitchWithoutValueGivesEmptyText)
{
    EXPECT_EQ(args({QStringLiteral("/INI")}).SwitchValue(QStringLiteral("/INI"), QStringLiteral("x")), QString());
    // A prefix of a longer name is not the switch.
    EXPECT_FALSE(args({QStringLiteral("/INIX:1")}).HasSwitch(QStringLiteral("/INI")));
}

TEST(ArgumentList, RemoveSwitchTakesOnlyTheBareEntry)
{
    TArgumentList list = args({QStringLiteral("/ROOTPROCESS:1234"), QStringLiteral("/UPDATEMODE"),
                               QStringLiteral("/PREFIX:X")});
    list.RemoveSwitch(QStringLiteral("/UPDATEMODE"));
    EXPECT_EQ(list.JoinedArguments(), QStringLiteral("/ROOTPROCESS:1234 /PREFIX:X"));
}

TEST(ArgumentList, JoinedArgumentsQuotesBlanksControlsAndQuotes)
{
    // An item with a blank, a control character or a quote is wrapped in quotes, and quotes inside
    // it are doubled. Backslashes stay as they are, and an empty list gives an empty string.
    struct Case {
        QStringList items;
        QString joined;
    } cases[] = {
        {{}, QString()},
        {{QStringLiteral("/A"), QStringLiteral("b")}, QStringLiteral("/A b")},
        {{QStringLiteral("/UPDATESHAREPATH:\\\\srv\\my share")}, QStringLiteral("\"/UPDATESHAREPATH:\\\\srv\\my share\"")},
        {{QStringLiteral("say \"hi\"")}, QStringLiteral("\"say \"\"hi\"\"\"")},
        {{QStringLiteral("tab\there")}, QStringLiteral("\"tab\there\"")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(args(c.items).JoinedArguments(), c.joined) << c.items.join(QLatin1Char('|')).toStdString();
}

TEST(ArgumentList, JoinWithUnderscore)
{
    EXPECT_EQ(JoinWithUnderscore(QString(), QString()), QString());
    // The underscore is put in only between two non-empty parts, so one part alone comes back
    // without it.
    EXPECT_EQ(JoinWithUnderscore(QStringLiteral("a"), QString()), QStringLiteral("a"));
    EXPECT_EQ(JoinWithUnderscore(QString(), QStringLiteral("b")), QStringLiteral("b"));
    EXPECT_EQ(JoinWithUnderscore(QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("a_b"));
}
