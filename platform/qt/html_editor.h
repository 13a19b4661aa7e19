#pragma once
// HtmlEditor: a rich-text editor for e-mail and question texts. Unlike a browser-based editor it
// works synchronously: what is set is there at once, and what is read is clean HTML (plain tags
// such as <b>, <font>, <a>, <ul>, no style sheets), fit for mail bodies and questionnaire pages.

#include <QColor>
#include <QTextEdit>

#include <string>

class QPrinter;

// Commands whose availability and state the editing windows show in their toolbars.
enum class HtmlCommand {
    Bold,
    Italic,
    Underline,
    AlignLeft,
    AlignCenter,
    AlignRight,
    Bullets,
    Numbering,
    Indent,
    Outdent,
    HorizontalLine,
    Hyperlink,
    Font,
    Cut,
    Copy,
    Paste,
    Undo,
    Redo,
    SelectAll
};

class HtmlEditor : public QTextEdit {
    Q_OBJECT
public:
    explicit HtmlEditor(QWidget *parent = nullptr);

    // The whole document as clean HTML ("<html><body>...</body></html>").
    std::u16string DocumentHtml() const;
    // Replaces the document; clears undo history and the changed flag.
    void SetDocumentHtml(const std::u16string &html);
    // Just the body's content, for texts stored inside other documents (question texts).
    QString BodyHtml() const;

    bool Modified() const;
    void SetModified(bool modified);

    // Enter inserts a line break (<br>) instead of a new paragraph; Shift+Enter the other.
    void SetBrOnEnter(bool on) { m_brOnEnter = on; }
    bool BrOnEnter() const { return m_brOnEnter; }

    // Holds repainting while several changes are made (nested calls count).
    void SuspendRedraw();
    void ResumeRedraw();

    // Caret position as a character offset into the document.
    int CaretOffset() const;
    void SetCaretOffset(int offset);

    // Inserts an HTML fragment in place of the selection.
    void InsertHtml(const QString &html);
    void InsertPicture(const QString &address);

    bool CommandEnabled(HtmlCommand command) const;
    // Bold, Italic, Underline, the alignments, Bullets, Numbering and Hyperlink have a state.
    bool CommandChecked(HtmlCommand command) const;
    // Runs a command; Hyperlink and Font open their dialogs.
    void Execute(HtmlCommand command);

    // 1 left, 2 center, 3 right (the paragraph at the caret).
    int Justification() const;
    void SetJustification(int justification);

    QString FontName() const;
    void SetFontName(const QString &name);
    // HTML font size 1..7 at the caret (3 when the text has the default size).
    int HtmlFontSize() const;
    void SetHtmlFontSize(int size);
    QColor TextColor() const;
    void SetTextColor(const QColor &color);

    // The page's background (<body bgcolor> and <body background>); kept with the document and
    // written back by DocumentHtml. An invalid colour / empty file name means none.
    QColor BackgroundColor() const { return m_backgroundColor; }
    void SetBackgroundColor(const QColor &color);
    QString BackgroundPicture() const { return m_backgroundPicture; }
    void SetBackgroundPicture(const QString &fileName);

    // The address of the link at the selection, empty outside links.
    QString LinkAtSelection() const;
    // Makes the selection a link to `href` (an empty address removes the link).
    void SetLink(const QString &href);

    // Asks for a link address (the caption and current address prefilled) and applies it.
    void ShowHyperlinkDialog();
    void ShowFontDialog();
    // Asks for a text and selects its next occurrence, wrapping at the end.
    void ShowFindDialog();
    // Selects the next occurrence of `text` after the caret (wrapping); false when absent.
    bool FindNext(const QString &text);

    void PrintDocument(QPrinter *printer) const;

signals:
    // Selection, caret or formatting changed: time to refresh toolbar states.
    void DisplayChanged();

protected:
    // Enter as set by SetBrOnEnter; Ctrl+Tab and Ctrl+Shift+Tab move the focus on and back.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void ReadBodyAttributes(const QString &html);
    void ShowBackground();

    bool m_brOnEnter = false;
    int m_redrawHolds = 0;
    QColor m_backgroundColor;
    QString m_backgroundPicture;
    bool m_paintsBackground = false;  // the viewport shows the page background
};

// Adapts an HtmlEditor to a document interface with DocumentHtml / SetDocumentHtml / SetModified
// (such as the one the editor file routines take), without the platform layer depending on it.
template <typename Interface>
class HtmlEditorDocument : public Interface {
public:
    explicit HtmlEditorDocument(HtmlEditor &editor) : m_editor(editor) {}
    std::u16string DocumentHtml() const override { return m_editor.DocumentHtml(); }
    void SetDocumentHtml(const std::u16string &html) override { m_editor.SetDocumentHtml(html); }
    void SetModified(bool modified) override { m_editor.SetModified(modified); }

private:
    HtmlEditor &m_editor;
};
