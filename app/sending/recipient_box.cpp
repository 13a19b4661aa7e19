/*
 * Sizes a plain-text recipient box by the lines it actually shows. RecipientBoxLines counts
 * wrapped lines and finds the caret's line, FitRecipientRow turns both into a height and a
 * scroll-bar choice, and FitRecipientBox applies them. KeepRecipientBoxFitted reruns the fit on
 * every text change, caret move and resize.
 */
#include "app/sending/recipient_box.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

#include "engine/mail/report_mail.h"

namespace {

int LinesOf(const QTextBlock &block)
{
    const QTextLayout *layout = block.layout();
    // A block with no layout yet, or no laid-out lines, still takes one row, so an empty box
    // counts as one line.
    return layout && layout->lineCount() > 0 ? layout->lineCount() : 1;
}

// Refits the box when its width (and so its wrapping) changes.
class RecipientBoxFitter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            if (auto *box = qobject_cast<QPlainTextEdit *>(watched))
                FitRecipientBox(*box);
        // Returning false lets the resize still reach the box; the filter only watches.
        return false;
    }
};

}  // namespace

int RecipientBoxLines(const QPlainTextEdit &box, int &caretLine)
{
    const QTextCursor caret = box.textCursor();
    int lines = 0;
    caretLine = 0;
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
        if (block == caret.block()) {
            const QTextLayout *layout = block.layout();
            const QTextLine line = layout ? layout->lineForTextPosition(caret.positionInBlock()) : QTextLine();
            // The caret's line is the lines of all earlier blocks plus its line inside this block:
            // blocks of 2 and 3 lines with the caret on the second line of the second block give 2
            // + 1 = 3.
            caretLine = lines + (line.isValid() ? line.lineNumber() : 0);
        }
        lines += LinesOf(block);
    }
    return lines;
}

void FitRecipientBox(QPlainTextEdit &box)
{
    int caretLine = 0;
    const int lines = RecipientBoxLines(box, caretLine);
    const TRecipientRowFit fit = FitRecipientRow(lines, caretLine);
    // Skipping an unchanged height avoids a needless relayout; a real change sends a Resize event,
    // which refits once more.
    if (box.height() != fit.Height)
        box.setFixedHeight(fit.Height);
    box.setVerticalScrollBarPolicy(fit.ScrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // With the scroll bar off, the view is scrolled so the caret's line stays in sight.
    if (!fit.ScrollBar)
        box.ensureCursorVisible();
}

void KeepRecipientBoxFitted(QPlainTextEdit &box)
{
    QPlainTextEdit *b = &box;
    QObject::connect(b, &QPlainTextEdit::textChanged, b, [b] { FitRecipientBox(*b); });
    QObject::connect(b, &QPlainTextEdit::cursorPositionChanged, b, [b] { FitRecipientBox(*b); });
    // The filter is parented to the box, so it is deleted together with the box.
    b->installEventFilter(new RecipientBoxFitter(b));
    // Fits once now, because none of the hooks has fired yet.
    FitRecipientBox(box);
}
