#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>

// An editable, wrapping text box without scroll bars. Tab moves the focus
// on; Enter starts a new line. Its caret stops blinking after a spell
// without input, so an unattended run does not wake the process for it.
class TMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr int caretBlinkTimeoutMs = 10000;

    explicit TMemo(QWidget* parent = nullptr);
    ~TMemo() override;

    // Each line is put at the end of the text, as the definition lists them.
    void setLines(const QStringList& lines);

    bool wantReturns() const { return m_wantReturns; }
    void setWantReturns(bool on) { m_wantReturns = on; }
    bool wantTabs() const { return !tabChangesFocus(); }
    void setWantTabs(bool on) { setTabChangesFocus(!on); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void noteInput();
    void holdBlink();
    void releaseBlink();

    // Named, so that a test can shorten the spell.
    QTimer m_idleWatch{this};
    bool m_wantReturns = true;
    bool m_blinkHeld = false;
    int m_heldFlashTime = 0;
};
