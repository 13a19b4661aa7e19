/*
 * A QTextEdit subclass that edits mail-style HTML and writes it back in a form mail readers keep.
 * Loading goes through setHtml; the body's bgcolor and background attributes are then parsed from
 * the raw text and painted through the palette, never stored in the document. Saving walks the
 * document with CleanHtmlWriter, which emits old-style tags and attributes (font, b, i, u, align,
 * bgcolor, blockquote), and wraps the result in a body that carries the two background attributes.
 * Toolbars query CommandEnabled and CommandChecked and apply commands through Execute, which ends
 * by emitting DisplayChanged, the same signal that caret, selection and format changes raise.
 */
#include "platform/qt/html_editor.h"

#include "foundation/text_utils.h"
#include "platform/qt/qt_strings.h"

#include <QApplication>
#include <QFontDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPrinter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <vector>

namespace {

// The text is HTML-encoded first; then the characters a text document uses specially are handled:
// line separators (soft breaks) become <br> and non-breaking spaces are written as &nbsp; so they
// stay visible.
QString Escape(const QString &text)
{
    QString out = QStringFromUtf8(HTMLEncode(Utf8FromQString(text)));
    out.replace(QChar(0x2028), QLatin1String("<br>"));
    out.replace(QChar(0xA0), QLatin1String("&nbsp;"));
    out.remove(QChar(0xFFFC));  // object placeholder: images are written from their format
    return out;
}

// HTML font size 1..7 from a point size (for text pasted with explicit sizes).
int HtmlSizeFromPoints(qreal points)
{
    // Worked example: 9pt is 1 from 8 and 1 from 10, and the <= lets index 1 replace index 0,
    // giving size 2; 20pt is 2 from 18 and 4 from 24, giving size 5.
    const qreal steps[] = {8, 10, 12, 14, 18, 24, 36};
    int best = 0;
    // Halfway between two sizes takes the larger: 9pt text reads better as "small" than as
    // "x-small" in a mail reader.
    for (int i = 1; i < 7; ++i)
        if (qAbs(steps[i] - points) <= qAbs(steps[best] - points)) best = i;
    return best + 1;
}

// The HTML font size a character format shows, 0 when it has the default size.
int FormatHtmlSize(const QTextCharFormat &f)
{
    // A size in points (from a style sheet) is what the text shows; it wins over <small>/<big>.
    if (f.hasProperty(QTextFormat::FontPointSize)) return HtmlSizeFromPoints(f.fontPointSize());
    // The adjustment is relative to the default size 3: +1 gives 4, -2 gives 1, and anything past
    // the ends is clamped into 1..7; zero counts as the default and writes no size.
    if (f.hasProperty(QTextFormat::FontSizeAdjustment)) {
        int adjustment = f.intProperty(QTextFormat::FontSizeAdjustment);
        return adjustment == 0 ? 0 : qBound(1, 3 + adjustment, 7);
    }
    return 0;
}

// Every family of the list, so a reader without the first one falls back as the page did.
QString FormatFace(const QTextCharFormat &f)
{
    return f.fontFamilies().toStringList().join(", ");
}

// Writes one run, nested in a fixed order: u inside i inside b inside font inside a. On a link,
// underline and colour are not written, so the <a> shows them.
QString FragmentHtml(const QTextFragment &fragment)
{
    QTextCharFormat f = fragment.charFormat();
    // An image fragment becomes a bare <img> whose src is the format's name; no size attributes
    // are written.
    if (f.isImageFormat())
        return QLatin1String("<img src=\"") + Escape(f.toImageFormat().name()) + QLatin1String("\">");
    QString html = Escape(fragment.text());
    bool link = f.isAnchor() && !f.anchorHref().isEmpty();
    if (f.fontUnderline() && !link) html = "<u>" + html + "</u>";
    if (f.fontItalic()) html = "<i>" + html + "</i>";
    if (f.fontWeight() >= QFont::Bold) html = "<b>" + html + "</b>";
    QString attributes;
    QString face = FormatFace(f);
    if (!face.isEmpty()) attributes += " face=\"" + Escape(face) + "\"";
    if (int size = FormatHtmlSize(f)) attributes += QString(" size=\"%1\"").arg(size);
    if (f.hasProperty(QTextFormat::ForegroundBrush) && !link)
        attributes += " color=\"" + f.foreground().color().name() + "\"";
    if (!attributes.isEmpty()) html = "<font" + attributes + ">" + html + "</font>";
    if (link) html = "<a href=\"" + Escape(f.anchorHref()) + "\">" + html + "</a>";
    return html;
}

// Anything other than the three bullet styles counts as numbered, so decimal, alphabetic and roman
// lists all become <ol>.
bool IsNumbered(QTextListFormat::Style style)
{
    return style != QTextListFormat::ListDisc && style != QTextListFormat::ListCircle &&
           style != QTextListFormat::ListSquare;
}

// Tests run in this order, so the first matching bit decides; left alignment writes nothing.
QString AlignAttribute(Qt::Alignment a)
{
    if (a & Qt::AlignHCenter) return QStringLiteral(" align=\"center\"");
    if (a & Qt::AlignRight) return QStringLiteral(" align=\"right\"");
    if (a & Qt::AlignJustify) return QStringLiteral(" align=\"justify\"");
    return {};
}

// Concatenates the block's runs only; the caller supplies the paragraph or list item around them.
QString BlockContent(const QTextBlock &block)
{
    QString html;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().isValid()) html += FragmentHtml(it.fragment());
    return html;
}

