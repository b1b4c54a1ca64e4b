#include "StandardErrorBox.h"

#include "WindowCaption.h"

#include <platform/Exception.h>
#include <platform/StandardError.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace {

int g_openBoxes = 0;

class OpenBoxCount {
public:
    OpenBoxCount() { ++g_openBoxes; }
    ~OpenBoxCount() { --g_openBoxes; }
    OpenBoxCount(const OpenBoxCount&) = delete;
    OpenBoxCount& operator=(const OpenBoxCount&) = delete;
};

void cancelMouseCapture()
{
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
}

}

namespace StandardErrorBox {

QString text(const std::exception& error)
{
    // The full stop is added always, also after one the message has.
    return QString::fromUtf8(error.what()) + QLatin1Char('.');
}

QString caption(const QString& applicationTitle) { return applicationTitle.left(63); }

QString openBoxesText(int open)
{
    return open > 1 ? QStringLiteral("Finestre di errore aperte: %1").arg(open) : QString();
}

void show(const std::exception& error, const QString& applicationTitle)
{
    cancelMouseCapture();
    if (dynamic_cast<const EAbort*>(&error))
        return;
    const QString message = text(error);
    if (g_openBoxes >= maxOpenBoxes || !qApp) {
        StandardError::writeLine(message.toStdString());
        return;
    }
    OpenBoxCount counted;
    QPointer<QWidget> previouslyActive = QApplication::activeWindow();
    QMessageBox box(QMessageBox::Critical, QString(), message, QMessageBox::Ok);
    WindowCaption::set(&box, caption(applicationTitle));
    // A screen reader takes a window of the active one's role, name and
    // place for that one and says nothing of it: a box over another has a
    // name of its own, and the boxes still open in its text.
    if (g_openBoxes > 1) {
        box.setInformativeText(openBoxesText(g_openBoxes));
        box.setAccessibleName(QStringLiteral("%1 (%2)").arg(caption(applicationTitle)).arg(g_openBoxes));
    }
    // Orca 51 leaves out an alert's texts that take the focus, as a
    // selectable one does: the message and the count are for reading.
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setTextInteractionFlags(Qt::NoTextInteraction);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    if (previouslyActive)
        previouslyActive->activateWindow();
}

}
