#include "EventLoopPause.h"

#include <QEventLoop>
#include <QTimer>

bool EventLoopPause::run(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    bool elapsed = false;
    QTimer::singleShot(duration, &loop, [&] {
        elapsed = true;
        loop.quit();
    });
    // The application's exit ends every loop that runs, and any loop
    // started after it at once.
    loop.exec();
    return elapsed;
}
