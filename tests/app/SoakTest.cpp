// Many recording ticks, driven by the test rather than by waiting: the
// process must hold no more descriptors or memory after 10,000 than after 100.
#include <app/Unit1.h>

#include <window/Dispatch.h>
#include <window/TButton.h>
#include <window/TLabel.h>
#include <window/TTimer.h>

#include <HomeGuard.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <string>

namespace {

// Meant for comparing two calls: whatever the listing itself adds is the same in both.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

long residentKiB()
{
    // stol skips the blanks after the six characters of "VmRSS:" and stops at the unit.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// tmpfs where there is one: the syncs are then free and the test quick.
QString scratchBase()
{
    return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
}

TEST(Soak, TenThousandTicksHoldNoMoreDescriptorsOrMemoryThanAHundred)
{
    QTemporaryDir home(scratchBase() + QStringLiteral("/voltrun-soak-XXXXXX"));
    ASSERT_TRUE(home.isValid());
    const HomeGuard homeGuard(home.path().toStdString());
    int errors = 0;
    Dispatch::ExceptionSink previous = Dispatch::setExceptionSink([&errors](const std::exception&) { ++errors; });

    TForm1 form(RegionalSettings::fromKeys({}));
    form.Button1->click();
    // The clock ticks first, so that the recording after it writes a fresh stamp.
    auto ticks = [&form](int count) {
        for (int i = 0; i < count; ++i) {
            Dispatch::deliver(form.Timer1->onTimer(), form.Timer1);
            Dispatch::deliver(form.Timer2->onTimer(), form.Timer2);
        }
    };
    // What is allocated once, on first use, is in place before the baseline is taken.
    ticks(100);
    const int descriptors = openDescriptors();
    const long resident = residentKiB();
    ticks(9900);

    EXPECT_EQ(errors, 0);
    EXPECT_EQ(openDescriptors(), descriptors);
    // Over 9,900 ticks, 1024 KiB comes to about 106 bytes a tick; a steady leak above that fails
    // here.
    EXPECT_LE(residentKiB(), resident + 1024) << "resident memory grew by more than 1 MiB";
    // The one file is the recording itself.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary files left behind";
    EXPECT_TRUE(form.Label5->caption().startsWith(form.Label6->caption() + QLatin1Char(' ')));

    // The counting sink refers to the local errors, so it must be gone before this function
    // returns.
    Dispatch::setExceptionSink(std::move(previous));
}

}
