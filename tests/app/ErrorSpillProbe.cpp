// Starts the real main window and a run whose recording ticks come every
// 20 ms and fail, until more have failed than error boxes may stand open;
// then prints how many failed and how many boxes stand open, and ends as a
// close of the window does; or, where they do not fail, ends with 1 after
// 10 s.
#include <app/Unit1.h>
#include <app/VoltrunIdentity.h>

#include <regional/LocaleSettingsReader.h>
#include <window/Dispatch.h>
#include <startup/StandardErrorBox.h>
#include <startup/TApplication.h>
#include <window/TButton.h>
#include <window/TTimer.h>

#include <OpenBoxes.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    TApplication application(argc, argv, voltrunIdentity());
    const RegionalSettings settings = RegionalSettings::fromKeys(LocaleSettingsReader::read());
    TForm1* form = nullptr;
    application.createMainForm([&settings, &form] { return form = new TForm1(settings); });
    constexpr int failures = StandardErrorBox::maxOpenBoxes + 4;
    int failed = 0;
    Dispatch::setExceptionSink([&failed](const std::exception& error) {
        if (++failed < failures) {
            StandardErrorBox::show(error, TApplication::title());
            return;
        }
        std::printf("%d failed, %d boxes open\n", failed, openBoxes());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    // Where the writes succeed the failures never come: say so, and end.
    QTimer::singleShot(10000, [&failed] {
        std::printf("%d failed in 10 s, %d boxes open\n", failed, openBoxes());
        std::fflush(stdout);
        QCoreApplication::exit(1);
    });
    // Failures every 20 ms, not once a second as the window records.
    form->Timer2->setRhythm(TTimer::Rhythm::Interval);
    form->Timer2->setInterval(20);
    form->Button1->click();
    return application.run();
}
