#pragma once
// The program's picture: a blue tile with two turning arrows, drawn rather
// than loaded so that every size is sharp and no resource has to be linked.
#include <QIcon>
#include <QPixmap>

QPixmap UpdaterPicture(int size);
// The picture in the usual window-icon sizes.
QIcon UpdaterIcon();
