#include "app/mainwindow/questionnaire_lists.h"

#include "app/dialogs/dialog_helpers.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDateTime>
#include <QLinearGradient>
#include <QLocale>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPen>
#include <QStyle>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTimer>

#include "engine/mail/mail_transport.h"
#include "engine/settings/main_settings.h"
#include "foundation/date_stamps.h"
#include "platform/qt/qt_strings.h"

namespace {

constexpr int kIconSize = 32;
const QColor kHotLight(0x00, 0x66, 0xCC);
const QColor kSeparator(0x80, 0x00, 0x00);  // maroon
const QColor kAddress(0x80, 0x80, 0x80);

QFont LinkFont(const QFont &base, int pointSize, bool bold = false, bool underline = false)
{
    QFont font(base);
    font.setPointSize(pointSize);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

// Height of "W" in a font: the line height the item layout steps by.
int LineHeight(const QFont &font)
{
    return QFontMetrics(font).height();
}

int TextWidth(const QFont &font, const QString &text)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

// The three list icons: a draft, a sent questionnaire with its file, one known only remotely.
const QPixmap &ListIcon(int index)
{
    static QPixmap icons[3];
    if (icons[index].isNull()) {
        QPixmap pm(kIconSize, kIconSize);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
        p.setBrush(index == 2 ? QColor(0xF4, 0xF4, 0xF4) : Qt::white);
        p.drawRect(6, 2, 20, 27);
        p.setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 1));
        for (int y = 9; y < 26; y += 4)
            p.drawLine(10, y, 22, y);
        if (index == 0) {
            p.setPen(QPen(QColor(0xE0, 0x9A, 0x20), 3));
            p.drawLine(14, 26, 28, 12);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(index == 1 ? QColor(0x2E, 0x9E, 0x3E) : QColor(0x3A, 0x76, 0xD0));
            p.drawEllipse(16, 16, 14, 14);
        }
        icons[index] = pm;
    }
    return icons[index];
}

QString FormatListDate(TDateTime value)
{
    const DateTimeParts parts = DecodeDateTime(value);
    const QDateTime dt(QDate(parts.year, parts.month, parts.day),
                       QTime(parts.hour, parts.minute, parts.second));
    QLocale locale;
    return locale.toString(dt.date(), QLocale::ShortFormat) + " " + dt.time().toString("HH:mm:ss");
}

QString SafeDate(TDateTime value)
{
    try {
        return FormatListDate(value);
    } catch (const std::exception &) {
        return QString();
    }
}

// Hit rectangle of a text drawn at (x, y) in `font`.
TLinkRect TextRect(const QFont &font, const QString &text, int x, int y)
{
    return {x, y, x + TextWidth(font, text), y + LineHeight(font)};
}

// Where a sent item's address line lies: below the title and the date line, in the small font.
TLinkRect UrlRectFor(const QFont &base, const TLocalLumSurvey &entry)
{
    const int h = LineHeight(LinkFont(base, 9, true));
    const QFont small = LinkFont(base, 7);
    const QString url = QStringFromUtf8(entry.SurveyUrl);
    return TextRect(small, url, kIconSize + 12, h + LineHeight(small) + 16);
}

// The words a link says, and where the access key of its entry in the context menu lies in them.
struct TLinkWords {
    QString text;
    int accessKey = 0;
};

TLinkWords WordsOf(TListLink link)
{
    switch (link) {
    case llEdit: return {"Edit", 0};
    case llDelete: return {"Delete", 0};
    case llViewAnswers: return {"View Answers", 5};
    case llResend: return {"Resend", 0};
    case llUrl: return {"Open Address", 0};  // the item shows the address itself
    case llNone: break;
    }
    return {};
}

// The words a link says, with an access key, for the entry's context menu.
QString LinkCaption(TListLink link)
{
    TLinkWords words = WordsOf(link);
    if (!words.text.isEmpty())
        words.text.insert(words.accessKey, '&');
    return words.text;
}

// The text links of an item of `kind`, in their order in the row: those offered with the mail
// `transport`, or, with `evenUnoffered`, every one the row keeps room for.
std::vector<TListLink> RowLinks(TSurveyListBox::Kind kind, int transport, bool evenUnoffered = false)
{
    switch (kind) {
    case TSurveyListBox::Drafts: return {llEdit, llDelete};
    case TSurveyListBox::Sent: break;
    }
    // Without a transport that mails, nothing can be resent.
    if (evenUnoffered || !SendsNoMail(transport))
        return {llViewAnswers, llResend, llDelete};
    return {llViewAnswers, llDelete};
}

