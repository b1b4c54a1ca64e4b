// Starts the real main window with no timer left to give, as a system out
// of timers would, and closes the fatal error box once it shows, printing
// its text on stdout.
#include <app/Unit1.h>
#include <app/VoltrunIdentity.h>

#include <regional/LocaleSettingsReader.h>
#include <startup/TApplication.h>

#include <TestTimerSupply.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    TApplication application(argc, argv, voltrunIdentity());
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &closer, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::printf("%s", qUtf8Printable(box->text()));
            std::fflush(stdout);
            box->accept();
        }
    });
    closer.start(50);
    TestTimerSupply::setTimersAvailable(0);
    const RegionalSettings settings = RegionalSettings::fromKeys(LocaleSettingsReader::read());
    application.createMainForm([&settings] { return new TForm1(settings); });
    return application.run();
}
