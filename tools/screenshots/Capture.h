#pragma once
// Pictures of top-level windows as they stand on screen. Xvfb runs no window
// manager, so nothing draws a frame: the picture is the client area as the
// window paints it, under a plain caption bar with the window's icon and
// title.
#include <QImage>
#include <QString>

class QWidget;

// Runs the event loop for about ms milliseconds, so that shown windows are
// laid out and painted and running animations move on.
void Settle(int ms);

QImage CaptureWindow(QWidget *window);
// Writes the picture of window as a PNG file; false when it cannot be written.
bool SaveCapture(QWidget *window, const QString &path);
