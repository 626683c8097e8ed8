#include "updater/MainForm.h"

int main(int argc, char **argv)
{
    return TMainForm::Main(argc, argv);
}
