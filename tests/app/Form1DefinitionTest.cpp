// The main window as its own definition builds it.
#include <app/Unit1.h>

#include <window/TButton.h>
#include <window/TLabel.h>
#include <window/TMemo.h>
#include <window/TTimer.h>

#include <MemoText.h>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QIcon>

#include <vector>

namespace {

// Each test gets its own TForm1, built from an empty set of regional keys. No test here shows it,
// so what is checked is the state that construction alone leaves behind.
class Form1Definition : public testing::Test {
protected:
    TForm1 m_form{RegionalSettings::fromKeys({})};
};

TEST_F(Form1Definition, CreatesEveryComponentInTheStoredOrder)
{
    // The lists are compared by length and position, so a missing, an extra and a swapped
    // component each fail.
    const QStringList expected = {"Label1", "Memo1",  "Timer1", "Button1", "Button2", "Label2", "Label3",
                                  "Label4", "Label5", "Timer2", "Timer3",  "Label6",  "Label7", "Label8"};
    QStringList names;
    for (const QObject* component : m_form.components())
        names.append(component->objectName());
    EXPECT_EQ(names, expected);
}

TEST_F(Form1Definition, WindowProperties)
{
    EXPECT_EQ(m_form.objectName(), QStringLiteral("Form1"));
    EXPECT_EQ(m_form.pos(), QPoint(395, 331));
    // The outer size includes the window manager's frame; the client area is smaller by the
    // frame's extents.
    EXPECT_EQ(m_form.outerSize(), QSize(456, 319));
    EXPECT_EQ(m_form.position(), TForm::poScreenCenter);
    EXPECT_EQ(m_form.pixelsPerInch(), 96);
    EXPECT_EQ(m_form.textHeight(), 16);
    EXPECT_EQ(m_form.font().families(), QStringList{"DejaVu Sans"});
    EXPECT_EQ(m_form.font().pixelSize(), 13);
    EXPECT_FALSE(m_form.font().bold());
    // The expected colour is taken from the application palette and not written as a fixed value,
    // so the check holds under any colour scheme.
    EXPECT_EQ(m_form.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(m_form.windowTitle(), QString());
    EXPECT_FALSE(m_form.isVisible());
    // Both sizes must be there and the count must be 2, so a further icon size fails as well.
    const QList<QSize> sizes = m_form.windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(32, 32)) && sizes.size() == 2);
}

// One row for each label, memo and button. The test reads a field only where the control's class
// has such a property: a button's ground and alignment, for example, are not compared.
struct ControlCase {
    const char* name;
    QRect bounds; // for a label sized by its text, only the top left counts
    // Not compared for a memo, whose lines have a test of their own.
    QString text;
    // Compared with the first family of the control's font only.
    QString family;
    int pixelSize;
    bool bold;
    QColor ink;
    // For a label, a valid colour also means that it must not take its parent's colour.
    QColor ground; // invalid: the window's colour
    Qt::Alignment alignment;
    bool autoSize;
    int tabOrder; // -1: not in the tab sequence
};

const QColor black(0, 0, 0);
const QString sans = QStringLiteral("Liberation Sans");
const QString system = QStringLiteral("DejaVu Sans");

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second testing::Test base.
class Form1Control : public Form1Definition, public testing::WithParamInterface<ControlCase> {};

TEST_P(Form1Control, HasItsDefinedProperties)
{
    const ControlCase& row = GetParam();
    auto* control = qobject_cast<QWidget*>(m_form.findComponent(QLatin1String(row.name)));
    // Fatal, since each check below dereferences the control.
    ASSERT_NE(control, nullptr);
    // The bounds are relative to the client area, so they mean nothing under another parent.
    EXPECT_EQ(control->parentWidget(), m_form.clientArea());
    EXPECT_EQ(control->pos(), row.bounds.topLeft());
    // A label that sizes itself takes its size from the measured text, which depends on the
    // installed fonts.
    if (!row.autoSize) {
        EXPECT_EQ(control->size(), row.bounds.size());
    }
    // value(0) gives an empty string for an empty family list, so that case fails the comparison
    // and does not read out of range.
    EXPECT_EQ(control->font().families().value(0), row.family);
    EXPECT_EQ(control->font().pixelSize(), row.pixelSize);
    EXPECT_EQ(control->font().bold(), row.bold);
    EXPECT_FALSE(control->font().italic());
    // indexOf gives -1 for a control outside the sequence, which is just what the rows hold for
    // labels. Memo1, Button1 and Button2 must come at 0, 1 and 2.
    EXPECT_EQ(m_form.tabSequence().indexOf(control), row.tabOrder);

    if (auto* label = qobject_cast<TLabel*>(control)) {
        EXPECT_EQ(label->caption(), row.text);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), row.ink);
        // Label1 has no ground, so parentColor must be true and its colour the window's; Label2
        // has black, so parentColor must be false and its colour black.
        EXPECT_EQ(label->parentColor(), !row.ground.isValid());
        EXPECT_EQ(label->color(), row.ground.isValid() ? row.ground : m_form.palette().color(QPalette::Window));
        EXPECT_EQ(label->alignment(), row.alignment);
        EXPECT_EQ(label->autoSize(), row.autoSize);
        EXPECT_FALSE(label->transparent());
        EXPECT_TRUE(label->showAccelChar());
        EXPECT_FALSE(label->autoSizeWraps());
    } else if (auto* button = qobject_cast<TButton*>(control)) {
        EXPECT_EQ(button->text(), row.text);
        EXPECT_EQ(button->palette().color(QPalette::ButtonText), row.ink);
    } else if (auto* memo = qobject_cast<TMemo*>(control)) {
        EXPECT_EQ(memo->palette().color(QPalette::Text), row.ink);
        EXPECT_EQ(memo->palette().color(QPalette::Base), row.ground);
        EXPECT_EQ(memo->document()->defaultTextOption().alignment(), row.alignment);
        EXPECT_FALSE(memo->isReadOnly());
    } else {
        // A row for a control of another class fails here, so it cannot pass with only the common
        // properties checked.
        ADD_FAILURE() << "unexpected class " << control->metaObject()->className();
    }
}

