#include "Unit1.h"

#include <Exception.h>
#include <files/RecordingFile.h>
#include <services/SleepInhibitor.h>
#include <services/SystemClock.h>
#include <window/FormLoader.h>
#include <window/TApplication.h>
#include <window/TButton.h>
#include <window/TLabel.h>
#include <window/TMemo.h>
#include <window/TTimer.h>

#include <RecordingLine.h>
#include <Stamp.h>

TForm1* Form1 = nullptr;

namespace {

const char* const recordingFileName = "C:/voltrun.txt";

QString currentStamp()
{
    return QString::fromStdString(Stamp::take(SystemClock::now(), TApplication::regionalSettings()));
}

}

TForm1::TForm1(QWidget* parent)
    : TForm(parent)
{
    // Loaded here, once this class exists, so that its handlers resolve.
    FormLoader(this).load(QStringLiteral(":/TFORM1"));
    Label1 = component<TLabel>("Label1");
    Memo1 = component<TMemo>("Memo1");
    Timer1 = component<TTimer>("Timer1");
    Button1 = component<TButton>("Button1");
    Button2 = component<TButton>("Button2");
    Label2 = component<TLabel>("Label2");
    Label3 = component<TLabel>("Label3");
    Label4 = component<TLabel>("Label4");
    Label5 = component<TLabel>("Label5");
    Timer2 = component<TTimer>("Timer2");
    Timer3 = component<TTimer>("Timer3");
    Label6 = component<TLabel>("Label6");
    Label7 = component<TLabel>("Label7");
    Label8 = component<TLabel>("Label8");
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
}

void TForm1::Timer1Timer(QObject*)
{
    Label2->setCaption(currentStamp());
}

void TForm1::Timer2Timer(QObject*)
{
    RecordingFile::replace(recordingFileName,
                           RecordingLine::bytes(Label6->caption().toStdString(), Label2->caption().toStdString()));
    showRecording();
}

void TForm1::Timer3Timer(QObject*)
{
    try {
        showRecording();
    } catch (const Exception&) {
        Label5->setCaption(QStringLiteral("nessuna registrazione"));
    }
    Timer3->setEnabled(false);
    RecordingFile::removeDeadTemporaries(recordingFileName);
}

// Reads the recording file's first line back into Label5.
void TForm1::showRecording()
{
    RecordingFile::readFirstLine(recordingFileName, [this](const std::string& line) {
        Label5->setCaption(QString::fromStdString(line));
    });
}