// The links of a row stand apart as "Edit | Delete" does in the separator font: the bar one space
// after a link, the next link one space after the bar.
const QString kLinkBar = "|";

QString RowText(const std::vector<TListLink> &links)
{
    QStringList words;
    for (TListLink link : links)
        words.push_back(WordsOf(link).text);
    return words.join(" " + kLinkBar + " ");
}

// Where the bar after a link drawn at `left` goes.
int BarLeft(const QFont &separator, int left, TListLink link)
{
    return left + TextWidth(separator, WordsOf(link).text + " ");
}

// Where the link after one drawn at `left` goes.
int NextLinkLeft(const QFont &separator, int left, TListLink link)
{
    return BarLeft(separator, left, link) + TextWidth(separator, kLinkBar + " ");
}

// Where a link that every item of `list` draws in the same place lies; null for the address.
template <class List>
auto SharedLinkRect(List &list, TListLink link) -> decltype(&list.EditRect)
{
    switch (link) {
    case llEdit: return &list.EditRect;
    case llDelete: return &list.DeleteRect;
    case llViewAnswers: return &list.ViewAnswersRect;
    case llResend: return &list.ResendRect;
    case llUrl:
    case llNone: break;
    }
    return nullptr;
}

// What an entry shows, in the words a screen reader says for it.
QString SpokenTextOf(TSurveyListBox::Kind kind, const TLocalLumSurvey &entry)
{
    const QString title = QStringFromUtf8(entry.Title);
    switch (kind) {
    case TSurveyListBox::Drafts: return title + ", Last saved: " + SafeDate(entry.DateSaved);
    case TSurveyListBox::Sent:
        return title + ", Date Sent: " + SafeDate(entry.DateSent) + ", Replies: " + QString::number(entry.Replies);
    }
    return title;
}

}  // namespace

bool LinkRectContains(const TLinkRect &rect, int x, int y)
{
    return x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom;
}

