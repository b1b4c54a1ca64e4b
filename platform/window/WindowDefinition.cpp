/*
 * Reads the text form of a window into a tree of WindowDefinition nodes by recursive descent, and
 * spells single values back in the same notation. parse() hands the text to a Parser, whose
 * document() reads one root component; component() calls itself for children and property() for
 * the rest, which in turn calls value(). These methods share one position and one line counter,
 * and each starts where the one before it stopped. The first fault throws EComponentError, so a
 * caller gets a whole tree or none.
 */
#include "WindowDefinition.h"

#include <platform/Exception.h>

#include <QFile>

#include <climits>

namespace {

using Value = WindowDefinition::Value;

// The reverse of Parser::string(): what it writes reads back as the same text. A quote or
// backslash gets a backslash in front, and a line break must become \n because string() refuses a
// raw one.
QString quoted(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out + u'"';
}

bool isIdentifierStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isIdentifierPart(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// The next character decides what is read, and the position only moves forward. peek() does not
// check for the end of the text, so a call needs an atEnd() test first, here or in the caller.
class Parser {
public:
    explicit Parser(const QString& text)
        : m_text(text)
    {
    }

    WindowDefinition document()
    {
        skipBlanks();
        WindowDefinition root = component();
        skipBlanks();
        // One text holds one root: a second component after the first is a fault.
        if (!atEnd())
            fail(QStringLiteral("text after the end of %1").arg(root.name));
        return root;
    }

private:
    WindowDefinition component()
    {
        WindowDefinition result;
        result.line = m_line;
        expect(u'@');
        result.className = identifier(QStringLiteral("a class name after \"@\""));
        skipBlanks();
        result.name = identifier(QStringLiteral("a component name after ") + result.className);
        skipBlanks();
        expect(u'{');
        while (true) {
            skipBlanks();
            if (atEnd())
                fail(QStringLiteral("\"}\" missing at the end of ") + result.name);
            if (peek() == u'}')
                break;
            if (peek() == u'@')
                result.children.append(component());
            else
                result.properties.append(property());
        }
        // The loop is left only at "}", so this steps over it, and a parent goes on right behind
        // its child.
        ++m_at;
        return result;
    }

    WindowDefinition::Property property()
    {
        WindowDefinition::Property result;
        result.line = m_line;
        result.name = identifier(QStringLiteral("a property name"));
        // A dotted name stays one flat name, as "Font.Style". No blanks are skipped here, so "Font
        // .Style" fails at the missing colon.
        while (!atEnd() && peek() == u'.') {
            ++m_at;
            result.name += u'.' + identifier(QStringLiteral("a name after \".\""));
        }
        skipBlanks();
        expect(u':');
        skipBlanks();
        result.value = value();
        return result;
    }

    Value value()
    {
        if (atEnd())
            fail(QStringLiteral("a value expected"));
        const QChar c = peek();
        if (c == u'"')
            return {Value::Kind::String, 0, false, string(), {}};
        if (c == u'-' || c.isDigit())
            return {Value::Kind::Integer, integer(), false, {}, {}};
        if (c == u'(')
            return {Value::Kind::StringList, 0, false, {}, stringList()};
        if (c == u'[')
            return {Value::Kind::Set, 0, false, {}, set()};
        const QString word = identifier(QStringLiteral("a value"));
        // Only these two exact spellings are Booleans; "True" becomes an Identifier.
        if (word == u"true" || word == u"false")
            return {Value::Kind::Boolean, 0, word == u"true", {}, {}};
        return {Value::Kind::Identifier, 0, false, word, {}};
    }

    int integer()
    {
        const qsizetype start = m_at;
        if (peek() == u'-')
            ++m_at;
        while (!atEnd() && peek().isDigit())
            ++m_at;
        const qsizetype digitsEnd = m_at;
        // Letters that run on from the digits are taken in, so that "12ab" is refused as a whole
        // rather than read as 12 and the start of a property. "1.5" does stop at the dot: 1 is the
        // value, and the next property() fails there.
        while (!atEnd() && isIdentifierPart(peek()))
            ++m_at;
        bool ok = false;
        const long long number = QStringView(m_text).mid(start, m_at - start).toLongLong(&ok);
        // Reading into a long long first lets 2147483648 be seen as out of range before the cast
        // to int. A lone "-" leaves ok false.
        if (!ok || digitsEnd != m_at || number < INT_MIN || number > INT_MAX)
            fail(QStringLiteral("not an integer: ") + m_text.mid(start, m_at - start));
        return int(number);
    }

    QString string()
    {
        ++m_at;
        QString result;
        while (true) {
            // Refusing a raw line break also keeps m_line right, as only skipBlanks() counts
            // lines.
            if (atEnd() || peek() == u'\n')
                fail(QStringLiteral("string not closed"));
            const QChar c = m_text[m_at++];
            if (c == u'"')
                return result;
            if (c != u'\\') {
                result += c;
                continue;
            }
            // At the end of the text the null character matches no escape and so fails below.
            const QChar escaped = atEnd() ? QChar() : m_text[m_at++];
            if (escaped == u'\\' || escaped == u'"')
                result += escaped;
            else if (escaped == u'n')
                result += u'\n';
            else if (escaped == u't')
                result += u'\t';
            else
                fail(QStringLiteral("unknown escape \\") + escaped);
        }
    }

    QStringList stringList()
    {
        ++m_at;
        QStringList result;
        while (true) {
            skipBlanks();
            if (!atEnd() && peek() == u')')
                break;
            if (atEnd() || peek() != u'"')
                fail(QStringLiteral("a string or \")\" expected in a list"));
            result.append(string());
        }
        ++m_at;
        return result;
    }

    QStringList set()
    {
        ++m_at;
        QStringList result;
        skipBlanks();
        // The empty set is settled before the loop, since the loop wants a name after each comma:
        // "[a,]" is a fault.
        if (!atEnd() && peek() == u']') {
            ++m_at;
            return result;
        }
        while (true) {
            skipBlanks();
            result.append(identifier(QStringLiteral("a name in a set")));
            skipBlanks();
            if (!atEnd() && peek() == u']')
                break;
            expect(u',');
        }
        ++m_at;
        return result;
    }

    QString identifier(const QString& what)
    {
        if (atEnd() || !isIdentifierStart(peek()))
            fail(what + QStringLiteral(" expected"));
        const qsizetype start = m_at;
        while (!atEnd() && isIdentifierPart(peek()))
            ++m_at;
        return m_text.mid(start, m_at - start);
    }

    void expect(QChar c)
    {
        if (atEnd() || peek() != c)
            fail(QStringLiteral("\"%1\" expected").arg(c));
        ++m_at;
    }

    void skipBlanks()
    {
        while (!atEnd()) {
            const QChar c = peek();
            if (c == u'\n')
                ++m_line;
            if (c.isSpace()) {
                ++m_at;
            } else if (c == u'/' && m_at + 1 < m_text.size() && m_text[m_at + 1] == u'/') {
                // Stops in front of the line break, so that the outer loop counts it.
                while (!atEnd() && peek() != u'\n')
                    ++m_at;
            } else {
                return;
            }
        }
    }

    bool atEnd() const { return m_at >= m_text.size(); }
    QChar peek() const { return m_text[m_at]; }

    [[noreturn]] void fail(const QString& what) const
    {
        throw EComponentError(QStringLiteral("Line %1: %2").arg(m_line).arg(what).toStdString());
    }

    // A reference, so the text must outlive the parser; parse() uses both within one expression.
    const QString& m_text;
    qsizetype m_at = 0;
    int m_line = 1;
};

}

QString WindowDefinition::Value::spelling() const
{
    switch (kind) {
    case Kind::Integer: return QString::number(integer);
    case Kind::String: return quoted(text);
    case Kind::Boolean: return boolean ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Identifier: return text;
    case Kind::StringList: {
        QStringList parts;
        for (const QString& item : items)
            parts.append(quoted(item));
        return u'(' + parts.join(u' ') + u')';
    }
    case Kind::Set: return u'[' + items.join(QStringLiteral(", ")) + u']';
    }
    return {};
}

WindowDefinition WindowDefinition::parse(const QString& text) { return Parser(text).document(); }

WindowDefinition WindowDefinition::read(const QString& path)
{
    QFile file(path);
    // Thrown for any failure to open, in the same type as a syntax fault but without a line.
    if (!file.open(QIODevice::ReadOnly))
        throw EComponentError(QStringLiteral("Window definition %1 not found").arg(path).toStdString());
    return parse(QString::fromUtf8(file.readAll()));
}
