#pragma once

#include <window/TForm.h>

#include <recording/RegionalSettings.h>
#include <recording/SleepGap.h>

class QObject;
class SleepInhibitor;
class SleepWatch;
class TButton;
class TLabel;
class TMemo;
class TTimer;

// The main window. Its window definition creates and places every
// component and binds the five handlers below to their events by name.
// The components keep the names the definition gives them.
class TForm1 : public TForm {
    Q_OBJECT

public:
    // The stamps are written in these date and time formats.
    explicit TForm1(const RegionalSettings& settings, QWidget* parent = nullptr);

    // The name the program has always used. Drive C stands for the home
    // directory: the file is read back after the machine has died, so it
    // must lie where the user who ran it finds it and may write it,
    // whichever directory the program was started from.
    static constexpr const char* recordingFileName = "C:/voltrun.txt";

    TLabel* Label1 = nullptr;   // the program's name and version
    TMemo* Memo1 = nullptr;     // the help text
    TTimer* Timer1 = nullptr;   // the clock's tick, once a second
    TButton* Button1 = nullptr; // "Avvia": starts a run
    TButton* Button2 = nullptr; // "Ferma": ends it
    TLabel* Label2 = nullptr;   // the clock: the current stamp
    TLabel* Label3 = nullptr;   // the clock's legend
    TLabel* Label4 = nullptr;   // the last recording's legend
    TLabel* Label5 = nullptr;   // the last recording, as read back from the file
    TTimer* Timer2 = nullptr;   // the recording, every 30 s of a run
    TTimer* Timer3 = nullptr;   // the read of the last recording at start-up, once
    TLabel* Label6 = nullptr;   // the start stamp
    TLabel* Label7 = nullptr;   // the start stamp's legend
    TLabel* Label8 = nullptr;   // the last recording's second legend, "Avvio / Chiusura"

public slots:
    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void Timer1Timer(QObject* Sender);
    void Timer2Timer(QObject* Sender);
    void Timer3Timer(QObject* Sender);

private:
    QString currentStamp() const;
    void systemFallingAsleep();
    bool endedBySleep();
    QString lastWriteFailed() const;

    RegionalSettings m_regionalSettings;
    SleepInhibitor* m_sleepInhibitor = nullptr;
    SleepWatch* m_sleepWatch = nullptr;
    // The time the system had slept when the run began.
    SleepGap m_sleepGap;
    // The clock's stamp at this run's last recording that landed.
    QString m_recordedAt;
};
