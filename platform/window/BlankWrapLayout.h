#pragma once

#include <QPlainTextDocumentLayout>

// The plain text layout, with lines broken only at blanks: Qt would also
// break after a slash or a hyphen, inside a path such as ~/voltrun.txt. A
// word wider than the line still breaks where Qt breaks it.
class BlankWrapLayout : public QPlainTextDocumentLayout {
    Q_OBJECT

public:
    explicit BlankWrapLayout(QTextDocument* document)
        : QPlainTextDocumentLayout(document)
    {
    }

    // Every view asks for a block's rectangle before it uses the block's
    // lines, so this is where Qt's breaks are moved back to the blanks.
    QRectF blockBoundingRect(const QTextBlock& block) const override;

private:
    void rewrap(const QTextBlock& block) const;
};
