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

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TNotifyEvent m_onClick;
};
