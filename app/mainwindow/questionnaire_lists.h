#pragma once
// The two owner-drawn questionnaire lists of the main window: one item per entry with an icon,
// the title, a date line and right-aligned text links ("Edit | Delete" for drafts, "View Answers
// | Resend | Delete" for sent ones, plus the questionnaire's address). Each entry's context menu
// offers the same commands, for the keyboard.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QListWidget>

class QMenu;

#include "engine/questionnaires/local_survey.h"
#include "engine/settings/main_settings.h"

// The text links of an item. They travel as ints (linkReleased); a fixed type keeps a cast back
// well defined.
enum TListLink : int {
    llNone,
    llEdit,
    llDelete,
    llViewAnswers,
    llResend,
    llUrl,
};

// Fixed height of every item.
constexpr int kSurveyItemHeight = 60;

class TSurveyListBox : public QListWidget {
    Q_OBJECT

public:
    enum Kind { Drafts, Sent };

    TSurveyListBox(Kind kind, QWidget *parent = nullptr);

    Kind ListKind() const { return m_kind; }
    // Shows one item per entry, in this order, with nothing selected or current; the scroll
    // position stays. The list keeps the entries it shows alive until the next call, so
    // painting never reaches an entry the model has dropped.
    void SetEntries(const std::vector<std::shared_ptr<TLocalLumSurvey>> &entries);
    TLocalLumSurvey *Entry(int row) const;
    // The entry of the selected item; null when nothing is selected.
    TLocalLumSurvey *SelectedEntry() const;
    // Selects the item showing `entry`; false when it is not listed.
    bool SelectEntry(const TLocalLumSurvey *entry);
    // With the manual transport a sent item offers no "Resend" link.
    void SetMailTransport(TMailTransport transport);
    TMailTransport MailTransport() const { return m_mailTransport; }

    // Positions of the links for the current width and fonts, relative to an item's top-left.
    // Every item shares them; the address link is per entry (TLocalLumSurvey::UrlRect).
    void ComputeLinkRects();
    TLinkRect EditRect, DeleteRect, ViewAnswersRect, ResendRect;
    // The link under a point in the list's viewport; llNone when the point hits no link.
    TListLink LinkAt(const QPoint &pos) const;
    // The links the entry in `row` draws, in their order on screen (the address when it has one).
    std::vector<TListLink> LinksOf(int row) const;
    // Where `link` of `entry` is drawn, in the item's coordinates; null for no link.
    const TLinkRect *RectOf(TListLink link, const TLocalLumSurvey &entry) const;
    // The menu shown below an entry's own commands, and alone where no entry was hit (not owned).
    void SetSortMenu(QMenu *menu) { m_sortMenu = menu; }
    // What a screen reader says for the entry in `row`: what the item shows, in words.
    QString SpokenText(int row) const;
    // Where the last mouse release happened.
    QPoint LastMousePoint() const { return m_lastMousePoint; }

signals:
    // A mouse button was released over a link of an item, or a key did what a link does:
    // Enter the first link of the current item, Delete its Delete link; or the entry's context
    // menu ran one of its links.
    void linkReleased(int link);

protected:
    void changeEvent(QEvent *event) override;
    // The entry's commands: the right button, the Menu key (which the window system sends as a
    // keyboard context-menu event) and Shift+F10.
    void contextMenuEvent(QContextMenuEvent *event) override;
    // Taking the focus by key with no entry current, the list makes its first entry current, so
    // that a screen reader names the entry that Return or the Menu key would act on.
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TSurveyItemDelegate;
    // Sets the address link of every shown sent entry.
    void PlaceUrlRects();
    // Tells a screen reader of the current entry (the first made current when none is) while the
    // list has the focus.
    void TellCurrentEntry();

    Kind m_kind;
    TMailTransport m_mailTransport = mtMapi;
    QPoint m_lastMousePoint;
    std::vector<std::shared_ptr<TLocalLumSurvey>> m_shown;
    // What each item was given, row by row: what a refill compares with.
    struct TShownText {
        std::string title;
        TDateTime date = 0;
        int replies = 0;
        bool operator==(const TShownText &) const = default;
    };
    std::vector<TShownText> m_texts;
    QMenu *m_sortMenu = nullptr;
    // Width of each address shown in the address font, kept from one refill to the next.
    std::unordered_map<std::string, int> m_urlWidths;
};

// Whether a point (relative to the item's top-left) lies in a link rectangle; the right and
// bottom edges are outside.
bool LinkRectContains(const TLinkRect &rect, int x, int y);
