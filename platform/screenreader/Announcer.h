#pragma once

#include <QString>
#include <QWidget>

// Says a text to a screen reader without moving the keyboard focus: an
// invisible object of the window with the role of a notification, shown
// anew with each text. Orca speaks a notification that shows, and nothing
// else that changes where the user is not, a label's text included.
// Texts come through only while the window is active: one that comes
// before the window is first activated waits for that, any other is
// dropped, so that a window in the background stays silent.
class Announcer : public QWidget {
    Q_OBJECT

public:
    // Does nothing unless a screen reader is there (QAccessible::isActive()).
    static void announce(QWidget* window, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit Announcer(QWidget* window);
    void present(const QString& text);

    QString m_waiting;
    bool m_wasActive = false;
};
