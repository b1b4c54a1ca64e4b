#pragma once

#include <window/TForm.h>

class QObject;
class SleepInhibitor;
class TButton;
class TLabel;
class TMemo;
class TTimer;

// The main window. Its window definition creates and places every
// component and binds the five handlers below to their events by name.
class TForm1 : public TForm {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    TLabel* Label1 = nullptr;
    TMemo* Memo1 = nullptr;
    TTimer* Timer1 = nullptr;
    TButton* Button1 = nullptr;
    TButton* Button2 = nullptr;
    TLabel* Label2 = nullptr;
    TLabel* Label3 = nullptr;
    TLabel* Label4 = nullptr;
    TLabel* Label5 = nullptr;
    TTimer* Timer2 = nullptr;
    TTimer* Timer3 = nullptr;
    TLabel* Label6 = nullptr;
    TLabel* Label7 = nullptr;
    TLabel* Label8 = nullptr;

public slots:
    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void Timer1Timer(QObject* Sender);
    void Timer2Timer(QObject* Sender);
    void Timer3Timer(QObject* Sender);

private:
    void showRecording();

    SleepInhibitor* m_sleepInhibitor = nullptr;
};

extern TForm1* Form1;
