#pragma once
// The "tavlo" page of the mail client's Options dialog. It only informs: it names the add-in,
// says what it does and links to the product's web site. It holds no settings.

#include <QWidget>

#include <functional>
#include <string>

#include "addin/addin_host.h"
#include "addin/live_objects.h"

class QFrame;
class QLabel;

// The product's web site, shown by its host name.
extern const char *const kTavloWebSite;
extern const char *const kTavloWebSiteHost;

class TtavloOptions : public QWidget, public IAddinObject, public IAddinPropertyPage {
    Q_OBJECT

public:
    // Opens a web address in the user's browser; failures are the opener's to ignore.
    using UrlOpener = std::function<void(const std::string &url)>;

    // openUrl empty: the desktop's browser.
    explicit TtavloOptions(QWidget *parent = nullptr, UrlOpener openUrl = UrlOpener());
    ~TtavloOptions() override;

    void GetPageInfo(std::string &helpFile, int &helpContext) const override;
    bool Dirty() const override { return m_changed; }
    void Apply() override { m_changed = false; }

    void lblWebSiteMouseEnter();
    void lblWebSiteMouseLeave();
    // Opens the address held in the link's tooltip.
    void lblWebSiteClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildControls();
    QLabel *AddLabel(const char *name, const QString &text, bool wrap = false);

    TLiveObject m_live;
    UrlOpener m_openUrl;
    bool m_changed = false;
    QLabel *m_lblWebSite = nullptr;
};