QString VAlignAttribute(QTextCharFormat::VerticalAlignment a)
{
    if (a == QTextCharFormat::AlignTop) return QStringLiteral(" valign=\"top\"");
    if (a == QTextCharFormat::AlignBottom) return QStringLiteral(" valign=\"bottom\"");
    return {};
}

// Only percentage and fixed lengths are written, rounded: a 50% width gives width="50%" and a
// fixed 300.4 gives width="300"; a variable length writes nothing.
QString LengthAttribute(const char *name, const QTextLength &length)
{
    if (length.type() == QTextLength::PercentageLength)
        return QString(" %1=\"%2%\"").arg(QLatin1String(name)).arg(qRound(length.rawValue()));
    if (length.type() == QTextLength::FixedLength)
        return QString(" %1=\"%2\"").arg(QLatin1String(name)).arg(qRound(length.rawValue()));
    return {};
}

// Writes a document as plain HTML, one block after the other; lists nest by their indent.
// Tables stay tables with their borders, cell colours and alignment, written with attributes
// (bgcolor, align) rather than style sheets, because that is what mail readers keep.
class CleanHtmlWriter {
public:
    // State builds up in the members, so each Write needs a fresh writer, as BodyHtml makes one;
    // the final CloseListsTo(0) closes lists still open at the document's end.
    QString Write(const QTextDocument &doc)
    {
        WriteItems(doc.rootFrame()->begin(), false);
        CloseListsTo(0);
        return m_html;
    }

private:
    // Walks the frames and blocks of one frame. `first` marks the first item, so a cell's first
    // paragraph gets no leading <br>; afterFrame remembers that the item before was a frame, so
    // the empty paragraph that follows it can be skipped.
    void WriteItems(QTextFrame::iterator it, bool inCell)
    {
        bool first = true;
        bool afterFrame = false;
        for (; !it.atEnd(); ++it) {
            const bool frameBefore = afterFrame;
            afterFrame = false;
            if (QTextFrame *frame = it.currentFrame()) {
                // A list cannot continue across a table or nested frame, so any open list is
                // closed before one.
                CloseListsTo(0);
                if (auto *table = qobject_cast<QTextTable *>(frame))
                    WriteTable(table);
                else
                    WriteItems(frame->begin(), inCell);
                afterFrame = true;
            } else if (frameBefore && it.currentBlock().length() <= 1 && !it.currentBlock().textList()) {
                // The document always keeps an empty paragraph after a table; writing it would
                // add one more blank line each time the text is loaded and saved.
            } else if (inCell) {
                WriteCellBlock(it.currentBlock(), first);
            } else {
                WriteBlock(it.currentBlock());
            }
            first = false;
        }
    }

