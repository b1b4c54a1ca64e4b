#include "Unit1.h"
#include "VoltrunIdentity.h"

#include <busgate/BusGate.h>
#include <files/LockWait.h>
#include <regional/LocaleSettingsReader.h>
#include <startup/TApplication.h>
#include <window/EventLoopPause.h>

int main(int argc, char** argv)
{
    TApplication application(argc, argv, voltrunIdentity(), {BusGate::check});
    // A wait of up to a second for another program's lock on the recording
    // file must not hold up the window, its clock or a stop signal.
    LockWait::setPause(EventLoopPause::run);
    const RegionalSettings settings = RegionalSettings::fromKeys(LocaleSettingsReader::read());
    application.createMainForm([&settings] { return new TForm1(settings); });
    return application.run();
}
