#include "updater/MainForm.h"

#include <QApplication>

int TMainForm::Main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return 0;
}