    // Rows are walked by grid position. A spanned cell answers at several positions but is written
    // only at its top-left one, so a cell spanning two columns is written once with colspan="2".
    void WriteTable(QTextTable *table)
    {
        const QTextTableFormat tf = table->format();
        QString attributes;
        // A border below 1 is written as 1 so it stays visible; cellspacing is written even when
        // 0, so readers do not add their own default spacing.
        if (tf.border() > 0) attributes += QString(" border=\"%1\"").arg(qMax(1, qRound(tf.border())));
        attributes += QString(" cellspacing=\"%1\"").arg(qRound(tf.cellSpacing()));
        if (tf.cellPadding() > 0) attributes += QString(" cellpadding=\"%1\"").arg(qRound(tf.cellPadding()));
        attributes += LengthAttribute("width", tf.width());
        if (tf.hasProperty(QTextFormat::BackgroundBrush) && tf.background().style() != Qt::NoBrush)
            attributes += " bgcolor=\"" + tf.background().color().name() + "\"";
        attributes += AlignAttribute(tf.alignment());
        m_html += "<table" + attributes + ">\n";
        for (int row = 0; row < table->rows(); ++row) {
            m_html += "<tr>";
            for (int column = 0; column < table->columns(); ++column) {
                const QTextTableCell cell = table->cellAt(row, column);
                if (cell.row() == row && cell.column() == column) WriteCell(cell);
            }
            m_html += "</tr>\n";
        }
        m_html += "</table>\n";
    }

    void WriteCell(const QTextTableCell &cell)
    {
        const QTextTableCellFormat cf = cell.format().toTableCellFormat();
        QString attributes;
        if (cell.columnSpan() > 1) attributes += QString(" colspan=\"%1\"").arg(cell.columnSpan());
        if (cell.rowSpan() > 1) attributes += QString(" rowspan=\"%1\"").arg(cell.rowSpan());
        if (cf.background().style() != Qt::NoBrush)
            attributes += " bgcolor=\"" + cf.background().color().name() + "\"";
        // Qt keeps alignment on blocks, not cells, so the cell's alignment is taken from its first
        // paragraph.
        attributes += AlignAttribute(cell.firstCursorPosition().block().blockFormat().alignment());
        attributes += VAlignAttribute(cf.verticalAlignment());
        m_html += "<td" + attributes + ">";
        // The length before the content lets an empty cell be detected after its items are
        // written.
        const qsizetype contentStart = m_html.size();
        WriteItems(cell.begin(), true);
        CloseListsTo(0);
        // An empty cell would lose its border and background in most readers.
        if (m_html.size() == contentStart) m_html += "&nbsp;";
        m_html += "</td>";
    }

    // Inside a cell paragraphs become line breaks: a cell's <p> margins would bloat the table.
    void WriteCellBlock(const QTextBlock &block, bool first)
    {
        // Lists and horizontal rules inside a cell keep their full block markup rather than
        // becoming line breaks.
        if (block.textList() || block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) {
            WriteBlock(block);
            return;
        }
        CloseListsTo(0);
        if (!first) m_html += "<br>";
        m_html += BlockContent(block);
    }

    void WriteBlock(const QTextBlock &block)
    {
        // A block carrying a horizontal-rule width is written only as <hr>, after any open lists
        // are closed.
        QTextBlockFormat bf = block.blockFormat();
        if (bf.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) {
            CloseListsTo(0);
            m_html += "<hr>\n";
            return;
        }
        QString content = BlockContent(block);
        if (QTextList *list = block.textList()) {
            OpenList(list);
            m_html += "<li" + AlignAttribute(bf.alignment()) + ">" + content + "</li>\n";
            return;
        }
        CloseListsTo(0);
        QString open, close;
        // Indent outside a list becomes nested blockquotes, one per level: indent 2 gives
        // <blockquote><blockquote><p>…</p></blockquote></blockquote>.
        for (int i = 0; i < bf.indent(); ++i) {
            open += "<blockquote>";
            close += "</blockquote>";
        }
        // A paragraph with nothing in it still needs content, or readers collapse it and the blank
        // line disappears.
        if (content.isEmpty()) content = "<br>";
        m_html += open + "<p" + AlignAttribute(bf.alignment()) + ">" + content + "</p>" + close + "\n";
    }

