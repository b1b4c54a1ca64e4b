// The Qt floor: the least a Qt 6 Widgets program with one clock label,
// ticked just after each second turns, costs. The bench sets it beside
// voltrun so that Qt's own share of a figure shows.
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QTimer>

int main(int argc, char** argv)
{
    qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    QLabel clock;
    clock.setWindowTitle(QStringLiteral("Qt floor"));
    clock.setAlignment(Qt::AlignCenter);
    clock.resize(209, 25);
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    const auto tick = [&] {
        const QDateTime now = QDateTime::currentDateTime();
        clock.setText(now.toString(QStringLiteral("d/M/yy  h:mm:ss ap")));
        timer.start(int(1000 - now.time().msec()) + 2);
    };
    QObject::connect(&timer, &QTimer::timeout, &clock, tick);
    tick();
    clock.show();
    return app.exec();
}