// These stand before the table because its rows name them.
const QColor lime(0, 255, 0), red(255, 0, 0), yellow(255, 255, 0), blue(0, 0, 255);

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Form1Control, testing::Values(
    ControlCase{"Label1", {8, 8, 127, 29}, "Voltrun 2.0", sans, 24, false, blue, {}, Qt::AlignLeft, true, -1},
    ControlCase{"Label2", {224, 200, 209, 25}, "", system, 13, true, lime, black, Qt::AlignHCenter, false, -1},
    ControlCase{"Label3", {8, 208, 108, 13}, "Data e ora attuale:", sans, 11, true, black, {}, Qt::AlignLeft, true, -1},
    ControlCase{"Label4", {8, 240, 116, 13}, "Ultima registrazione:", sans, 11, true, black, {}, Qt::AlignLeft, true, -1},
    ControlCase{"Label5", {224, 232, 209, 41}, "", system, 13, true, red, black, Qt::AlignHCenter, false, -1},
    ControlCase{"Label6", {224, 168, 209, 25}, "", system, 13, true, yellow, black, Qt::AlignHCenter, false, -1},
    ControlCase{"Label7", {8, 176, 114, 13}, "Data e ora di avvio:", sans, 11, true, black, {}, Qt::AlignLeft, true, -1},
    ControlCase{"Label8", {8, 256, 96, 13}, "Avvio / Chiusura", sans, 11, true, black, {}, Qt::AlignLeft, true, -1},
    ControlCase{"Memo1", {224, 56, 209, 97}, "", sans, 11, false, black, QApplication::palette().color(QPalette::Base),
                Qt::AlignLeft, false, 0},
    ControlCase{"Button1", {8, 56, 185, 41}, "Avvia", sans, 13, true, black, {}, Qt::Alignment(), false, 1},
    ControlCase{"Button2", {8, 112, 185, 41}, "Ferma", sans, 13, true, black, {}, Qt::Alignment(), false, 2}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

TEST_F(Form1Definition, MemoHoldsTheSevenHelpLines)
{
    // The blanks at the line ends belong to the stored text and count in the comparison; only the
    // last line has none.
    const QStringList expected = {
        "Questo programma consente di verificare la ",
        "durata di una batteria per notebook anche ",
        "in assenza dell'utente. Ad intervalli di trenta ",
        "secondi viene generato il file ~/voltrun.txt ",
        "contenente l'orario di registrazione. Alla ",
        "successiva riattivazione del sistema ",
        "premere subito il tasto <Ferma>.",
    };
    EXPECT_EQ(memoLines(*m_form.component<TMemo>("Memo1")), expected);
    EXPECT_TRUE(m_form.component<TMemo>("Memo1")->wantReturns());
    EXPECT_FALSE(m_form.component<TMemo>("Memo1")->wantTabs());
}

TEST_F(Form1Definition, OnlyTimer3RunsFromTheStart)
{
    // The interval is in milliseconds: 30000 for Timer2 is the thirty seconds that the help text
    // promises.
    struct Row {
        const char* name;
        int interval;
        bool enabled;
    };
    for (const Row& row : {Row{"Timer1", 10, false}, Row{"Timer2", 30000, false}, Row{"Timer3", 100, true}}) {
        SCOPED_TRACE(row.name);
        const TTimer* timer = m_form.component<TTimer>(QLatin1String(row.name));
        EXPECT_EQ(timer->interval(), row.interval);
        EXPECT_EQ(timer->enabled(), row.enabled);
        // enabled is the property and running the actual state; the two must agree, so a timer
        // that is enabled but was never started fails.
        EXPECT_EQ(timer->running(), row.enabled);
    }
}

// A display has no name of its own, which a screen reader would read in
// place of its text: its legends label it.
TEST_F(Form1Definition, DisplayLabelsAreLabelledByTheirLegends)
{
    struct Row {
        const char* name;
        const char* accessibleName;
        std::vector<const char*> labelledBy;
    };
    // Label7 stands for the legends: it is read by its own text and nothing labels it. The memo
    // and the buttons carry names that differ from what they show.
    for (const Row& row :
         {Row{"Label2", "", {"Label3"}}, Row{"Label5", "", {"Label4", "Label8"}}, Row{"Label6", "", {"Label7"}},
          Row{"Label7", "Data e ora di avvio:", {}}, Row{"Memo1", "Istruzioni", {}},
          Row{"Button1", "Avvia la registrazione", {}}, Row{"Button2", "Ferma la registrazione", {}}}) {
        SCOPED_TRACE(row.name);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(m_form.findComponent(row.name));
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(row.accessibleName));
        QStringList labels;
        // Asks for the Label relations only; each entry pairs the labelling object's interface
        // with the relation.
        for (const auto& [label, relation] : accessible->relations(QAccessible::Label))
            labels.append(label->object()->objectName());
        QStringList expected;
        for (const char* legend : row.labelledBy)
            expected.append(QLatin1String(legend));
        // Order counts: Label5 must name Label4 before Label8, the order in which a screen reader
        // says the two legends.
        EXPECT_EQ(labels, expected);
    }
    EXPECT_FALSE(m_form.component<TLabel>("Label2")->announceChanges()) << "the clock is read when asked";
    EXPECT_TRUE(m_form.component<TLabel>("Label5")->announceChanges());
}

}