    // m_lists holds the list open at each nesting level, and a list's indent (at least 1) is its
    // level. Deeper levels are closed, a different list at the same level is closed so it can be
    // reopened, then levels up to the target are opened. For example, with a bullet list open at
    // level 1, a numbered item at indent 2 pushes one <ol>, and the next bullet item at indent 1
    // closes it again.
    void OpenList(QTextList *list)
    {
        int level = qMax(1, list->format().indent());
        CloseListsTo(level);
        if (m_lists.size() == static_cast<size_t>(level) && m_lists.back() != list) CloseListsTo(level - 1);
        // When several levels open at once, every new level is pushed with the same list and
        // style.
        while (m_lists.size() < static_cast<size_t>(level)) {
            bool numbered = IsNumbered(list->format().style());
            m_html += numbered ? "<ol>\n" : "<ul>\n";
            m_lists.push_back(list);
            m_numbered.push_back(numbered);
        }
    }

    // m_numbered runs parallel to m_lists, so each level closes with the tag it was opened with.
    void CloseListsTo(int level)
    {
        while (m_lists.size() > static_cast<size_t>(level)) {
            m_html += m_numbered.back() ? "</ol>\n" : "</ul>\n";
            m_lists.pop_back();
            m_numbered.pop_back();
        }
    }

    QString m_html;
    std::vector<QTextList *> m_lists;
    std::vector<bool> m_numbered;
};

// &amp; is replaced last, so "&amp;lt;" becomes "&lt;" and not "<".
QString Unescape(QString text)
{
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    return text.replace(QLatin1String("&amp;"), QLatin1String("&"));
}

// The value of attribute `name` in a tag's attribute text (quoted or bare), empty when absent.
QString AttributeValue(const QString &attributes, const QString &name)
{
    // The name must start the text or follow whitespace, so "bgcolor" does not match inside
    // "xbgcolor"; the three alternatives capture a double-quoted, single-quoted or bare value,
    // matched without regard to case.
    const QRegularExpression re("(?:^|\\s)" + name + "\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+))",
                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(attributes);
    if (!m.hasMatch()) return {};
    // The first group that took part in the match holds the value; testing capturedStart rather
    // than emptiness returns an empty quoted value such as bgcolor="" as empty.
    for (int i = 1; i <= 3; ++i)
        if (m.capturedStart(i) >= 0) return Unescape(m.captured(i));
    return {};
}

}  // namespace

// All three signals feed DisplayChanged, so a toolbar can query CommandEnabled and CommandChecked
// again after any caret, selection or format change.
HtmlEditor::HtmlEditor(QWidget *parent) : QTextEdit(parent)
{
    setAcceptRichText(true);
    connect(this, &QTextEdit::cursorPositionChanged, this, &HtmlEditor::DisplayChanged);
    connect(this, &QTextEdit::selectionChanged, this, &HtmlEditor::DisplayChanged);
    connect(this, &QTextEdit::currentCharFormatChanged, this, &HtmlEditor::DisplayChanged);
}

// The body attributes come from the members, because the background lives outside the document;
// the colour is written as #rrggbb.
std::u16string HtmlEditor::DocumentHtml() const
{
    QString body = "<body";
    if (m_backgroundColor.isValid()) body += " bgcolor=\"" + m_backgroundColor.name() + "\"";
    if (!m_backgroundPicture.isEmpty()) body += " background=\"" + Escape(m_backgroundPicture) + "\"";
    QString html = "<html>" + body + ">\n" + BodyHtml() + "</body></html>";
    return Utf16FromQString(html);
}

void HtmlEditor::SetDocumentHtml(const std::u16string &html)
{
    const QString text = QStringFromUtf16(html);
    setHtml(text);
    // An empty document would otherwise keep the format the last one ended with (bold, say),
    // and the user's first words would come out in it.
    if (document()->isEmpty())
        setCurrentCharFormat(QTextCharFormat());
    // The background is parsed from the raw text, and ShowBackground then clears any background
    // setHtml left on the root frame and paints it through the palette.
    ReadBodyAttributes(text);
    ShowBackground();
    // Loading is not an edit: the undo history and modified flag are reset last, after
    // ShowBackground has possibly changed the root frame format.
    document()->clearUndoRedoStacks();
    document()->setModified(false);
}

QString HtmlEditor::BodyHtml() const
{
    return CleanHtmlWriter().Write(*document());
}

