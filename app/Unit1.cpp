#include "Unit1.h"

#include <files/RecordingFile.h>
#include <platform/Exception.h>
#include <services/SleepInhibitor.h>
#include <services/SystemClock.h>
#include <window/Announcer.h>
#include <window/FormLoader.h>
#include <window/TButton.h>
#include <window/TLabel.h>
#include <window/TLabelAccessible.h>
#include <window/TMemo.h>
#include <window/TTimer.h>

#include <recording/RecordingLine.h>
#include <recording/Stamp.h>

using namespace Qt::StringLiterals;

TForm1* Form1 = nullptr;

namespace {

// The name the program has always used. Drive C stands for the home
// directory: the file is read back after the machine has died, so it must
// lie where the user who ran it finds it and may write it, whichever
// directory the program was started from.
const char* const recordingFileName = "C:/voltrun.txt";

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
    m_sleepInhibitor = new SleepInhibitor(this, QStringLiteral("Voltrun"),
                                          QStringLiteral("Prova di durata della batteria in corso"));
}

void TForm1::Button1Click(QObject*)
{
    Timer1->setEnabled(true);
    Timer2->setEnabled(true);
    Label6->setCaption(currentStamp());
    m_sleepInhibitor->hold();
}

void TForm1::Button2Click(QObject*)
{
    Timer1->setEnabled(false);
    Timer2->setEnabled(false);
    m_sleepInhibitor->release();
    // Nothing on the screen changes: a screen reader's user hears that the
    // run has ended and what it leaves.
    Announcer::announce(this, Button2->announcement() + u' ' + TLabelAccessible::spokenText(Label5));
}

void TForm1::Timer1Timer(QObject*)
{
    Label2->setCaption(currentStamp());
}

void TForm1::Timer2Timer(QObject*)
{
    RecordingFile::record(recordingFileName,
                          RecordingLine::bytes(Label6->caption().toStdString(), Label2->caption().toStdString()),
                          shownIn(Label5));
}

void TForm1::Timer3Timer(QObject*)
{
    try {
        RecordingFile::readFirstLine(recordingFileName, shownIn(Label5));
    } catch (const Exception&) {
        Label5->setCaption(QStringLiteral("nessuna registrazione"));
    }
    Timer3->setEnabled(false);
    RecordingFile::removeDeadTemporaries(recordingFileName);
}

QString TForm1::currentStamp() const
{
    return QString::fromStdString(Stamp::take(SystemClock::now(), m_regionalSettings));
}
