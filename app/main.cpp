#include "Unit1.h"

#include <window/TApplication.h>

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    application.createMainForm([] { return Form1 = new TForm1; });
    return application.run();
}