bool HtmlEditor::Modified() const
{
    return document()->isModified();
}

void HtmlEditor::SetModified(bool modified)
{
    document()->setModified(modified);
}

void HtmlEditor::SuspendRedraw()
{
    // Holds are counted: only the outermost Resume re-enables updates, so after two Suspend calls
    // and one Resume the view still does not repaint.
    if (m_redrawHolds++ == 0) viewport()->setUpdatesEnabled(false);
}

void HtmlEditor::ResumeRedraw()
{
    // A Resume with no hold outstanding is ignored rather than driving the count below zero.
    if (m_redrawHolds > 0 && --m_redrawHolds == 0) {
        viewport()->setUpdatesEnabled(true);
        viewport()->update();
    }
}

int HtmlEditor::CaretOffset() const
{
    return textCursor().position();
}

void HtmlEditor::SetCaretOffset(int offset)
{
    QTextCursor c = textCursor();
    // characterCount includes the final paragraph separator, so the last valid caret position is
    // characterCount() - 1; any offset outside is clamped into 0..that.
    c.setPosition(qBound(0, offset, document()->characterCount() - 1));
    setTextCursor(c);
}

void HtmlEditor::InsertHtml(const QString &html)
{
    textCursor().insertHtml(html);
}

void HtmlEditor::InsertPicture(const QString &address)
{
    // The address is escaped so a quote in it cannot end the src attribute.
    InsertHtml("<img src=\"" + Escape(address) + "\">");
}

bool HtmlEditor::CommandEnabled(HtmlCommand command) const
{
    bool editable = !isReadOnly();
    switch (command) {
    case HtmlCommand::Cut:
        return editable && textCursor().hasSelection();
    case HtmlCommand::Copy:
        return textCursor().hasSelection();
    case HtmlCommand::Paste:
        return editable && canPaste();
    case HtmlCommand::Undo:
        return editable && document()->isUndoAvailable();
    case HtmlCommand::Redo:
        return editable && document()->isRedoAvailable();
    case HtmlCommand::SelectAll:
        // Selecting changes nothing, so it is offered even when the editor is read-only.
        return !document()->isEmpty();
    case HtmlCommand::Outdent:
        // Outdent is offered when there is indent to remove or the caret is in a list, where
        // outdenting level 1 takes the paragraph out of the list.
        return editable && (textCursor().blockFormat().indent() > 0 || textCursor().currentList());
    case HtmlCommand::Bold:
    case HtmlCommand::Italic:
    case HtmlCommand::Underline:
    case HtmlCommand::AlignLeft:
    case HtmlCommand::AlignCenter:
    case HtmlCommand::AlignRight:
    case HtmlCommand::Bullets:
    case HtmlCommand::Numbering:
    case HtmlCommand::Indent:
    case HtmlCommand::HorizontalLine:
    case HtmlCommand::Hyperlink:
    case HtmlCommand::Font:
        return editable;
    }
    // Reached only for a value outside the listed commands.
    return editable;
}

bool HtmlEditor::CommandChecked(HtmlCommand command) const
{
    QTextCharFormat f = currentCharFormat();
    QTextList *list = textCursor().currentList();
    switch (command) {
    case HtmlCommand::Bold: return f.fontWeight() >= QFont::Bold;
    case HtmlCommand::Italic: return f.fontItalic();
    case HtmlCommand::Underline: return f.fontUnderline();
    // Justification's codes are 1 left, 2 centre and 3 right; justified or other alignments read
    // as left.
    case HtmlCommand::AlignLeft: return Justification() == 1;
    case HtmlCommand::AlignCenter: return Justification() == 2;
    case HtmlCommand::AlignRight: return Justification() == 3;
    case HtmlCommand::Bullets: return list && !IsNumbered(list->format().style());
    case HtmlCommand::Numbering: return list && IsNumbered(list->format().style());
    case HtmlCommand::Hyperlink: return !LinkAtSelection().isEmpty();
    case HtmlCommand::Indent: // commands, not states: nothing for a button to show held down
    case HtmlCommand::Outdent:
    case HtmlCommand::HorizontalLine:
    case HtmlCommand::Font:
    case HtmlCommand::Cut:
    case HtmlCommand::Copy:
    case HtmlCommand::Paste:
    case HtmlCommand::Undo:
    case HtmlCommand::Redo:
    case HtmlCommand::SelectAll:
        return false;
    }
    return false;
}

