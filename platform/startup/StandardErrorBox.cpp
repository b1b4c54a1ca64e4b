#include "StandardErrorBox.h"

#include "WindowCaption.h"

#include <platform/Exception.h>
#include <platform/StandardError.h>

#include <QApplication>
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
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    if (previouslyActive)
        previouslyActive->activateWindow();
}

}
