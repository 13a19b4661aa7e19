#pragma once
// Pieces the account and settings dialogs share: link labels, the colouring of boxes that only
// matter with a check box ticked, the product's web addresses and a progress
// bar lent to web-service calls.

#include <string>

#include <QFont>
#include <QLabel>

#include "engine/service/data_module.h"

class QLineEdit;
class QProgressBar;

// The product's web site, without a trailing "/".
extern const char *const kTavloWebSite;

// The help page of the web site for `topic` ("Email", "SMTP", ...).
std::string FaqLinkAddress(const std::string &topic);
// The delivered help page that covers the web site's help `topic` ("SMTP" -> "setupsmtp.htm").
std::string FaqHelpPage(const std::string &topic);

// The account and About dialogs' font: Tahoma when it is installed, else the desktop's own
// family, always at the desktop's size.
QFont DialogFont();

// Gives every menu below `root` that has no accessible name its title, without the mnemonic's
// "&" (an untitled one, a bar's overflow, is "More"). A screen reader lists a menu bar's menus,
// open or closed, and announces a popup by its name; Qt names a menu only after its window
// title, which menus never have.
void NameMenusByTitle(QWidget *root);

// A blue label with a hand cursor that acts as a link: underlined while the mouse is over it,
// `clicked` when pressed and released over it. The target address, when it has one, is its hint.
// It takes the keyboard like a button: Tab reaches it, it shows a focus frame, and Enter or
// Space clicks it. Its caption is plain text; a screen reader finds a link named by it.
class DialogLinkLabel : public QLabel {
    Q_OBJECT
public:
    DialogLinkLabel(const QString &text, QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void SetUnderline(bool on);
};

// A window's progress bar and lock icon (a dialog's, or a status bar's) lent to transfers.
class ProgressBarDisplay : public IProgressDisplay {
public:
    ProgressBarDisplay(QProgressBar &bar, QWidget &secureIcon) : m_bar(bar), m_icon(secureIcon) {}
    int Position() const override;
    void SetPosition(int position) override;
    int Maximum() const override;
    void SetMaximum(int maximum) override;
    bool IsShowing() const override;
    void SetSecureIconVisible(bool visible) override;

private:
    QProgressBar &m_bar;
    QWidget &m_icon;
};

// The busy pointer for a stretch of long work, restored however the stretch ends.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};