namespace {

// Choosing the list type the caret is already in takes the selected paragraphs out of it.
// Otherwise an existing list switches style and keeps its level, or a new level-1 list is made
// around the selection; Bullets in a numbered list turns that whole list into bullets.
void ToggleList(QTextCursor cursor, bool numbered)
{
    QTextList *list = cursor.currentList();
    if (list && IsNumbered(list->format().style()) == numbered) {
        // Take the paragraphs of the selection out of the list.
        QTextBlock first = cursor.document()->findBlock(cursor.selectionStart());
        QTextBlock last = cursor.document()->findBlock(cursor.selectionEnd());
        // Walks from the selection's first block to its last; indent is reset to 0 so a paragraph
        // leaving the list does not turn into a blockquote.
        for (QTextBlock b = first; b.isValid(); b = b.next()) {
            if (QTextList *l = b.textList()) l->remove(b);
            QTextCursor bc(b);
            QTextBlockFormat bf = b.blockFormat();
            bf.setIndent(0);
            bc.setBlockFormat(bf);
            if (b == last) break;
        }
        return;
    }
    QTextListFormat format;
    format.setStyle(numbered ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc);
    format.setIndent(list ? list->format().indent() : 1);
    if (list) list->setFormat(format);
    else cursor.createList(format);
}

void ChangeIndent(QTextCursor cursor, int delta)
{
    // Inside a list the whole list's level changes, never below 1; outdenting a level-1 list
    // removes only the caret's paragraph from it.
    if (QTextList *list = cursor.currentList()) {
        QTextListFormat format = list->format();
        format.setIndent(qMax(1, format.indent() + delta));
        if (delta < 0 && list->format().indent() <= 1) {
            list->remove(cursor.block());
            return;
        }
        list->setFormat(format);
        return;
    }
    QTextBlockFormat bf = cursor.blockFormat();
    // Outside a list the paragraph's own indent changes, never below 0.
    bf.setIndent(qMax(0, bf.indent() + delta));
    cursor.setBlockFormat(bf);
}

}  // namespace

void HtmlEditor::Execute(HtmlCommand command)
{
    // Starts empty, so merging changes only the one property a case sets and leaves the rest of
    // the formatting alone.
    QTextCharFormat f;
    switch (command) {
    case HtmlCommand::Bold:
        // Toggles from the state at the caret, as CommandChecked reads the current format; in a
        // mixed selection the caret's format decides.
        f.setFontWeight(CommandChecked(command) ? QFont::Normal : QFont::Bold);
        mergeCurrentCharFormat(f);
        break;
    case HtmlCommand::Italic:
        f.setFontItalic(!CommandChecked(command));
        mergeCurrentCharFormat(f);
        break;
    case HtmlCommand::Underline:
        f.setFontUnderline(!CommandChecked(command));
        mergeCurrentCharFormat(f);
        break;
    case HtmlCommand::AlignLeft: SetJustification(1); break;
    case HtmlCommand::AlignCenter: SetJustification(2); break;
    case HtmlCommand::AlignRight: SetJustification(3); break;
    case HtmlCommand::Bullets: ToggleList(textCursor(), false); break;
    case HtmlCommand::Numbering: ToggleList(textCursor(), true); break;
    case HtmlCommand::Indent: ChangeIndent(textCursor(), 1); break;
    case HtmlCommand::Outdent: ChangeIndent(textCursor(), -1); break;
    case HtmlCommand::HorizontalLine: InsertHtml("<hr>"); break;
    case HtmlCommand::Hyperlink: ShowHyperlinkDialog(); break;
    case HtmlCommand::Font: ShowFontDialog(); break;
    case HtmlCommand::Cut: cut(); break;
    case HtmlCommand::Copy: copy(); break;
    case HtmlCommand::Paste: paste(); break;
    case HtmlCommand::Undo: undo(); break;
    case HtmlCommand::Redo: redo(); break;
    case HtmlCommand::SelectAll: selectAll(); break;
    }
    // Emitted after every command, including dialogs the user cancelled.
    emit DisplayChanged();
}

