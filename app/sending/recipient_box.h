#pragma once
// The height of a recipient box: it grows with its lines as they are shown (long lists of
// addresses wrap), then scrolls.

class QPlainTextEdit;

// Lines shown by the box (wrapped lines counted one by one) and the line of its caret (0-based).
int RecipientBoxLines(const QPlainTextEdit &box, int &caretLine);
// Fits the box now: 33, 43 or 57 pixels for up to one, two or three lines, 71 with a vertical
// scroll bar from four lines on (the caret's line counts as shown).
void FitRecipientBox(QPlainTextEdit &box);
// Keeps the box fitted as its text, caret and width change.
void KeepRecipientBoxFitted(QPlainTextEdit &box);
