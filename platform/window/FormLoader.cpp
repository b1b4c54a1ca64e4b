/*
 * Builds a live form from a parsed window definition. The class name is checked first, then the
 * form's own properties are set, then the children are created in the order they stand; links
 * between components and the tab order come last, because they need the finished set. A property
 * is set by looking its name up in its class's table of setters, which convert the value and call
 * the widget. A setter refuses a value with InvalidValue, and setProperty turns that into an
 * EComponentError carrying names and the line. One Loading, local to a single load, carries what
 * the setters leave for the later steps.
 */
#include "FormLoader.h"

#include "PictureFile.h"
#include "ReadableColours.h"
#include "TButton.h"
#include "TForm.h"
#include "TLabel.h"
#include "TMemo.h"
#include "TTimer.h"

#include <platform/Exception.h>

#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QMetaMethod>
#include <QPixmap>
#include <QScreen>
#include <QTextOption>

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

namespace {

using Value = WindowDefinition::Value;
using Kind = Value::Kind;

// What a setter says of a value it cannot take; the loader adds the names.
struct InvalidValue {
    // Ends up in the brackets of the final message, before the line number, so it is a short
    // phrase without a full stop.
    QString reason;
};

// Errors with their full text leave through here. Setters throw InvalidValue instead, since they
// know neither the component's name nor the line; Loading::handler, which knows both, calls this
// directly.
[[noreturn]] void fail(const QString& message) { throw EComponentError(message.toStdString()); }

// A copy of the member that a value of the kind holds: no reference into
// the value outlives the call.
template <typename Member>
Member memberOf(const Value& value, Kind kind, Member Value::*member, const char* expected)
{
    // The kind is checked before the member is read, so a value of another kind is refused and
    // never converted: an integer does not pass for a string, nor a string for a name.
    if (value.kind != kind)
        throw InvalidValue{QString::fromLatin1(expected) + QStringLiteral(" expected")};
    return value.*member;
}

// Both bounds are allowed values: with 0 to INT_MAX, 0 passes and -1 is refused as out of range.
int integerIn(const Value& value, int low, int high)
{
    const int number = memberOf(value, Kind::Integer, &Value::integer, "an integer");
    if (number < low || number > high)
        throw InvalidValue{QStringLiteral("out of range %1 to %2").arg(low).arg(high)};
    return number;
}

// With the full range of int as bounds only the kind can be wrong.
int integerOf(const Value& value) { return integerIn(value, INT_MIN, INT_MAX); }
bool booleanOf(const Value& value) { return memberOf(value, Kind::Boolean, &Value::boolean, "true or false"); }
// Strings and names lie in the same member, text, and only the kind tells them apart. A caption
// given as a bare name is therefore refused, as is a handler given as a string.
QString stringOf(const Value& value) { return memberOf(value, Kind::String, &Value::text, "a string"); }
QString identifierOf(const Value& value) { return memberOf(value, Kind::Identifier, &Value::text, "a name"); }
QStringList stringsOf(const Value& value)
{
    return memberOf(value, Kind::StringList, &Value::items, "a list of strings");
}
// Shares the member items with the lists of strings; again the kind alone separates the two.
QStringList setOf(const Value& value) { return memberOf(value, Kind::Set, &Value::items, "a set"); }

// Matches the spelling exactly, case included, and takes the first that fits. Callers write T out,
// because the nested braces give the compiler nothing to deduce it from.
template <typename T>
T choiceOf(const Value& value, std::initializer_list<std::pair<const char*, T>> names)
{
    const QString name = identifierOf(value);
    for (const auto& [spelling, choice] : names) {
        if (name == QLatin1String(spelling))
            return choice;
    }
    throw InvalidValue{QStringLiteral("unknown value")};
}

// Named colours are fixed; the system colours take the palette's.
QColor colourOf(const Value& value)
{
    // Read afresh at each call, but the result is a plain colour: a control keeps the system
    // colour it was given at loading and does not follow a later change of the palette by itself.
    const QPalette system = QApplication::palette();
    // clang-format off
    return choiceOf<QColor>(value, {
        {"clBlack", QColor(0, 0, 0)},
        {"clMaroon", QColor(128, 0, 0)},
        {"clGreen", QColor(0, 128, 0)},
        {"clOlive", QColor(128, 128, 0)},
        {"clNavy", QColor(0, 0, 128)},
        {"clPurple", QColor(128, 0, 128)},
        {"clTeal", QColor(0, 128, 128)},
        {"clGray", QColor(128, 128, 128)},
        {"clSilver", QColor(192, 192, 192)},
        {"clRed", QColor(255, 0, 0)},
        {"clLime", QColor(0, 255, 0)},
        {"clYellow", QColor(255, 255, 0)},
        {"clBlue", QColor(0, 0, 255)},
        {"clFuchsia", QColor(255, 0, 255)},
        {"clAqua", QColor(0, 255, 255)},
        {"clWhite", QColor(255, 255, 255)},
        {"clWindowText", system.color(QPalette::WindowText)},
        {"clBtnFace", system.color(QPalette::Button)},
        {"clBtnText", system.color(QPalette::ButtonText)},
        {"clWindow", system.color(QPalette::Base)},
    });
    // clang-format on
}

// The design's fonts are not on this platform; these are the nearest free
// ones: "MS Sans Serif" -> Liberation Sans (else DejaVu Sans), "System" ->
// DejaVu Sans. Any other name is asked for as it is.
QStringList familiesOf(const QString& name)
{
    // Qt tries the families in the order of the list, so the second counts only where the first is
    // not installed.
    if (name == u"MS Sans Serif")
        return {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    if (name == u"System")
        return {QStringLiteral("DejaVu Sans")};
    return {name};
}

// Names the properties whose setters go through changeFont, and must stay in step with them: one
// left out here would be set in the second pass with a setFont of its own. Font.Color is absent
// because it changes the palette, not the font.
bool shapesFont(const QString& property)
{
    return property == u"Font.Name" || property == u"Font.Height" || property == u"Font.Style";
}

template <typename T>
T* as(QObject* target)
{
    // Unchecked: the target's class is right only because componentClasses pairs each class with
    // its own table. A setter entered in the table of another class would cast to the wrong type
    // without any error.
    return static_cast<T*>(target);
}

// Changes a copy of the widget's palette and sets it back, so roles set earlier keep their
// colours. A role's colour is set for the active, inactive and disabled states alike.
void setPaletteColour(QWidget* widget, std::initializer_list<QPalette::ColorRole> roles, const QColor& colour)
{
    QPalette palette = widget->palette();
    for (QPalette::ColorRole role : roles)
        palette.setColor(role, colour);
    widget->setPalette(palette);
}

// What the loader keeps while it reads, for the steps that need every
// component in place first.
struct Loading {
    // Legends that wait for bindLegends. The names stay text because the labels they mean may be
    // defined further down, and the line is copied because Loading::line has moved on by the time
    // an error is reported.
    struct Pending {
        QObject* component;
        QStringList names;
        int line;
    };

    TForm* form = nullptr;
    // TabOrder number and control, in the order of definition until bindTabOrder sorts them.
    QList<std::pair<int, QWidget*>> tabOrders;
    QList<Pending> legends;
    // These three say which property is being set just now; handler() reads them for its message,
    // so they are filled before a setter runs.
    int line = 0;
    QString property;
    QObject* component = nullptr;
    // While the font properties are gathered: the font they make so far.
    bool gatheringFont = false;
    // Empty until the first font property is met, which lets setProperties leave the widget's font
    // alone when there is none.
    std::optional<QFont> font;

    // The form's slot Name(QObject*), called directly, so that an exception
    // it raises reaches the dispatch intact.
    TNotifyEvent handler(const QString& name) const
    {
        // Must be in Qt's normalized form, without spaces or a parameter name. For a Name of
        // StartClick this gives StartClick(QObject*), and the lookup also finds slots of base
        // classes.
        const QByteArray signature = name.toLatin1() + "(QObject*)";
        const int index = form->metaObject()->indexOfSlot(signature.constData());
        // A missing method stops the loading here, not at the first click or tick.
        if (index < 0)
            fail(QStringLiteral("Method %1 not found in %2 (%3.%4, line %5)")
                     .arg(name, QString::fromLatin1(form->metaObject()->className()), component->objectName(), property)
                     .arg(line));
        // Copied so that the lambda captures the form and the slot and not this: the Loading is
        // gone when load returns, long before the handler is called.
        TForm* target = form;
        const QMetaMethod slot = form->metaObject()->method(index);
        return [target, slot](QObject* sender) { slot.invoke(target, Qt::DirectConnection, Q_ARG(QObject*, sender)); };
    }
};

using Setter = void (*)(Loading& loading, QObject* target, const Value& value);
using PropertyTable = QHash<QString, Setter>;

// Left and Top mean the same for the window and for its controls.
void addPositionProperties(PropertyTable& table)
{
    // Each of the two passes the other coordinate through unchanged, so they may stand in either
    // order. Negative positions are accepted.
    table.insert(QStringLiteral("Left"), [](Loading&, QObject* target, const Value& value) {
        as<QWidget>(target)->move(integerOf(value), as<QWidget>(target)->y());
    });
    table.insert(QStringLiteral("Top"), [](Loading&, QObject* target, const Value& value) {
        as<QWidget>(target)->move(as<QWidget>(target)->x(), integerOf(value));
    });
}

template <typename Change>
void changeFont(Loading& loading, QObject* target, Change change)
{
    auto* widget = static_cast<QWidget*>(target);
    // In the gathering pass the change goes to the font kept in Loading and the widget is not
    // touched; setProperties sets the result once.
    if (loading.gatheringFont) {
        // Starts from the font the widget has, so what the definition does not mention stays:
        // Font.Style alone keeps the family and the height.
        if (!loading.font)
            loading.font = widget->font();
        change(*loading.font);
        return;
    }
    QFont font = widget->font();
    change(font);
    widget->setFont(font);
}

void addFontProperties(PropertyTable& table)
{
    table.insert(QStringLiteral("Font.Name"), [](Loading& loading, QObject* target, const Value& value) {
        const QString name = stringOf(value);
        changeFont(loading, target, [&](QFont& font) { font.setFamilies(familiesOf(name)); });
    });
    table.insert(QStringLiteral("Font.Height"), [](Loading& loading, QObject* target, const Value& value) {
        const int height = integerOf(value);
        // Qt ignores a pixel size of 0 with a warning, so it is refused with a message here. The
        // sign of other heights is dropped: -13 and 13 both ask for 13 pixels.
        if (height == 0)
            throw InvalidValue{QStringLiteral("a font height cannot be 0")};
        changeFont(loading, target, [&](QFont& font) { font.setPixelSize(std::abs(height)); });
    });
    table.insert(QStringLiteral("Font.Style"), [](Loading& loading, QObject* target, const Value& value) {
        // A copy to be used up: each known style is removed as it is applied, and what remains is
        // unknown. From [fsBold, fsWide] bold is set, fsWide remains and is reported. A style
        // named twice is harmless, since removeAll takes both, and an empty set turns all four
        // off.
        QStringList styles = setOf(value);
        changeFont(loading, target, [&](QFont& font) {
            font.setBold(styles.removeAll(QStringLiteral("fsBold")) > 0);
            font.setItalic(styles.removeAll(QStringLiteral("fsItalic")) > 0);
            font.setUnderline(styles.removeAll(QStringLiteral("fsUnderline")) > 0);
            font.setStrikeOut(styles.removeAll(QStringLiteral("fsStrikeOut")) > 0);
        });
        // Valid only because changeFont runs the change before it returns, in either mode; until
        // then the list still holds the known styles.
        if (!styles.isEmpty())
            throw InvalidValue{QStringLiteral("unknown style ") + styles.first()};
    });
    table.insert(QStringLiteral("Font.Color"), [](Loading&, QObject* target, const Value& value) {
        // Labels draw with WindowText, text fields with Text and buttons with ButtonText; setting
        // the three together lets one setter serve them all.
        setPaletteColour(as<QWidget>(target), {QPalette::WindowText, QPalette::Text, QPalette::ButtonText},
                         colourOf(value));
    });
}

// Built once, at the first call. The label, memo and button tables begin as copies, so what they
// insert does not show here, and an insert under a name already present would replace the common
// setter for that class alone.
const PropertyTable& controlProperties()
{
    // clang-format off
    static const PropertyTable table = [] {
        PropertyTable t;
        addPositionProperties(t);
        t.insert(QStringLiteral("Width"), [](Loading&, QObject* target, const Value& value) {
            // As with Left and Top, the other dimension is passed through, so Width and Height may
            // come in either order.
            as<QWidget>(target)->resize(integerIn(value, 0, INT_MAX), as<QWidget>(target)->height());
        });
        t.insert(QStringLiteral("Height"), [](Loading&, QObject* target, const Value& value) {
            as<QWidget>(target)->resize(as<QWidget>(target)->width(), integerIn(value, 0, INT_MAX));
        });
        addFontProperties(t);
        // Off keeps the control's own font; on takes the window's again.
        t.insert(QStringLiteral("ParentFont"), [](Loading&, QObject* target, const Value& value) {
            // A QFont with nothing set in it makes the widget inherit again, which throws away
            // font properties set before this one. That is why setProperties keeps the written
            // order when this is true.
            if (booleanOf(value))
                as<QWidget>(target)->setFont(QFont());
        });
        t.insert(QStringLiteral("TabOrder"), [](Loading& loading, QObject* target, const Value& value) {
            // Only noted: the sequence can be made once all the controls exist.
            loading.tabOrders.append({integerIn(value, 0, INT_MAX), as<QWidget>(target)});
        });
        t.insert(QStringLiteral("AccessibleName"), [](Loading&, QObject* target, const Value& value) {
            as<QWidget>(target)->setAccessibleName(stringOf(value));
        });
        return t;
    }();
    // clang-format on
    return table;
}

// Used by labels and memos; it carries a horizontal flag only.
Qt::Alignment alignmentOf(const Value& value)
{
    // clang-format off
    return choiceOf<Qt::Alignment>(value, {
        {"taLeftJustify", Qt::AlignLeft},
        {"taCenter", Qt::AlignHCenter},
        {"taRightJustify", Qt::AlignRight},
    });
    // clang-format on
}

const PropertyTable& labelProperties()
{
    // clang-format off
    static const PropertyTable table = [] {
        PropertyTable t = controlProperties();
        t.insert(QStringLiteral("Caption"), [](Loading&, QObject* target, const Value& value) {
            as<TLabel>(target)->setCaption(stringOf(value));
        });
        t.insert(QStringLiteral("Color"), [](Loading&, QObject* target, const Value& value) {
            as<TLabel>(target)->setColor(colourOf(value));
        });
        t.insert(QStringLiteral("ParentColor"), [](Loading&, QObject* target, const Value& value) {
            as<TLabel>(target)->setParentColor(booleanOf(value));
        });
        t.insert(QStringLiteral("Alignment"), [](Loading&, QObject* target, const Value& value) {
            as<TLabel>(target)->setAlignment(alignmentOf(value));
        });
        t.insert(QStringLiteral("AutoSize"), [](Loading&, QObject* target, const Value& value) {
            as<TLabel>(target)->setAutoSize(booleanOf(value));
        });
        t.insert(QStringLiteral("Transparent"), [](Loading&, QObject* target, const Value& value) {
            as<TLabel>(target)->setTransparent(booleanOf(value));
        });
        t.insert(QStringLiteral("ShowAccelChar"), [](Loading&, QObject* target, const Value& value) {
            as<TLabel>(target)->setShowAccelChar(booleanOf(value));
        });
        t.insert(QStringLiteral("WordWrap"), [](Loading&, QObject* target, const Value& value) {
            as<TLabel>(target)->setAutoSizeWraps(booleanOf(value));
        });
        // The labels whose captions name this one for assistive tools.
        t.insert(QStringLiteral("Legends"), [](Loading& loading, QObject* target, const Value& value) {
            const QStringList names = setOf(value);
            // An empty set is an error at this property and does not wait for bindLegends.
            if (names.isEmpty())
                throw InvalidValue{QStringLiteral("no label named")};
            loading.legends.append({target, names, loading.line});
        });
        t.insert(QStringLiteral("AnnounceChanges"), [](Loading&, QObject* target, const Value& value) {
            as<TLabel>(target)->setAnnounceChanges(booleanOf(value));
        });
        return t;
    }();
    // clang-format on
    return table;
}

const PropertyTable& memoProperties()
{
    // clang-format off
    static const PropertyTable table = [] {
        PropertyTable t = controlProperties();
        t.insert(QStringLiteral("Lines"), [](Loading&, QObject* target, const Value& value) {
            as<TMemo>(target)->setLines(stringsOf(value));
        });
        t.insert(QStringLiteral("Color"), [](Loading&, QObject* target, const Value& value) {
            // Base is the background of a text field; the colour of its text comes from
            // Font.Color.
            setPaletteColour(as<QWidget>(target), {QPalette::Base}, colourOf(value));
        });
        t.insert(QStringLiteral("Alignment"), [](Loading&, QObject* target, const Value& value) {
            QTextDocument* document = as<TMemo>(target)->document();
            // Changed as a copy and set back whole, so the wrap mode and the other options of the
            // document stay as they were.
            QTextOption option = document->defaultTextOption();
            option.setAlignment(alignmentOf(value));
            document->setDefaultTextOption(option);
        });
        t.insert(QStringLiteral("WantReturns"), [](Loading&, QObject* target, const Value& value) {
            as<TMemo>(target)->setWantReturns(booleanOf(value));
        });
        t.insert(QStringLiteral("WantTabs"), [](Loading&, QObject* target, const Value& value) {
            as<TMemo>(target)->setWantTabs(booleanOf(value));
        });
        return t;
    }();
    // clang-format on
    return table;
}

const PropertyTable& buttonProperties()
{
    // clang-format off
    static const PropertyTable table = [] {
        PropertyTable t = controlProperties();
        t.insert(QStringLiteral("Caption"), [](Loading&, QObject* target, const Value& value) {
            as<TButton>(target)->setText(stringOf(value));
        });
        t.insert(QStringLiteral("OnClick"), [](Loading& loading, QObject* target, const Value& value) {
            as<TButton>(target)->setOnClick(loading.handler(identifierOf(value)));
        });
        t.insert(QStringLiteral("Announcement"), [](Loading&, QObject* target, const Value& value) {
            as<TButton>(target)->setAnnouncement(stringOf(value));
        });
        return t;
    }();
    // clang-format on
    return table;
}

const PropertyTable& timerProperties()
{
    // clang-format off
    static const PropertyTable table = [] {
        // Starts empty and not from the control properties: a Left, Width or Font.Name on a timer
        // fails as unknown. setProperties relies on this when it casts to a widget to set the
        // gathered font.
        PropertyTable t;
        t.insert(QStringLiteral("Enabled"), [](Loading&, QObject* target, const Value& value) {
            as<TTimer>(target)->setEnabled(booleanOf(value));
        });
        t.insert(QStringLiteral("Interval"), [](Loading&, QObject* target, const Value& value) {
            as<TTimer>(target)->setInterval(integerIn(value, 0, TTimer::maxInterval));
        });
        t.insert(QStringLiteral("Rhythm"), [](Loading&, QObject* target, const Value& value) {
            as<TTimer>(target)->setRhythm(choiceOf<TTimer::Rhythm>(value, {
                {"Interval", TTimer::Rhythm::Interval},
                {"AfterEachSecond", TTimer::Rhythm::AfterEachSecond},
            }));
        });
        t.insert(QStringLiteral("OnTimer"), [](Loading& loading, QObject* target, const Value& value) {
            as<TTimer>(target)->setOnTimer(loading.handler(identifierOf(value)));
        });
        return t;
    }();
    // clang-format on
    return table;
}

const PropertyTable& formProperties()
{
    // clang-format off
    static const PropertyTable table = [] {
        // Not built on the control properties: the form's Width and Height mean its outer size,
        // and TabOrder, ParentFont and AccessibleName do not exist for it.
        PropertyTable t;
        addPositionProperties(t);
        t.insert(QStringLiteral("Width"), [](Loading&, QObject* target, const Value& value) {
            TForm* form = as<TForm>(target);
            form->setOuterSize({integerIn(value, 0, INT_MAX), form->outerSize().height()});
        });
        t.insert(QStringLiteral("Height"), [](Loading&, QObject* target, const Value& value) {
            TForm* form = as<TForm>(target);
            form->setOuterSize({form->outerSize().width(), integerIn(value, 0, INT_MAX)});
        });
        t.insert(QStringLiteral("Position"), [](Loading&, QObject* target, const Value& value) {
            as<TForm>(target)->setPosition(choiceOf<TForm::TPosition>(value, {
                {"poDesigned", TForm::poDesigned},
                {"poScreenCenter", TForm::poScreenCenter},
            }));
        });
        addFontProperties(t);
        t.insert(QStringLiteral("Color"), [](Loading&, QObject* target, const Value& value) {
            // Window is the role for the form's background, where a memo's Color sets Base.
            setPaletteColour(as<QWidget>(target), {QPalette::Window}, colourOf(value));
        });
        t.insert(QStringLiteral("PixelsPerInch"), [](Loading&, QObject* target, const Value& value) {
            as<TForm>(target)->setPixelsPerInch(integerIn(value, 1, INT_MAX));
        });
        t.insert(QStringLiteral("TextHeight"), [](Loading&, QObject* target, const Value& value) {
            as<TForm>(target)->setTextHeight(integerIn(value, 1, INT_MAX));
        });
        t.insert(QStringLiteral("Scaled"), [](Loading&, QObject* target, const Value& value) {
            as<TForm>(target)->setScaled(booleanOf(value));
        });
        t.insert(QStringLiteral("AutoScroll"), [](Loading&, QObject* target, const Value& value) {
            as<TForm>(target)->setAutoScroll(booleanOf(value));
        });
        // One picture in several sizes, one file each.
        t.insert(QStringLiteral("Icon"), [](Loading&, QObject* target, const Value& value) {
            QIcon icon;
            for (const QString& file : stringsOf(value)) {
                const QPixmap picture = PictureFile::read(file);
                // One unreadable file refuses the whole property; the icon is set only after every
                // size has been read.
                if (picture.isNull())
                    throw InvalidValue{QStringLiteral("no picture in ") + file};
                icon.addPixmap(picture);
            }
            as<TForm>(target)->setWindowIcon(icon);
        });
        return t;
    }();
    // clang-format on
    return table;
}

// The two members belong together: the setters in the table cast to the very class that create
// makes. The table is reached through a function so that it is built when first needed.
struct ComponentClass {
    QObject* (*create)(TForm* form);
    const PropertyTable& (*properties)();
};

// The classes a definition may use. To add one, give it a creator and a table whose casts fit it.
// Controls are created on the form's client area, the timer on the form itself.
const QHash<QString, ComponentClass>& componentClasses()
{
    // clang-format off
    static const QHash<QString, ComponentClass> classes = {
        {QStringLiteral("TLabel"), {[](TForm* f) -> QObject* { return new TLabel(f->clientArea()); }, labelProperties}},
        {QStringLiteral("TMemo"), {[](TForm* f) -> QObject* { return new TMemo(f->clientArea()); }, memoProperties}},
        {QStringLiteral("TButton"), {[](TForm* f) -> QObject* { return new TButton(f->clientArea()); }, buttonProperties}},
        {QStringLiteral("TTimer"), {[](TForm* f) -> QObject* { return new TTimer(f); }, timerProperties}},
    };
    // clang-format on
    return classes;
}

QString unqualified(const char* className)
{
    // The class name from Qt carries its namespaces, a definition's does not: ui::TMainForm has
    // its last colon at 3 and gives TMainForm from 4 on. Without a colon lastIndexOf gives -1, and
    // the whole name is taken from 0.
    const QString name = QString::fromLatin1(className);
    return name.mid(name.lastIndexOf(u':') + 1);
}

void setProperty(Loading& loading, QObject* target, const QString& className, const PropertyTable& table,
                 const WindowDefinition& definition, const WindowDefinition::Property& property)
{
    // Set before the setter runs, because the Legends setter copies the line and handler() puts
    // both into its message.
    loading.line = property.line;
    loading.property = property.name;
    // Null for a name that is not in the table; names match with their case.
    const Setter setter = table.value(property.name);
    if (!setter)
        fail(QStringLiteral("Property %1 does not exist in %2 (%3, line %4)")
                 .arg(property.name, definition.name, className)
                 .arg(property.line));
    // Catches InvalidValue alone. An EComponentError from handler() has its names and line already
    // and passes through as it is.
    try {
        setter(loading, target, property.value);
    } catch (const InvalidValue& invalid) {
        fail(QStringLiteral("Invalid property value %1.%2: %3 (%4, line %5)")
                 .arg(definition.name, property.name, property.value.spelling(), invalid.reason)
                 .arg(property.line));
    }
}

// Whether a ParentFont: true stands among the properties, which puts back
// the window's font at its place in the order.
bool takesParentFont(const WindowDefinition& definition)
{
    for (const WindowDefinition::Property& property : definition.properties) {
        if (property.name != u"ParentFont")
            continue;
        try {
            if (booleanOf(property.value))
                return true;
        } catch (const InvalidValue&) {
            // Not a boolean: count it as true, so that the pass in written order meets it and
            // reports it with name and line. Let out of here, the InvalidValue would leave the
            // loader without either.
            return true;
        }
    }
    return false;
}

void setProperties(Loading& loading, QObject* target, const QString& className, const PropertyTable& table,
                   const WindowDefinition& definition)
{
    // Its object name appears in handler()'s message, so the name must be set before this call.
    loading.component = target;
    const auto& properties = definition.properties;
    // Written order decides here. With Font.Name, then ParentFont true, then Font.Height, the name
    // is dropped again and only the height stands apart from the window's font.
    if (takesParentFont(definition)) {
        for (const WindowDefinition::Property& property : properties)
            setProperty(loading, target, className, table, definition, property);
        return;
    }
    // The font first and whole: a label then measures its caption once, in
    // the font it shows, and no font is made only to be replaced.
    loading.gatheringFont = true;
    // Nothing gathered for an earlier component may carry over into this one.
    loading.font.reset();
    for (const WindowDefinition::Property& property : properties) {
        if (shapesFont(property.name))
            setProperty(loading, target, className, table, definition, property);
    }
    loading.gatheringFont = false;
    // The cast holds because only tables of widgets have font properties; on a timer setProperty
    // has failed already. The exchange empties the kept font as it is handed over.
    if (loading.font)
        static_cast<QWidget*>(target)->setFont(*std::exchange(loading.font, std::nullopt));
    // The rest in written order, Font.Color included. Given Caption, Font.Height -13 and
    // Font.Style [fsBold], the widget first gets one font, bold at 13 pixels, and then its
    // caption.
    for (const WindowDefinition::Property& property : properties) {
        if (!shapesFont(property.name))
            setProperty(loading, target, className, table, definition, property);
    }
}

void createComponent(Loading& loading, const WindowDefinition& definition)
{
    // The checks come before the component is made, so a wrong class, a name in use or nested
    // children add nothing to the form.
    const auto found = componentClasses().constFind(definition.className);
    if (found == componentClasses().constEnd())
        fail(QStringLiteral("Class %1 not found (%2, line %3)")
                 .arg(definition.className, definition.name)
                 .arg(definition.line));
    // Names must be unique, the form's included, since Legends finds its labels by name.
    if (loading.form->findComponent(definition.name) || definition.name == loading.form->objectName())
        fail(QStringLiteral("A component named %1 already exists (line %2)").arg(definition.name).arg(definition.line));
    // A definition is one level deep: components stand on the form, never in one another. The line
    // reported is that of the first child.
    if (!definition.children.isEmpty())
        fail(QStringLiteral("%1 (%2) cannot hold components (line %3)")
                 .arg(definition.name, definition.className)
                 .arg(definition.children.first().line));
    QObject* component = found->create(loading.form);
    // Named before its properties are set, for the messages that quote the name. If a property
    // then fails, the component stays on the form while the exception leaves load.
    component->setObjectName(definition.name);
    loading.form->insertComponent(component);
    setProperties(loading, component, definition.className, found->properties(), definition);
}

void bindLegends(const Loading& loading)
{
    for (const Loading::Pending& pending : loading.legends) {
        QList<TLabel*> legends;
        for (const QString& name : pending.names) {
            // Null both when no component has the name and when it is not a label; the message is
            // the same for the two.
            auto* legend = qobject_cast<TLabel*>(loading.form->findComponent(name));
            if (!legend)
                fail(QStringLiteral("Legends of %1: no label %2 (line %3)")
                         .arg(pending.component->objectName(), name)
                         .arg(pending.line));
            legends.append(legend);
        }
        // The cast holds because only the label table has Legends.
        as<TLabel>(pending.component)->setLegends(legends);
    }
}

void bindTabOrder(Loading& loading)
{
    // Stable, so controls with the same number keep their order of definition: numbers 2, 0, 2 on
    // first, second, third give second, first, third. Gaps do not matter, and a control without a
    // TabOrder is not in the sequence.
    std::stable_sort(loading.tabOrders.begin(), loading.tabOrders.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<QWidget*> sequence;
    for (const auto& entry : std::as_const(loading.tabOrders))
        sequence.append(entry.second);
    loading.form->setTabSequence(sequence);
}

}

void FormLoader::load(const WindowDefinition& definition) const
{
    const QString formClass = unqualified(m_form->metaObject()->className());
    // Checked before the form is touched. The name compared is that of the object's most derived
    // class with Q_OBJECT, so a form class lacking that macro would show its base's name.
    if (definition.className != formClass)
        fail(QStringLiteral("Window definition of %1 %2 does not fit form class %3")
                 .arg(definition.className, definition.name, formClass));
    Loading loading;
    loading.form = m_form;
    // First of all, because createComponent compares each new name with it.
    m_form->setObjectName(definition.name);
    setProperties(loading, m_form, definition.className, formProperties(), definition);
    for (const WindowDefinition& child : definition.children)
        createComponent(loading, child);
    // From here on the steps need the full set of components: a label may name legends defined
    // after it, and the colours and the scroll range are worked out once the definition's own
    // colours, places and sizes are set.
    bindLegends(loading);
    bindTabOrder(loading);
    ReadableColours::apply(m_form->clientArea());
    m_form->updateScrollRange();
}

void FormLoader::load(const QString& path) const
{
    // Read completely before the form is changed, so an exception from reading leaves the form as
    // it was.
    load(WindowDefinition::read(path));
    // Comes after the properties it may depend on, such as PixelsPerInch and Scaled. Only this
    // overload scales; a caller who passes a definition must do it separately. The screen's value
    // may be fractional and is rounded, 143.6 to 144.
    m_form->applyScaling(qRound(m_form->screen()->logicalDotsPerInch()));
}
