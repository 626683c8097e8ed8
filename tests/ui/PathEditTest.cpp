// The main form's path fields: a value wider than the field shows its head
// and tail with the whole value as the tip; the value itself never changes.
#include "ui/PathEdit.h"


#include <gtest/gtest.h>

namespace {

const QString LongPath = QStringLiteral("/mnt/tarvo/distrib/tarvo/client/2.50/release/candidate/final/client");

} // namespace

TEST(PathEdit, LongValueIsElidedInTheMiddleWithTheWholeValueAsTip)
{
    TPathEdit edit;
    edit.resize(150, edit.sizeHint().height());
    edit.setText(LongPath);
    const QString shown = edit.ShownText();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << qPrintable(shown);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/mnt/"))) << qPrintable(shown);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("/client"))) << qPrintable(shown);
    EXPECT_LE(edit.fontMetrics().horizontalAdvance(shown), edit.width());
    EXPECT_EQ(edit.toolTip(), LongPath);
    EXPECT_EQ(edit.text(), LongPath) << "only what is shown is shortened";
}

TEST(PathEdit, ValueThatFitsIsShownWholeWithoutTipAlsoAfterTheFieldGrows)
{
    TPathEdit edit;
    edit.resize(150, edit.sizeHint().height());
    edit.show(); // a hidden widget hears of its new size only when shown
    edit.setText(QStringLiteral("/mnt/tarvo"));
    EXPECT_EQ(edit.ShownText(), QStringLiteral("/mnt/tarvo"));
    EXPECT_TRUE(edit.toolTip().isEmpty());

    edit.setText(LongPath);
    ASSERT_EQ(edit.toolTip(), LongPath);
    edit.resize(2000, edit.height());
    EXPECT_EQ(edit.ShownText(), LongPath);
    EXPECT_TRUE(edit.toolTip().isEmpty());
}
