#include "platform/webengine/html_view.h"

#include <QEventLoop>
#include <QPrinter>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace {

bool g_schemesRegistered = false;

// Links of the program's own scheme are commands for the window; one that the window lets
// through must not reach the network or the desktop, so every request is refused.
class RefusingSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

void InstallSchemeHandler(QWebEngineProfile *profile)
{
    if (!g_schemesRegistered || profile->urlSchemeHandler(kEditLinkScheme)) return;
    profile->installUrlSchemeHandler(kEditLinkScheme, new RefusingSchemeHandler(profile));
}

}  // namespace

void RegisterHtmlViewSchemes()
{
    if (g_schemesRegistered) return;
    QWebEngineUrlScheme scheme(kEditLinkScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Local, so that the preview (a file) may link to it.
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
    g_schemesRegistered = true;
}

// The page that hands every navigation to the view's filter before following it.
class HtmlViewPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    HtmlView::NavigationFilter filter;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        if (!filter) return true;
        try {
            return filter(QByteArray::fromPercentEncoding(url.toEncoded()).toStdString());
        } catch (...) {
            return false;  // the filter is the window's; a failure there must not reach the engine
        }
    }
    // Pages that open new windows stay in this one's hands: nothing opens.
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
};

HtmlView::HtmlView(QWidget *parent) : QWidget(parent)
{
    m_view = new QWebEngineView(this);
    m_page = new HtmlViewPage(m_view);
    m_view->setPage(m_page);
    InstallSchemeHandler(m_page->profile());
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    connect(m_view, &QWebEngineView::loadStarted, this, [this] { m_busy = true; });
    connect(m_view, &QWebEngineView::loadFinished, this, [this](bool ok) {
        m_busy = false;
        ScrollToPendingAnchor();
        emit LoadFinished(ok);
    });
    // The engine makes its drawing widget on the first navigation, as a window of its own that
    // it then moves into this view. Done later, while a window is being activated, the window
    // system goes on to activate that short-lived window after it is gone and the program
    // crashes; so the first (empty) page is asked for now, before anything is shown.
    m_view->setUrl(QUrl("about:blank"));
}

HtmlView::~HtmlView() = default;

void HtmlView::SetNavigationFilter(NavigationFilter filter)
{
    m_page->filter = std::move(filter);
}

void HtmlView::SetJavaScriptEnabled(bool enabled)
{
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, enabled);
}

bool HtmlView::JavaScriptEnabled() const
{
    return m_page->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled);
}

void HtmlView::LoadFile(const std::string &fileName, const std::string &anchor)
{
    // The file is loaded whole and scrolled afterwards: a URL differing only by its anchor would
    // just scroll the old page and show stale content after the file was rewritten.
    m_pendingAnchor = QString::fromStdString(anchor);
    m_busy = true;
    m_view->load(QUrl::fromLocalFile(QString::fromStdString(fileName)));
}

void HtmlView::LoadHtml(const QString &html, const QUrl &baseUrl)
{
    m_pendingAnchor.clear();
    m_busy = true;
    m_view->setHtml(html, baseUrl);
}

void HtmlView::Navigate(const QUrl &url)
{
    m_pendingAnchor.clear();
    m_busy = true;
    m_view->load(url);
}

QUrl HtmlView::CurrentUrl() const
{
    return m_view->url();
}

bool HtmlView::Busy() const
{
    return m_busy;
}

bool HtmlView::HasSelection() const
{
    return m_view->hasSelection();
}

void HtmlView::Copy()
{
    m_view->triggerPageAction(QWebEnginePage::Copy);
}

void HtmlView::SelectAll()
{
    m_view->triggerPageAction(QWebEnginePage::SelectAll);
}

void HtmlView::ToPlainText(const std::function<void(const QString &)> &callback)
{
    m_page->toPlainText(callback);
}

void HtmlView::ScrollToPendingAnchor()
{
    if (m_pendingAnchor.isEmpty()) return;
    QString anchor = m_pendingAnchor;
    m_pendingAnchor.clear();
    anchor.replace('\\', "\\\\").replace('\'', "\\'");
    // Runs apart from the page's own scripts, so it works with them switched off too.
    m_page->runJavaScript("(function(a){var e=document.getElementById(a)||document.getElementsByName(a)[0];"
                          "if(e)e.scrollIntoView();})('" + anchor + "');",
                          QWebEngineScript::ApplicationWorld);
}

bool HtmlView::PrintTo(QPrinter &printer)
{
    bool success = false;
    QEventLoop loop;
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        // The view's own printing paints pictures of the pages; the engine's PDF keeps the text.
        const QMetaObject::Connection done = connect(
            m_view->page(), &QWebEnginePage::pdfPrintingFinished, &loop, [&](const QString &, bool ok) {
                success = ok;
                loop.quit();
            });
        m_view->page()->printToPdf(printer.outputFileName(), printer.pageLayout());
        loop.exec();
        disconnect(done);
        return success;
    }
    const QMetaObject::Connection done = connect(m_view, &QWebEngineView::printFinished, &loop, [&](bool ok) {
        success = ok;
        loop.quit();
    });
    m_view->print(&printer);
    loop.exec();
    disconnect(done);
    return success;
}
