#include "app/dialogs/dialog_helpers.h"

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

DialogLinkLabel::DialogLinkLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QPalette palette = this->palette();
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
    SetUnderline(hasFocus());
    QLabel::leaveEvent(event);
}

void DialogLinkLabel::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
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
    QList<QMenu *> menus = root->findChildren<QMenu *>();
    if (auto *menu = qobject_cast<QMenu *>(root))
        menus.prepend(menu);
    for (QMenu *menu : menus) {
        if (!menu->accessibleName().isEmpty())
            continue;
        // "&&" shows one "&"; a single "&" only marks the next letter.
        const QString title = menu->title();
        QString name;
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
    QFont font = QApplication::font();
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        font.setFamily(QStringLiteral("Tahoma"));
    return font;
}

BusyCursor::BusyCursor()
{
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

BusyCursor::~BusyCursor()
{
    QApplication::restoreOverrideCursor();
}