int HtmlEditor::Justification() const
{
    Qt::Alignment a = alignment();
    if (a & Qt::AlignHCenter) return 2;
    if (a & Qt::AlignRight) return 3;
    return 1;
}

void HtmlEditor::SetJustification(int justification)
{
    setAlignment(justification == 2 ? Qt::AlignHCenter : justification == 3 ? Qt::AlignRight : Qt::AlignLeft);
}

QString HtmlEditor::FontName() const
{
    // The first family is the one shown; with none named in the format, the document's default
    // font applies.
    const QStringList families = currentCharFormat().fontFamilies().toStringList();
    return families.isEmpty() ? document()->defaultFont().family() : families.first();
}

void HtmlEditor::SetFontName(const QString &name)
{
    QTextCharFormat f;
    f.setFontFamilies(QStringList{name});
    mergeCurrentCharFormat(f);
}

int HtmlEditor::HtmlFontSize() const
{
    int size = FormatHtmlSize(currentCharFormat());
    return size == 0 ? 3 : size;
}

void HtmlEditor::SetHtmlFontSize(int size)
{
    // Without a selection the size goes to the format for text typed next, and any point size
    // there is cleared, since FormatHtmlSize lets points win over the adjustment. With a selection
    // only the adjustment is merged. Size 5 stores adjustment 2, and size 9 is clamped to 7,
    // giving adjustment 4.
    QTextCursor c = textCursor();
    if (!c.hasSelection()) {
        QTextCharFormat f = currentCharFormat();
        f.clearProperty(QTextFormat::FontPointSize);
        f.setProperty(QTextFormat::FontSizeAdjustment, qBound(1, size, 7) - 3);
        setCurrentCharFormat(f);
        return;
    }
    QTextCharFormat f;
    f.setProperty(QTextFormat::FontSizeAdjustment, qBound(1, size, 7) - 3);
    c.mergeCharFormat(f);
}

QColor HtmlEditor::TextColor() const
{
    return currentCharFormat().foreground().color();
}

void HtmlEditor::SetTextColor(const QColor &color)
{
    QTextCharFormat f;
    f.setForeground(color);
    mergeCurrentCharFormat(f);
}

void HtmlEditor::SetBackgroundColor(const QColor &color)
{
    // Both background setters mark the document modified even though the value lives outside it,
    // so a changed background counts as an unsaved change.
    m_backgroundColor = color;
    ShowBackground();
    document()->setModified(true);
}

void HtmlEditor::SetBackgroundPicture(const QString &fileName)
{
    m_backgroundPicture = fileName;
    ShowBackground();
    document()->setModified(true);
}

void HtmlEditor::ReadBodyAttributes(const QString &html)
{
    // Only the first <body> tag is read; missing attributes leave an invalid colour and an empty
    // picture, which DocumentHtml then leaves out.
    static const QRegularExpression body("<body\\b([^>]*)>", QRegularExpression::CaseInsensitiveOption);
    const QString attributes = body.match(html).captured(1);
    const QString color = AttributeValue(attributes, "bgcolor");
    // A value QColor cannot parse gives an invalid colour, treated the same as no colour.
    m_backgroundColor = color.isEmpty() ? QColor() : QColor(color);
    m_backgroundPicture = AttributeValue(attributes, "background");
}

// The page background is painted by the viewport, not stored in the document, so undo and the
// clean HTML writer never see it twice.
void HtmlEditor::ShowBackground()
{
    QTextFrameFormat root = document()->rootFrame()->frameFormat();
    // A background setHtml put on the root frame is removed, so only the palette paints it.
    if (root.hasProperty(QTextFormat::BackgroundBrush)) {
        root.clearBackground();
        document()->rootFrame()->setFrameFormat(root);
    }
    // The picture is loaded from its file on every call; a missing or unreadable file gives a null
    // image and the colour is used instead.
    const QImage picture = m_backgroundPicture.isEmpty() ? QImage() : QImage(m_backgroundPicture);
    const bool paint = !picture.isNull() || m_backgroundColor.isValid();
    if (!paint && !m_paintsBackground)
        return;  // leave a palette the owner may have set alone
    QPalette p = palette();
    if (!picture.isNull())
        p.setBrush(QPalette::Base, QBrush(picture));
    else if (m_backgroundColor.isValid())
        p.setBrush(QPalette::Base, m_backgroundColor);
    else
        p.setBrush(QPalette::Base, QApplication::palette(this).brush(QPalette::Base));
    setPalette(p);
    m_paintsBackground = paint;
}

