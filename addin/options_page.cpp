/*
 * Builds the informational Options page as a widget: a heading, a white panel with a drawn logo, a
 * few lines of text and a web-site link label. The link is a plain QLabel with an event filter
 * installed by the page. The filter turns mouse enter and leave into underline changes, and a
 * left-button release into opening the address held in the label's tooltip. Opening goes through a
 * UrlOpener the caller may supply; the default passes only http and https addresses to the
 * desktop. Every label and frame is parented to the page, which deletes them with itself.
 */
#include "addin/options_page.h"

#include "platform/qt/qt_strings.h"

#include <QDesktopServices>
#include <QEvent>
#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QUrl>

const char *const kTavloWebSite = "https://www.talquist.net/tavlo/";
const char *const kTavloWebSiteHost = "www.talquist.net";

namespace {

// Only web addresses go to the browser: the link is ours, but the desktop would open anything.
void OpenInBrowser(const std::string &url)
{
    // The address is parsed as given; anything whose scheme is not exactly http or https,
    // including an empty or relative address, is dropped without notice.
    const QUrl address(QStringFromUtf8(url));
    if (address.scheme() == QLatin1String("http") || address.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(address);
}

// The product logo, drawn rather than shipped as a picture.
QPixmap LogoPicture()
{
    QPixmap logo(150, 50);
    logo.fill(Qt::white);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(34);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0x20, 0x20, 0x20));
    const QRect area(0, 0, 150, 50);
    const int split = painter.fontMetrics().horizontalAdvance(QStringLiteral("tav"));
    // The word is centred as a whole and drawn in two runs: start is half the room left over, and
    // "lo" begins where "tav" ends. If "tavlo" measures 90 pixels and "tav" 54, then "tav" starts
    // at 30 and "lo" at 84.
    const int start = (150 - painter.fontMetrics().horizontalAdvance(QStringLiteral("tavlo"))) / 2;
    painter.drawText(area.adjusted(start, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("tav"));
    painter.setPen(Qt::red);
    painter.drawText(area.adjusted(start + split, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("lo"));
    return logo;
}

} // namespace

TtavloOptions::TtavloOptions(QWidget *parent, UrlOpener openUrl)
    : QWidget(parent), m_openUrl(openUrl ? std::move(openUrl) : UrlOpener(OpenInBrowser))
{
    setObjectName(QStringLiteral("tavloOptions"));
    setWindowTitle(QStringLiteral("tavloOptions"));
    resize(440, 450);
    QFont pageFont(QStringLiteral("Tahoma"));
    pageFont.setPointSize(8);
    setFont(pageFont);
    setAutoFillBackground(true);
    // With auto-fill on, the page's whole background is painted in the palette's Button colour.
    setBackgroundRole(QPalette::Button);
    BuildControls();
}

TtavloOptions::~TtavloOptions() = default;

QLabel *TtavloOptions::AddLabel(const char *name, const QString &text, bool wrap)
{
    // Parenting to the page ties the label's lifetime to the page.
    auto *label = new QLabel(text, this);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(wrap);
    return label;
}

void TtavloOptions::BuildControls()
{
    // Laid out rather than placed, so every text keeps the room it needs at any font size.
    auto *page = new QVBoxLayout(this);
    // Passing this to the constructor makes the layout the page's own top-level layout.
    page->setContentsMargins(7, 7, 7, 7);
    page->setSpacing(6);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(0);
    QLabel *first = AddLabel("Label4", QStringLiteral("<b>tav</b>"));
    first->setForegroundRole(QPalette::WindowText);
    heading->addWidget(first);
    heading->addWidget(AddLabel("Label5", QStringLiteral("<b><font color=\"red\">lo</font></b>")));
    heading->addSpacing(6);
    heading->addWidget(AddLabel("Label1", QStringLiteral("<b>Outlook Add-in</b>")));
    heading->addSpacing(8);
    auto *bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    // A stretch factor of 1 lets the sunken line take whatever width the heading's texts leave.
    heading->addWidget(bevel, 1, Qt::AlignVCenter);
    page->addLayout(heading);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setAutoFillBackground(true);
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    panel->setPalette(white);
    auto *image = new QLabel(panel);
    image->setObjectName(QStringLiteral("Image1"));
    image->setPixmap(LogoPicture());
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(8, 6, 8, 6);
    panelLayout->addWidget(image);
    // Left alignment keeps the panel at the logo's size instead of stretching it across the page.
    page->addWidget(panel, 0, Qt::AlignLeft);

    page->addWidget(AddLabel(
        "Label2",
        QStringLiteral("The TAVLO Outlook Add-in provides you with the ability to create and see the "
                       "answers to TAVLO questionnaires from within Outlook."),
        true));
    page->addWidget(AddLabel(
        "Label3", QStringLiteral("More information about this feature can be obtained from our web site:"), true));

    // The label shows only the host name; the full address goes into the tooltip, which
    // lblWebSiteClick reads back.
    m_lblWebSite = AddLabel("lblWebSite", QString::fromLatin1(kTavloWebSiteHost));
    QPalette link = m_lblWebSite->palette();
    link.setColor(QPalette::WindowText, Qt::blue);
    m_lblWebSite->setPalette(link);
    QFont linkFont = m_lblWebSite->font();
    // The link starts out underlined; moving the mouse off it removes the underline, and moving
    // back onto it restores it.
    linkFont.setUnderline(true);
    m_lblWebSite->setFont(linkFont);
    m_lblWebSite->setCursor(Qt::PointingHandCursor);
    m_lblWebSite->setToolTip(QString::fromLatin1(kTavloWebSite));
    // With the filter installed, the label's events reach this page's eventFilter before the label
    // handles them.
    m_lblWebSite->installEventFilter(this);
    auto *siteRow = new QHBoxLayout;
    siteRow->addSpacing(35);
    siteRow->addWidget(m_lblWebSite);
    siteRow->addStretch(1);
    page->addLayout(siteRow);

    page->addWidget(AddLabel("Label6", QStringLiteral("tavlo is a trademark of Talquist."), true));
    // The final stretch takes up spare height, keeping the texts at the top of the page.
    page->addStretch(1);
}

void TtavloOptions::GetPageInfo(std::string &helpFile, int &helpContext) const
{
    // The page has no help, so both outputs are reset: an empty file name and topic 0.
    helpFile.clear();
    helpContext = 0;
}

void TtavloOptions::lblWebSiteMouseEnter()
{
    QFont font = m_lblWebSite->font();
    font.setUnderline(true);
    m_lblWebSite->setFont(font);
}

void TtavloOptions::lblWebSiteMouseLeave()
{
    QFont font = m_lblWebSite->font();
    font.setUnderline(false);
    m_lblWebSite->setFont(font);
}

void TtavloOptions::lblWebSiteClick()
{
    // The page is informational only: a browser that will not open is not worth an error box.
    try {
        m_openUrl(Utf8FromQString(m_lblWebSite->toolTip()));
    } catch (...) {
    }
}

bool TtavloOptions::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_lblWebSite) {
        // Only the link label is handled; events of any other watched object pass straight
        // through.
        switch (event->type()) {
        case QEvent::Enter:
            lblWebSiteMouseEnter();
            break;
        case QEvent::Leave:
            lblWebSiteMouseLeave();
            break;
        case QEvent::MouseButtonRelease:
            // Only a release of the left button counts as a click; releases of other buttons do
            // nothing.
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                lblWebSiteClick();
            break;
        default:
            break;
        }
    }
    // The base result is returned in every case, so the label still receives and handles each
    // event itself.
    return QWidget::eventFilter(watched, event);
}
