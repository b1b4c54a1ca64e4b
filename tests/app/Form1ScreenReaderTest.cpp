// What a screen reader hears of the real main window's recording ticks, on
// a real X server with the AT-SPI bus on (with_atspi.sh), the ticks given
// by the test, not waited for.
#include "Form1Facts.h"

#include <app/Unit1.h>

#include <window/Dispatch.h>
#include <window/TButton.h>
#include <window/TLabel.h>
#include <window/TTimer.h>

#include <AccessibleEvents.h>
#include <HomeGuard.h>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool activate(QWidget* window)
{
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window, 5000);
}

void tick(TTimer* timer) { Dispatch::deliver(timer->onTimer(), timer); }

// The start-up read is done and Avvia pressed, the window active.
class Form1Recording : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_form = std::make_unique<TForm1>(RegionalSettings::fromKeys({}));
        ASSERT_TRUE(activate(m_form.get()));
        tick(m_form->Timer3);
        m_form->Button1->click();
        ASSERT_FALSE(m_form->Label6->caption().isEmpty());
    }

    // Ticks the recording; what is then said, and the line it recorded.
    std::pair<QStringList, QString> recordingTick()
    {
        EventLog log;
        tick(m_form->Timer2);
        QTest::qWait(100);
        return {EventLog::announced(), m_form->Label5->caption()};
    }

    QTemporaryDir m_home;
    HomeGuard m_homeGuard{m_home.path().toStdString()};
    std::unique_ptr<TForm1> m_form;
};

TEST_F(Form1Recording, ATicksLineIsSaidWithBothLegendsWhileTheWindowIsActive)
{
    const auto [said, line] = recordingTick();
    ASSERT_TRUE(line.startsWith(m_form->Label6->caption())) << line.toStdString();
    EXPECT_TRUE(QFile::exists(Form1Facts::recordingFileIn(m_home.path())));
    EXPECT_EQ(said, QStringList{QStringLiteral("Ultima registrazione: Avvio / Chiusura ") + line});
}

TEST_F(Form1Recording, ATickStaysSilentWhileAnotherWindowIsActive)
{
    QWidget other;
    other.resize(100, 100);
    ASSERT_TRUE(activate(&other));
    const auto [said, line] = recordingTick();
    ASSERT_TRUE(line.startsWith(m_form->Label6->caption())) << line.toStdString();
    EXPECT_EQ(said, QStringList());
}

}
