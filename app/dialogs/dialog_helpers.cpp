/*
 * Holds helpers that several dialogs share. One part maps a help topic either to a web address or
 * to a help file name that ships with the program. Another part makes DialogLinkLabel act like a
 * button, for the mouse, the keyboard and screen readers; its accessibility factory is installed
 * the first time any link label is built. The rest are small pieces: a progress-bar adapter over
 * widgets the caller keeps alive, menu naming for screen readers, the dialog font, and an override
 * cursor tied to an object's lifetime.
 */
#include "app/dialogs/dialog_helpers.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

const char *const kTavloWebSite = "https://www.talquist.net";

std::string FaqLinkAddress(const std::string &topic)
{
    return std::string(kTavloWebSite) + "/faqdirect.aspx?h=" + topic;
}

// Other topics become "setup" plus the topic with ASCII capitals made lowercase: "SMTP" gives
// "setupsmtp.htm" and "Email" gives "setupemail.htm". An empty topic gives "setup.htm".
std::string FaqHelpPage(const std::string &topic)
{
    // The three mail-client choices share one page: here they all go through the same session.
    if (topic == "Outlook" || topic == "OutlookExpress" || topic == "SimpleMapi")
        return "setupmailclient.htm";
    if (topic == "ManualNotifications")
        return "setupmanual.htm";
    std::string page = "setup";
    for (char c : topic)
        page += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return page + ".htm";
}

// ---- DialogLinkLabel --------------------------------------------------------------------------

namespace {

// A link label as a screen reader finds it: a link, named by its caption, that it can follow.
class LinkLabelAccessible : public QAccessibleWidget {
public:
    // Gives the widget the Link role instead of the plain label role that QLabel would otherwise
    // get.
    explicit LinkLabelAccessible(DialogLinkLabel *label) : QAccessibleWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override
    {
        // An accessible name set explicitly wins; otherwise the caption names the link.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return Label()->text();
        return QAccessibleWidget::text(t);
    }
    // The press action is listed first, so assistive tools see following the link as its main
    // action.
    QStringList actionNames() const override { return QStringList(pressAction()) + QAccessibleWidget::actionNames(); }
    void doAction(const QString &name) override
    {
        // Emitting clicked here runs the same handlers as a mouse or keyboard click.
        if (name == pressAction())
            emit Label()->clicked();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    DialogLinkLabel *Label() const { return static_cast<DialogLinkLabel *>(widget()); }
};

// Qt asks every installed factory with the object's class name. Returning null for any other class
// lets other factories and Qt's defaults handle those widgets.
QAccessibleInterface *LinkLabelInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("DialogLinkLabel") && object && object->isWidgetType())
        return new LinkLabelAccessible(static_cast<DialogLinkLabel *>(object));
    return nullptr;
}

}  // namespace

DialogLinkLabel::DialogLinkLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    // The static is initialised only once per process, so the factory is installed by the first
    // link label and never again.
    static const bool known = (QAccessible::installFactory(&LinkLabelInterface), true);
    (void)known;
    // A caption is shown as written, whatever it holds: some come from outside (a feed's titles).
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QPalette palette = this->palette();
    // Only WindowText is changed, so the label's other palette roles still follow the dialog.
    palette.setColor(QPalette::WindowText, Qt::blue);
    setPalette(palette);
}

void DialogLinkLabel::SetUnderline(bool on)
{
    QFont f = font();
    f.setUnderline(on);
    setFont(f);
}

void DialogLinkLabel::enterEvent(QEnterEvent *event)
{
    SetUnderline(true);
    QLabel::enterEvent(event);
}

void DialogLinkLabel::leaveEvent(QEvent *event)
{
    // On leaving, the underline stays if the label still has keyboard focus. focusOutEvent does
    // the mirror check for the mouse, so the underline goes away only when both have left.
    SetUnderline(hasFocus());
    QLabel::leaveEvent(event);
}

void DialogLinkLabel::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Only unmodified keys count, so Ctrl+Enter and similar reach the base class and can still
    // trigger dialog shortcuts. The key is accepted so the dialog's default button does not also
    // fire.
    if (event->modifiers() == Qt::NoModifier &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

void DialogLinkLabel::focusInEvent(QFocusEvent *event)
{
    SetUnderline(true);
    QLabel::focusInEvent(event);
}

void DialogLinkLabel::focusOutEvent(QFocusEvent *event)
{
    SetUnderline(underMouse());
    QLabel::focusOutEvent(event);
}

void DialogLinkLabel::paintEvent(QPaintEvent *event)
{
    // The focus frame is drawn after the label, so it lies on top of the text; without focus
    // nothing extra is painted.
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QStylePainter painter(this);
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    frame.backgroundColor = palette().color(QPalette::Window);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
}

void DialogLinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // As with a button, a click needs the left button to be released inside the label; dragging
    // out before releasing cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

// ---- DialogProgressDisplay --------------------------------------------------------------------

int ProgressBarDisplay::Position() const
{
    return m_bar.value();
}

void ProgressBarDisplay::SetPosition(int position)
{
    m_bar.setValue(position);
}

int ProgressBarDisplay::Maximum() const
{
    return m_bar.maximum();
}

void ProgressBarDisplay::SetMaximum(int maximum)
{
    m_bar.setMaximum(maximum);
}

bool ProgressBarDisplay::IsShowing() const
{
    // Visible within its window, so a bar that is part of the window counts before the window
    // itself appears.
    return m_bar.isVisibleTo(m_bar.window()) && m_bar.isEnabled();
}

void ProgressBarDisplay::SetSecureIconVisible(bool visible)
{
    m_icon.setVisible(visible);
}

void NameMenusByTitle(QWidget *root)
{
    // The root itself is included when it is a menu, and it is placed ahead of its descendants.
    QList<QMenu *> menus = root->findChildren<QMenu *>();
    if (auto *menu = qobject_cast<QMenu *>(root))
        menus.prepend(menu);
    for (QMenu *menu : menus) {
        if (!menu->accessibleName().isEmpty())
            continue;
        // "&&" shows one "&"; a single "&" only marks the next letter.
        const QString title = menu->title();
        QString name;
        // "&File" gives "File" and "A&&B" gives "A&B". A "&" at the very end has no next letter,
        // so it is kept as it is.
        for (qsizetype i = 0; i < title.size(); ++i) {
            if (title[i] == u'&' && i + 1 < title.size())
                ++i;
            name += title[i];
        }
        // Menus without a title are the overflow Qt makes for a narrow menu bar or tool bar.
        menu->setAccessibleName(name.isEmpty() ? QStringLiteral("More") : name);
    }
}

QFont DialogFont()
{
    // Starts from the application font, so only the family may change and the desktop's size is
    // always kept.
    QFont font = QApplication::font();
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        font.setFamily(QStringLiteral("Tahoma"));
    return font;
}

BusyCursor::BusyCursor()
{
    // Qt keeps override cursors on a stack. Each BusyCursor pushes one and its destructor pops
    // one, so nested busy stretches unwind correctly.
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

BusyCursor::~BusyCursor()
{
    QApplication::restoreOverrideCursor();
}