QString HtmlEditor::LinkAtSelection() const
{
    QTextCursor c = textCursor();
    if (c.hasSelection()) {
        // The format after the selection's first character, not the one before it.
        QTextCursor first(document());
        first.setPosition(c.selectionStart() + 1);
        QTextCharFormat f = first.charFormat();
        return f.isAnchor() ? f.anchorHref() : QString();
    }
    QTextCharFormat f = c.charFormat();
    return f.isAnchor() ? f.anchorHref() : QString();
}

void HtmlEditor::SetLink(const QString &href)
{
    QTextCursor c = textCursor();
    QTextCharFormat f;
    f.setAnchor(!href.isEmpty());
    f.setAnchorHref(href);
    // With no selection, a new link inserts its own address as the linked text; removing a link
    // (empty href) with no selection acts on the word under the caret.
    if (!c.hasSelection() && !href.isEmpty()) {
        c.insertText(href, f);
        return;
    }
    if (!c.hasSelection()) c.select(QTextCursor::WordUnderCursor);
    c.mergeCharFormat(f);
}

void HtmlEditor::ShowHyperlinkDialog()
{
    QString current = LinkAtSelection();
    bool ok = false;
    QString href = QInputDialog::getText(this, tr("Hyperlink"), tr("&URL:"), QLineEdit::Normal,
                                         current.isEmpty() ? QStringLiteral("http://") : current, &ok);
    // Leaving only the prefix, or an empty entry, removes the link; cancelling changes nothing.
    if (ok) SetLink(href.trimmed() == QLatin1String("http://") ? QString() : href.trimmed());
}

void HtmlEditor::ShowFontDialog()
{
    bool ok = false;
    QFont font = QFontDialog::getFont(&ok, currentCharFormat().font(), this);
    if (!ok) return;
    QTextCharFormat f;
    // Only family, weight, italic and underline are taken from the dialog; the chosen point size
    // is not applied.
    f.setFontFamilies(QStringList{font.family()});
    f.setFontWeight(font.weight());
    f.setFontItalic(font.italic());
    f.setFontUnderline(font.underline());
    mergeCurrentCharFormat(f);
}

void HtmlEditor::ShowFindDialog()
{
    bool ok = false;
    QString text = QInputDialog::getText(this, tr("Find"), tr("Find &what:"), QLineEdit::Normal, {}, &ok);
    if (ok && !text.isEmpty() && !FindNext(text))
        QMessageBox::information(this, tr("Find"), tr("\"%1\" was not found.").arg(text));
}

bool HtmlEditor::FindNext(const QString &text)
{
    // Searches forward from the caret, past its current selection, then wraps to the start once,
    // so repeated FindNext calls step through the matches in turn.
    QTextCursor found = document()->find(text, textCursor());
    if (found.isNull()) found = document()->find(text, 0);
    if (found.isNull()) return false;
    setTextCursor(found);
    return true;
}

void HtmlEditor::PrintDocument(QPrinter *printer) const
{
    document()->print(printer);
}

void HtmlEditor::keyPressEvent(QKeyEvent *event)
{
    // A document keeps Tab for itself; Ctrl+Tab and Ctrl+Shift+Tab still leave it, as in other
    // editors, rather than reaching the tab pages around it.
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (tab && (event->modifiers() & Qt::ControlModifier)) {
        const bool back = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        // QTextEdit's own override keeps the focus in an editable document.
        QAbstractScrollArea::focusNextPrevChild(!back);
        event->accept();
        return;
    }
    bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // In this mode plain Enter inserts a line separator, which Escape writes as <br>.
    if (enter && m_brOnEnter) {
        // Swapped: Enter breaks the line, Shift+Enter starts a paragraph.
        if (event->modifiers() & Qt::ShiftModifier) textCursor().insertBlock();
        else textCursor().insertText(QString(QChar::LineSeparator));
        return;
    }
    // Every other key, including plain Tab, gets the standard editing behaviour.
    QTextEdit::keyPressEvent(event);
}
