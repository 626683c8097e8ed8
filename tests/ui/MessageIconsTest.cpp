// The message kinds' icons are drawn at the density asked for, not scaled
// up from a small bitmap.
#include "ui/MessageIcons.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

TEST(MessageIcon, EachKindIsDrawnAtTheScreensDensity)
{
    QList<QImage> drawn;
    for (TMsgDlgType type : {TMsgDlgType::mtWarning, TMsgDlgType::mtError, TMsgDlgType::mtInformation,
                             TMsgDlgType::mtConfirmation}) {
        SCOPED_TRACE(int(type));
        const QPixmap pixmap = MessageIcon(type).pixmap(QSize(32, 32), 2.0);
        EXPECT_EQ(pixmap.size(), QSize(64, 64)) << "one device pixel per pixel of a window scaled twice";
        EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
        const QImage image = pixmap.toImage();
        EXPECT_EQ(qAlpha(image.pixel(32, 48)), 255) << "the middle is painted";
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the corner is not";
        // A pixel-wide edge only a drawing at this size has: antialiased steps
        // on a circle or triangle border, not 2x2 blocks of a doubled bitmap.
        int lone = 0;
        for (int y = 0; y < 64; y += 2)
            for (int x = 0; x < 64; x += 2)
                lone += image.pixel(x, y) != image.pixel(x + 1, y);
        EXPECT_GT(lone, 0);
        drawn.append(image);
    }
    for (qsizetype i = 0; i < drawn.size(); ++i)
        for (qsizetype j = i + 1; j < drawn.size(); ++j)
            EXPECT_NE(drawn[i], drawn[j]) << i << " and " << j << " look alike";
    EXPECT_TRUE(MessageIcon(TMsgDlgType::mtCustom).isNull());
}
