#include "Unit1.h"
#include "VoltrunIdentity.h"

#include <services/BusConnector.h>
#include <services/LocaleSettingsReader.h>
#include <services/SessionBusCheck.h>
#include <startup/TApplication.h>

int main(int argc, char** argv)
{
    TApplication application(argc, argv, voltrunIdentity(),
                             {SessionBusCheck::leaveOutIfSilent, BusConnector::endProcessIfConnecting});
    const RegionalSettings settings = RegionalSettings::fromKeys(LocaleSettingsReader::read());
    application.createMainForm([&settings] { return new TForm1(settings); });
    return application.run();
}
