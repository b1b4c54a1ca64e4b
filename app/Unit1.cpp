#include "Unit1.h"

#include <files/RecordingFile.h>
#include <platform/Exception.h>
#include <platform/StandardError.h>
#include <clocks/SleepClock.h>
#include <sleep/SleepInhibitor.h>
#include <sleep/SleepWatch.h>
#include <clocks/SystemClock.h>
#include <window/Dispatch.h>
#include <screenreader/Announcer.h>
#include <screenreader/TLabelAccessible.h>
#include <window/FormLoader.h>
#include <screenreader/ScreenReader.h>
#include <window/TButton.h>
#include <window/TLabel.h>
#include <window/TMemo.h>
#include <window/TTimer.h>

#include <recording/RecordingLine.h>
#include <recording/Stamp.h>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

void sayEndedBySleep(const QString& when)
{
    StandardError::writeLine((when + u"; the run ended there"_s).toStdString());
}

std::function<void(const std::string&)> shownIn(TLabel* label)
{
    return [label](const std::string& line) { label->setCaption(QString::fromStdString(line)); };
}

}

TForm1::TForm1(const RegionalSettings& settings, QWidget* parent)
    : TForm(parent)
    , m_regionalSettings(settings)
{
    // Loaded here, once this class exists, so that its handlers resolve.
    FormLoader(this).load(QStringLiteral(":/TFORM1"));
    ScreenReader::attach(this);
    Label1 = component<TLabel>(u"Label1"_s);
    Memo1 = component<TMemo>(u"Memo1"_s);
    Timer1 = component<TTimer>(u"Timer1"_s);
    Button1 = component<TButton>(u"Button1"_s);
    Button2 = component<TButton>(u"Button2"_s);
    Label2 = component<TLabel>(u"Label2"_s);
    Label3 = component<TLabel>(u"Label3"_s);
    Label4 = component<TLabel>(u"Label4"_s);
    Label5 = component<TLabel>(u"Label5"_s);
    Timer2 = component<TTimer>(u"Timer2"_s);
    Timer3 = component<TTimer>(u"Timer3"_s);
    Label6 = component<TLabel>(u"Label6"_s);
    Label7 = component<TLabel>(u"Label7"_s);
    Label8 = component<TLabel>(u"Label8"_s);
    const QString reason = QStringLiteral("Prova di durata della batteria in corso");
    m_sleepInhibitor = new SleepInhibitor(this, QStringLiteral("Voltrun"), reason);
    m_sleepWatch = new SleepWatch(this, QStringLiteral("Voltrun"), reason);
    connect(m_sleepWatch, &SleepWatch::fallingAsleep, this, &TForm1::systemFallingAsleep);
}

void TForm1::Button1Click(QObject*)
{
    Timer1->setEnabled(true);
    Timer2->setEnabled(true);
    Label6->setCaption(currentStamp());
    m_sleepGap.mark(SleepClock::asleepMs());
    m_recordedAt.clear();
    m_sleepInhibitor->hold();
}

void TForm1::Button2Click(QObject*)
{
    Timer1->setEnabled(false);
    Timer2->setEnabled(false);
    m_sleepInhibitor->release();
    m_sleepWatch->stop();
    // Nothing on the screen changes: a screen reader's user hears that the
    // run has ended and what it leaves.
    Announcer::announce(this, Button2->announcement() + u' ' + TLabelAccessible::spokenText(Label5));
}

void TForm1::Timer1Timer(QObject*)
{
    if (endedBySleep())
        return;
    // From the first tick on, once the sleep lock's asking at Avvia has
    // had its turn on the system bus; anew where the lock was lost or its
    // retry is due.
    m_sleepWatch->watch();
    Label2->setCaption(currentStamp());
}

void TForm1::Timer2Timer(QObject*)
{
    if (endedBySleep())
        return;
    RecordingFile::record(recordingFileName,
                          RecordingLine::bytes(Label6->caption().toStdString(), Label2->caption().toStdString()),
                          shownIn(Label5));
    m_recordedAt = Label2->caption();
}

void TForm1::Timer3Timer(QObject*)
{
    // Off first: the read may wait for another program's lock with the
    // event loop running, where a timer still on would read again.
    Timer3->setEnabled(false);
    try {
        RecordingFile::readFirstLine(recordingFileName, shownIn(Label5));
    } catch (const Exception&) {
        Label5->setCaption(QStringLiteral("nessuna registrazione"));
    }
    RecordingFile::removeDeadTemporaries(recordingFileName);
}

// The moment the system falls asleep is the run's last: recorded as a clock
// tick and a recording tick would record it, then the run ends as "Ferma"
// ends it, all before the delay lock goes. An error box waits until then,
// so that no tick can write after the resume while it stands open.
void TForm1::systemFallingAsleep()
{
    if (!Timer2->enabled())
        return;
    Timer1Timer(this);
    if (!Timer2->enabled())
        return;
    std::exception_ptr failure;
    try {
        Timer2Timer(this);
    } catch (...) {
        failure = std::current_exception();
    }
    sayEndedBySleep(u"the system went to sleep at "_s + Label2->caption() + (failure ? lastWriteFailed() : QString()));
    Button2Click(this);
    if (failure)
        Dispatch::deliver([failure](QObject*) { std::rethrow_exception(failure); }, Timer2);
}

// The file keeps the last write that landed, not the moment of the sleep.
QString TForm1::lastWriteFailed() const
{
    return u", but the last write failed: the file holds "_s
        + (m_recordedAt.isEmpty() ? u"no stamp of this run"_s : m_recordedAt);
}

// A sleep that nobody heard of shows on the clocks, after the resume: the
// run ends at once, and the file keeps the last tick before it.
bool TForm1::endedBySleep()
{
    if (!Timer2->enabled() || !m_sleepGap.sleptSince(SleepClock::asleepMs()))
        return false;
    sayEndedBySleep(u"the system slept after "_s + Label2->caption());
    Button2Click(this);
    return true;
}

QString TForm1::currentStamp() const
{
    return QString::fromStdString(Stamp::take(SystemClock::now(), m_regionalSettings));
}