// Paints one entry of a list: gradient, icon, title, date line, links.
class TSurveyItemDelegate : public QStyledItemDelegate {
public:
    explicit TSurveyItemDelegate(TSurveyListBox *list) : QStyledItemDelegate(list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {100, kSurveyItemHeight};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        TLocalLumSurvey *entry = m_list->Entry(index.row());
        if (!entry)
            return;
        const QRect r = option.rect;
        p->save();
        QLinearGradient gradient(r.topLeft(), r.bottomLeft());
        gradient.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
        gradient.setColorAt(1, QColor(0xE8, 0xE8, 0xE8));
        p->fillRect(r, gradient);
        if (m_list->ListKind() == TSurveyListBox::Drafts)
            PaintDraft(*p, r, *entry);
        else
            PaintSent(*p, r, *entry);
        PaintKeyboardFocus(*p, r, option);
        p->restore();
    }

private:
    // While the list has the keyboard, its current item is framed (and tinted when selected),
    // so someone without a mouse sees which questionnaire Enter and Delete act on.
    void PaintKeyboardFocus(QPainter &p, const QRect &r, const QStyleOptionViewItem &option) const
    {
        if (!m_list->hasFocus() || !(option.state & QStyle::State_HasFocus))
            return;
        QColor highlight = m_list->palette().color(QPalette::Highlight);
        if (option.state & QStyle::State_Selected) {
            QColor tint = highlight;
            tint.setAlpha(40);
            p.fillRect(r, tint);
        }
        p.setPen(QPen(highlight, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(1, 1, -1, -1));
    }

    void DrawLink(QPainter &p, const QRect &r, const QFont &font, const TLinkRect &rect,
                  const QString &text) const
    {
        p.setFont(font);
        p.setPen(kHotLight);
        p.drawText(QRect(r.left() + rect.Left, r.top() + rect.Top, rect.Right - rect.Left + 1,
                         rect.Bottom - rect.Top),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    }

    void DrawSeparator(QPainter &p, const QRect &r, const QFont &font, int x, int y) const
    {
        p.setFont(font);
        p.setPen(kSeparator);
        p.drawText(QPoint(r.left() + x, r.top() + y + QFontMetrics(font).ascent()), kLinkBar);
    }

    // The row of text links, each followed by a bar but the last.
    void DrawLinks(QPainter &p, const QRect &r) const
    {
        const QFont link = LinkFont(m_list->font(), 8, false, true);
        const QFont sep = LinkFont(m_list->font(), 8);
        const std::vector<TListLink> links = RowLinks(m_list->ListKind(), m_list->MailTransport());
        for (size_t i = 0; i < links.size(); ++i) {
            const TLinkRect &rect = *SharedLinkRect(*m_list, links[i]);
            DrawLink(p, r, link, rect, WordsOf(links[i]).text);
            if (i + 1 < links.size())
                DrawSeparator(p, r, sep, BarLeft(sep, rect.Left, links[i]), rect.Top);
        }
    }

    void DrawTitle(QPainter &p, const QRect &r, const TLocalLumSurvey &entry, int x, int y) const
    {
        const QFont title = LinkFont(m_list->font(), 9, true);
        p.setFont(title);
        p.setPen(m_list->palette().color(QPalette::WindowText));
        const QString text = QStringFromUtf8(entry.Title);
        // Clipped to its box, a title too wide for the list would also lose the part of its first
        // letter that reaches left of where the text starts ("j", "J"); the list's own edge still
        // cuts it on the right.
        p.drawText(QRect(r.left() + x, r.top() + y, r.width() - x, LineHeight(title)),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    }

    void PaintDraft(QPainter &p, const QRect &r, TLocalLumSurvey &entry) const
    {
        p.drawPixmap(r.left() + 6, r.top() + 10, ListIcon(0));
        const int x = kIconSize + 12;
        DrawTitle(p, r, entry, x, 14);
        const int h = LineHeight(LinkFont(m_list->font(), 9, true));
        const QFont plain = LinkFont(m_list->font(), 9);
        p.setFont(plain);
        p.setPen(m_list->palette().color(QPalette::WindowText));
        p.drawText(QPoint(r.left() + x, r.top() + h + 14 + QFontMetrics(plain).ascent()),
                   "Last saved: " + SafeDate(entry.DateSaved));
        DrawLinks(p, r);
    }

    void PaintSent(QPainter &p, const QRect &r, TLocalLumSurvey &entry) const
    {
        p.drawPixmap(r.left() + 6, r.top() + 10, ListIcon(entry.FileName.empty() ? 2 : 1));
        const int x = kIconSize + 12;
        DrawTitle(p, r, entry, x, 10);
        const int h = LineHeight(LinkFont(m_list->font(), 9, true));
        const QFont plain = LinkFont(m_list->font(), 9);
        p.setFont(plain);
        p.setPen(m_list->palette().color(QPalette::WindowText));
        p.drawText(QPoint(r.left() + x, r.top() + h + 10 + QFontMetrics(plain).ascent()),
                   "Date Sent: " + SafeDate(entry.DateSent) + "   Replies: " + QString::number(entry.Replies));

        const QFont small = LinkFont(m_list->font(), 7);
        const QString url = QStringFromUtf8(entry.SurveyUrl);
        entry.UrlRect = UrlRectFor(m_list->font(), entry);
        p.setFont(small);
        p.setPen(kAddress);
        p.drawText(QPoint(r.left() + x, r.top() + entry.UrlRect.Top + QFontMetrics(small).ascent()), url);
        DrawLinks(p, r);
    }

    TSurveyListBox *m_list;
};

TSurveyListBox::TSurveyListBox(Kind kind, QWidget *parent) : QListWidget(parent), m_kind(kind)
{
    setObjectName(kind == Drafts ? "lbDrafts" : "lbSent");
    setAccessibleName(kind == Drafts ? "Drafts" : "Sent");
    setItemDelegate(new TSurveyItemDelegate(this));
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setMinimumSize(100, 40);
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    ComputeLinkRects();
}

void TSurveyListBox::SetEntries(const std::vector<std::shared_ptr<TLocalLumSurvey>> &entries)
{
    setUpdatesEnabled(false);
    // Nothing stays selected or current, as in a list filled afresh.
    selectionModel()->clear();
    const int rows = static_cast<int>(entries.size());
    // Items the list was given from elsewhere (clear()) are not known by their text: start over.
    if (count() != static_cast<int>(m_texts.size())) {
        clear();
        m_texts.clear();
    }
    // The items stay; only a text that changed is set again, and only the difference in number
    // is added or removed. Making and freeing every item is most of what a refill would cost.
    if (count() > rows) {
        model()->removeRows(rows, count() - rows);
        m_texts.resize(static_cast<size_t>(rows));
    }
    const auto shownOf = [this](const TLocalLumSurvey &entry) {
        return m_kind == Drafts ? TShownText{entry.Title, entry.DateSaved, 0}
                                : TShownText{entry.Title, entry.DateSent, entry.Replies};
    };
    const int kept = count();
    for (int i = 0; i < kept; ++i) {
        const TLocalLumSurvey &entry = *entries[static_cast<size_t>(i)];
        TShownText shown = shownOf(entry);
        TShownText &was = m_texts[static_cast<size_t>(i)];
        if (was.title != shown.title)
            item(i)->setText(QStringFromUtf8(shown.title));
        if (!(was == shown))
            item(i)->setData(Qt::AccessibleTextRole, SpokenTextOf(m_kind, entry));
        was = std::move(shown);
    }
    if (rows > kept) {
        QStringList titles;
        titles.reserve(rows - kept);
        for (int i = kept; i < rows; ++i) {
            const TLocalLumSurvey &entry = *entries[static_cast<size_t>(i)];
            titles.push_back(QStringFromUtf8(entry.Title));
            m_texts.push_back(shownOf(entry));
        }
        // All in one insertion: added one at a time, the view would take note of each.
        addItems(titles);
        for (int i = kept; i < rows; ++i)
            item(i)->setData(Qt::AccessibleTextRole, SpokenTextOf(m_kind, *entries[static_cast<size_t>(i)]));
    }
    // The old entries go only after their items, which may still be painted until now.
    m_shown = entries;
    if (m_kind == Sent)
        PlaceUrlRects();
    setUpdatesEnabled(true);
}

void TSurveyListBox::PlaceUrlRects()
{
    const QFont base = font();
    const TLinkRect origin = UrlRectFor(base, TLocalLumSurvey{});
    const QFontMetrics small(LinkFont(base, 7));
    // Measuring a text is the dearest part of a refill, and the addresses rarely change: they
    // are measured once. Addresses no longer shown are let go once they outnumber those shown.
    if (m_urlWidths.size() > 4 * m_shown.size() + 4096)
        m_urlWidths.clear();
    for (const std::shared_ptr<TLocalLumSurvey> &entry : m_shown) {
        auto known = m_urlWidths.find(entry->SurveyUrl);
        if (known == m_urlWidths.end())
            known = m_urlWidths.emplace(entry->SurveyUrl, small.horizontalAdvance(QStringFromUtf8(entry->SurveyUrl))).first;
        entry->UrlRect = origin;
        entry->UrlRect.Right = origin.Left + known->second;
    }
}

TLocalLumSurvey *TSurveyListBox::Entry(int row) const
{
    // The items stand for m_shown in its order: only SetEntries and clear() change them.
    if (row < 0 || row >= count() || row >= static_cast<int>(m_shown.size()))
        return nullptr;
    return m_shown[static_cast<size_t>(row)].get();
}

TLocalLumSurvey *TSurveyListBox::SelectedEntry() const
{
    const QList<QListWidgetItem *> selected = selectedItems();
    if (selected.isEmpty())
        return nullptr;
    return Entry(row(selected.front()));
}

bool TSurveyListBox::SelectEntry(const TLocalLumSurvey *entry)
{
    for (int i = 0; i < count(); ++i) {
        if (Entry(i) == entry) {
            setCurrentRow(i);
            return true;
        }
    }
    return false;
}

void TSurveyListBox::SetMailTransport(TMailTransport transport)
{
    m_mailTransport = transport;
    ComputeLinkRects();
    viewport()->update();
}

void TSurveyListBox::ComputeLinkRects()
{
    const QFont title = LinkFont(font(), 9, true);
    const QFont link = LinkFont(font(), 8, false, true);
    const QFont sep = LinkFont(font(), 8);
    // Below the title, which drafts draw a little lower.
    int y = LineHeight(title);
    switch (m_kind) {
    case Drafts:
        y += 14;
        break;
    case Sent:
        y += 10;
        break;
    }
    EditRect = DeleteRect = ViewAnswersRect = ResendRect = TLinkRect{};
    // The links start where all of them would, whether or not each is offered.
    int l = viewport()->width() - 6 - TextWidth(sep, RowText(RowLinks(m_kind, m_mailTransport, true)));
    for (TListLink shown : RowLinks(m_kind, m_mailTransport)) {
        *SharedLinkRect(*this, shown) = TextRect(link, WordsOf(shown).text, l, y);
        l = NextLinkLeft(sep, l, shown);
    }
}

TListLink TSurveyListBox::LinkAt(const QPoint &pos) const
{
    const QListWidgetItem *it = itemAt(pos);
    if (!it)
        return llNone;
    const QRect r = visualItemRect(it);
    const int x = pos.x() - r.left();
    const int y = pos.y() - r.top();
    const TLocalLumSurvey *entry = Entry(row(it));
    for (TListLink link : LinksOf(row(it))) {
        if (const TLinkRect *rect = RectOf(link, *entry); rect && LinkRectContains(*rect, x, y))
            return link;
    }
    return llNone;
}

const TLinkRect *TSurveyListBox::RectOf(TListLink link, const TLocalLumSurvey &entry) const
{
    return link == llUrl ? &entry.UrlRect : SharedLinkRect(*this, link);
}

std::vector<TListLink> TSurveyListBox::LinksOf(int row) const
{
    const TLocalLumSurvey *entry = Entry(row);
    if (!entry)
        return {};
    std::vector<TListLink> links = RowLinks(m_kind, m_mailTransport);
    switch (m_kind) {
    case Drafts:
        break;
    case Sent:
        // The address, drawn on a line of its own, comes before the row's last link.
        if (!entry->SurveyUrl.empty())
            links.insert(links.end() - 1, llUrl);
        break;
    }
    return links;
}

QString TSurveyListBox::SpokenText(int row) const
{
    const TLocalLumSurvey *entry = Entry(row);
    return entry ? SpokenTextOf(m_kind, *entry) : QString();
}

void TSurveyListBox::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    const bool byKey = event->reason() == QContextMenuEvent::Keyboard;
    // A mouse event comes through the viewport, in its coordinates.
    QListWidgetItem *it = byKey ? currentItem() : itemAt(event->pos());
    QPoint where = event->globalPos();
    if (!it) {
        if (m_sortMenu)
            m_sortMenu->popup(where);
        return;
    }
    // The commands act on the selected entry: the one the menu is for.
    setCurrentItem(it);
    if (byKey)
        where = viewport()->mapToGlobal(visualItemRect(it).center());
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName("popEntry");
    menu->setTitle(m_kind == Drafts ? "Draft" : "Sent Questionnaire");
    for (TListLink link : LinksOf(row(it))) {
        QAction *action = menu->addAction(LinkCaption(link));
        connect(action, &QAction::triggered, this, [this, link] { emit linkReleased(link); });
    }
    if (m_sortMenu) {
        menu->addSeparator();
        QMenu *sort = menu->addMenu("&Sort");
        sort->addActions(m_sortMenu->actions());
    }
    NameMenusByTitle(menu);
    menu->popup(where);
}

void TSurveyListBox::mouseMoveEvent(QMouseEvent *event)
{
    QListWidget::mouseMoveEvent(event);
    const bool overLink = LinkAt(event->position().toPoint()) != llNone;
    viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TSurveyListBox::mouseReleaseEvent(QMouseEvent *event)
{
    QListWidget::mouseReleaseEvent(event);
    m_lastMousePoint = event->position().toPoint();
    QListWidgetItem *it = itemAt(m_lastMousePoint);
    if (!it)
        return;
    const TListLink link = LinkAt(m_lastMousePoint);
    if (link == llNone)
        return;
    // The commands act on the selected entry; make sure it is the one whose link was hit.
    setCurrentItem(it);
    emit linkReleased(link);
}

void TSurveyListBox::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier) {
        // The other desktops' key for a context menu, which the window system leaves as a key.
        QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos(), modifiers);
        contextMenuEvent(&menuEvent);
        event->accept();
        return;
    }
    QListWidgetItem *it = currentItem();
    if (it && modifiers == Qt::NoModifier) {
        TListLink link = llNone;
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            link = m_kind == Drafts ? llEdit : llViewAnswers;
        else if (event->key() == Qt::Key_Delete)
            link = llDelete;
        if (link != llNone) {
            // The commands act on the selected entry: the one the keyboard is on.
            setCurrentItem(it);
            event->accept();
            emit linkReleased(link);
            return;
        }
    }
    QListWidget::keyPressEvent(event);
}

void TSurveyListBox::focusInEvent(QFocusEvent *event)
{
    QListWidget::focusInEvent(event);
    // A click makes the entry under it current by itself, after the list took the focus.
    if (event->reason() == Qt::MouseFocusReason)
        return;
    // A screen reader is told of the list itself only once this event is over; told after it,
    // the entry is what the reader says last.
    QTimer::singleShot(0, this, [this] { TellCurrentEntry(); });
}

void TSurveyListBox::TellCurrentEntry()
{
    if (!hasFocus() || count() == 0)
        return;
    if (!currentIndex().isValid()) {
        // Current, not selected: the keys that act on an entry select it first.
        selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::NoUpdate);
        return;  // the view tells a screen reader of its new current entry
    }
    if (QAccessible::isActive()) {
        QAccessibleEvent told(this, QAccessible::Focus);
        told.setChild(currentRow());
        QAccessible::updateAccessibility(&told);
    }
}

void TSurveyListBox::changeEvent(QEvent *event)
{
    QListWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        m_urlWidths.clear();
}

void TSurveyListBox::resizeEvent(QResizeEvent *event)
{
    QListWidget::resizeEvent(event);
    ComputeLinkRects();
}
