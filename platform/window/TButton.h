#pragma once

#include "TNotifyEvent.h"

#include <QPushButton>

// A push button whose OnClick goes through the platform's dispatch. Enter
// or the space bar presses it when it has the focus; Escape never does.
class TButton : public QPushButton {
    Q_OBJECT

public:
    explicit TButton(QWidget* parent = nullptr);

    void setOnClick(TNotifyEvent handler) { m_onClick = std::move(handler); }
    const TNotifyEvent& onClick() const { return m_onClick; }
    // What a screen reader is told once the click has done its work; the
    // handler says it, since it knows what to add.
    QString announcement() const { return m_announcement; }
    void setAnnouncement(const QString& text) { m_announcement = text; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TNotifyEvent m_onClick;
    QString m_announcement;
};
