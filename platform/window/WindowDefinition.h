#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A window and its components as text, read into a tree:
//
//   @TForm1 Form1 {
//       Left: 395
//       Font.Style: [fsBold]
//       @TMemo Memo1 {
//           Lines: ("first line " "second line")
//       }
//   }
//
// Values are integers, "strings" (escapes \\ \" \n \t), true/false,
// identifiers, string lists in ( ) and sets in [ ]. "//" starts a comment.
class WindowDefinition {
public:
    struct Value {
        enum class Kind { Integer, String, Boolean, Identifier, StringList, Set };

        Kind kind = Kind::Integer;
        int integer = 0;
        bool boolean = false;
        QString text;      // String and Identifier
        QStringList items; // StringList and Set

        // The value as the definition spells it.
        QString spelling() const;
    };

    struct Property {
        QString name;
        Value value;
        int line = 0;
    };

    QString name;
    QString className;
    int line = 0;
    QList<Property> properties;
    QList<WindowDefinition> children;

    // Raises EComponentError naming the line of a syntax fault.
    static WindowDefinition parse(const QString& text);
    // Reads a file or a resource (":/NAME") as UTF-8.
    static WindowDefinition read(const QString& path);
};
