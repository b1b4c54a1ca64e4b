// The main window's own definition binds each event to the handler it names,
// here in a form that notes each call.
#include "TestForm1.h"

#include <window/Dispatch.h>
#include <window/FormLoader.h>
#include <window/TButton.h>
#include <window/TTimer.h>

#include <gtest/gtest.h>

namespace {

using formtest::TForm1;

TEST(Form1Definition, EachEventReachesItsOwnHandlerWithItsSender)
{
    TForm1 form;
    // Loads the definition from the application's resources, not a copy written in the test, so a
    // binding changed there shows up here.
    FormLoader(&form).load(QStringLiteral(":/TFORM1"));
    struct Row {
        const char* component;
        const char* handler;
    };
    const QList<Row> rows = {{"Button1", "Button1Click"},
                             {"Button2", "Button2Click"},
                             {"Timer1", "Timer1Timer"},
                             {"Timer2", "Timer2Timer"},
                             {"Timer3", "Timer3Timer"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.component);
        // Cleared for each row, so the comparison below sees the calls of this component alone.
        form.calls.clear();
        QObject* component = form.findComponent(QLatin1String(row.component));
        if (auto* button = qobject_cast<TButton*>(component))
            button->click();
        else
            Dispatch::deliver(qobject_cast<TTimer*>(component)->onTimer(), component);
        const QList<TForm1::Call> expected = {{QLatin1String(row.handler), component}};
        // Comparing the whole list also catches a second call, another handler or a wrong sender.
        EXPECT_EQ(form.calls, expected);
    }
}

}
