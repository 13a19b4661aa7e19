#include "platform/webengine/html_view.h"

#include "platform/qt/qt_strings.h"

#include <QChildEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPageLayout>
#include <QPointer>
#include <QPrinter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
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

namespace {

// How long after the user's click or key a link may still be followed: the engine reports the
// navigation a moment after the input, never seconds later.
constexpr qint64 kUserInputMs = 3000;

bool IsRemote(const QUrl &url)
{
    return url.scheme() == "http" || url.scheme() == "https";
}

// A frame inside a page may show a remote page or a document of its own, never a local file or
// a command of the program.
bool FrameMayShow(const QUrl &url)
{
    return IsRemote(url) || url.scheme() == "about" || url.scheme() == "data";
}

// The name of the script that gives an untitled page the view's name.
const QString kDocumentNameScript = QStringLiteral("tavlo-document-name");

// `text` as a JavaScript string literal (JSON's quoting, which any JavaScript reads).
QString ScriptString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

bool SameDocument(const QUrl &a, const QUrl &b)
{
    return a.adjusted(QUrl::RemoveFragment) == b.adjusted(QUrl::RemoveFragment);
}

// Shown, never run, and reaching nothing beyond the page itself.
void ShowOnly(QWebEngineSettings *settings)
{
    using S = QWebEngineSettings;
    for (S::WebAttribute off : {S::JavascriptEnabled, S::JavascriptCanOpenWindows, S::JavascriptCanAccessClipboard,
                                S::JavascriptCanPaste, S::LocalContentCanAccessFileUrls,
                                S::LocalContentCanAccessRemoteUrls, S::PluginsEnabled, S::PdfViewerEnabled,
                                S::LocalStorageEnabled, S::HyperlinkAuditingEnabled, S::FullScreenSupportEnabled,
                                S::ScreenCaptureEnabled, S::AllowRunningInsecureContent,
                                S::AllowGeolocationOnInsecureOrigins, S::AllowWindowActivationFromJavaScript,
                                S::NavigateOnDropEnabled, S::DnsPrefetchEnabled})
        settings->setAttribute(off, false);
    settings->setAttribute(S::WebRTCPublicInterfacesOnly, true);
    // A link of a scheme the engine does not know would be handed to the desktop.
    settings->setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
}

}  // namespace

// The page that keeps navigations to the rules of the view and hands the rest to its filter.
class HtmlViewPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    HtmlView::NavigationFilter filter;
    QUrl programUrl;  // what the program itself asked the view to show last

    void NoteUserInput()
    {
        m_userInput.start();
    }
    void ForgetUserInput()
    {
        m_userInput.invalidate();
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (!isMainFrame)
            return FrameMayShow(url);
        if (!Allowed(url, type))
            return false;
        if (!filter) return true;
        try {
            return filter(QByteArray::fromPercentEncoding(url.toEncoded()).toStdString());
        } catch (...) {
            return false;  // the filter is the window's; a failure there must not reach the engine
        }
    }
    // Pages that open new windows stay in this one's hands: nothing opens.
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    bool Allowed(const QUrl &url, NavigationType type)
    {
        switch (type) {
        case NavigationTypeTyped:  // the program's own loads
        case NavigationTypeReload:
        case NavigationTypeBackForward:  // the user, through the view's menu
            return true;
        case NavigationTypeLinkClicked:
        case NavigationTypeFormSubmitted:
            // Only the user's own click or key follows a link: never the page on the user's behalf.
            // A local page leads to no other local file.
            return TakeUserInput() && (!url.isLocalFile() || SameDocument(url, this->url()));
        default:
            // What a page does by itself (a refresh); a remote address the program opened may
            // still be redirected by its server.
            return IsRemote(url) && IsRemote(programUrl);
        }
    }

    bool TakeUserInput()
    {
        const bool recent = m_userInput.isValid() && m_userInput.elapsed() < kUserInputMs;
        m_userInput.invalidate();
        return recent;
    }

    QElapsedTimer m_userInput;
};

HtmlView::HtmlView(QWidget *parent) : QWidget(parent)
{
    m_view = new QWebEngineView(this);
    m_page = new HtmlViewPage(m_view);
    m_view->setPage(m_page);
    InstallSchemeHandler(m_page->profile());
    ShowOnly(m_page->settings());
    // The engine draws into a child widget of the view, made later; the user's input reaches it.
    m_view->installEventFilter(this);
    for (QWidget *child : m_view->findChildren<QWidget *>())
        child->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // The focus given to the view goes into the page, never to a frame around it.
    setFocusProxy(m_view);
    connect(m_view, &QWebEngineView::loadStarted, this, [this] { m_busy = true; });
    connect(m_view, &QWebEngineView::loadFinished, this, [this](bool ok) {
        m_busy = false;
        NameView();
        ScrollToPendingAnchor();
        // Whoever waited for this page may load the next one now (a preview asked for while this
        // one was loading): a link to focus belongs to the page that comes last.
        const QPointer<HtmlView> self(this);
        emit LoadFinished(ok);
        if (self && !m_busy)
            FocusPendingLink();
    });
    // The engine makes its drawing widget on the first navigation, as a window of its own that
    // it then moves into this view. Done later, while a window is being activated, the window
    // system goes on to activate that short-lived window after it is gone and the program
    // crashes; so the first (empty) page is asked for now, before anything is shown.
    WillLoad(QUrl("about:blank"));
    m_view->setUrl(QUrl("about:blank"));
}

HtmlView::~HtmlView()
{
    // The page answers the scripts still under way (with nothing) as it goes: it goes while this
    // object is whole, and the answers are dropped.
    m_closing = true;
    delete m_view;
}

void HtmlView::SetNavigationFilter(NavigationFilter filter)
{
    m_page->filter = std::move(filter);
}

bool HtmlView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (watched == m_view) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType())
                child->installEventFilter(this);
        }
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::TouchEnd:
        m_page->NoteUserInput();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void HtmlView::WillLoad(const QUrl &url)
{
    m_page->programUrl = url;
    m_page->ForgetUserInput();
}

void HtmlView::LoadFile(const std::string &fileName, const std::string &anchor)
{
    // The file is loaded whole and scrolled afterwards: a URL differing only by its anchor would
    // just scroll the old page and show stale content after the file was rewritten.
    m_pendingAnchor = QStringFromUtf8(anchor);
    m_busy = true;
    const QUrl url = QUrl::fromLocalFile(QStringFromUtf8(fileName));
    WillLoad(url);
    m_view->load(url);
}

void HtmlView::LoadHtml(const QString &html, const QUrl &baseUrl)
{
    m_pendingAnchor.clear();
    m_busy = true;
    WillLoad(baseUrl);
    m_view->setHtml(html, baseUrl);
}

void HtmlView::Navigate(const QUrl &url)
{
    m_pendingAnchor.clear();
    m_busy = true;
    WillLoad(url);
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
    const QString anchor = m_pendingAnchor;
    m_pendingAnchor.clear();
    // Runs apart from the page's own scripts, so it works with them switched off too.
    m_page->runJavaScript("(function(a){var e=document.getElementById(a)||document.getElementsByName(a)[0];"
                          "if(e)e.scrollIntoView();})(" + ScriptString(anchor) + ");",
                          QWebEngineScript::ApplicationWorld);
}

void HtmlView::SetDocumentName(const QString &name)
{
    m_documentName = name;
    // Each page is named as soon as its document is read, before a screen reader first looks at
    // it; the page's own title, when it has one, stays: it says more than the view's name.
    const QString source = "(function(n){if(!document.title.trim())document.title=n;})(" + ScriptString(name) + ");";
    QWebEngineScriptCollection &scripts = m_page->scripts();
    for (const QWebEngineScript &old : scripts.find(kDocumentNameScript))
        scripts.remove(old);
    QWebEngineScript script;
    script.setName(kDocumentNameScript);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(source);
    scripts.insert(script);
    if (!m_busy)
        m_page->runJavaScript(source, QWebEngineScript::ApplicationWorld);
    NameView();
}

void HtmlView::NameView()
{
    m_view->setAccessibleName(m_documentName);
    // The engine draws into a widget of its own, made with the first page, which takes the focus
    // given to the view: a screen reader hears its name first.
    if (QWidget *drawing = m_view->focusProxy())
        drawing->setAccessibleName(m_documentName);
}

void HtmlView::FocusLink(const QString &href)
{
    m_view->setFocus(Qt::OtherFocusReason);
    m_focusPending = true;
    m_pendingFocusLink = href;
    if (!m_busy)
        FocusPendingLink();
}

void HtmlView::FocusPendingLink()
{
    if (!m_focusPending) return;
    m_focusPending = false;
    // The element that had the focus lets it go first, in a step of its own: the engine tells a
    // screen reader of a focus only when it changed, and the view itself was told of just now.
    const QString link = ScriptString(m_pendingFocusLink);
    m_page->runJavaScript("if(document.activeElement)document.activeElement.blur();",
                          QWebEngineScript::ApplicationWorld, [this, link](const QVariant &) {
                              if (m_closing) return;
                              m_page->runJavaScript(
                                  "(function(h){for(var i=0;i<document.links.length;++i){var a=document.links[i];"
                                  "if(a.getAttribute('href')===h){a.focus();return;}}})(" + link + ");",
                                  QWebEngineScript::ApplicationWorld);
                          });
}

namespace {

// Makes a page fit the paper without breaking words that fit. Words stay whole in their cells
// (break-word does not count towards a column's narrowest width, as "anywhere" would, which let a
// long answer squeeze its neighbour column down to a few letters). A word wider than its cell's
// share of the paper's width could not fit whole, so that word alone may break anywhere. Only
// the printed page gets these rules; on screen the page stays as it was written.
const char *const kPrintFitScript = R"js(
(function (pageWidth) {
  if (!document.getElementById('tavlo-print-fit')) {
    var style = document.createElement('style');
    style.id = 'tavlo-print-fit';
    style.media = 'print';
    style.textContent = 'table{max-width:100%}td,th{overflow-wrap:break-word}' +
                        '.tavlo-print-long{overflow-wrap:anywhere;word-break:break-all}';
    (document.head || document.documentElement).appendChild(style);
  }
  var canvas = document.createElement('canvas').getContext('2d');
  var cells = document.querySelectorAll('td,th');
  for (var c = 0; c < cells.length; ++c) {
    var cell = cells[c], row = cell.parentElement, spans = 0;
    for (var k = 0; k < row.cells.length; ++k) spans += row.cells[k].colSpan || 1;
    var share = pageWidth * (cell.colSpan || 1) / Math.max(spans, 1);
    var walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
    var texts = [];
    for (var t = walker.nextNode(); t; t = walker.nextNode())
      if (!(t.parentElement && t.parentElement.closest('.tavlo-print-long'))) texts.push(t);
    for (var i = 0; i < texts.length; ++i) {
      var node = texts[i], found = [], re = /\S{8,}/g, m;
      canvas.font = getComputedStyle(node.parentElement).font;
      while ((m = re.exec(node.data)) !== null)
        if (canvas.measureText(m[0]).width > share) found.push([m.index, m[0].length]);
      for (var j = found.length - 1; j >= 0; --j) {
        var word = node.splitText(found[j][0]);
        word.splitText(found[j][1]);
        var span = document.createElement('span');
        span.className = 'tavlo-print-long';
        word.parentNode.replaceChild(span, word);
        span.appendChild(word);
      }
    }
  }
})
)js";

} // namespace

void HtmlView::FitPrintToPage(double pageWidth)
{
    QEventLoop loop;
    m_page->runJavaScript(QStringFromUtf8(kPrintFitScript) + "(" + QString::number(pageWidth) + ");",
                          QWebEngineScript::ApplicationWorld, [&loop](const QVariant &) { loop.quit(); });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);  // a page that never answers prints as it is
    loop.exec();
}

bool HtmlView::PrintTo(QPrinter &printer)
{
    // The printed page's width in CSS pixels (96 to the inch), which the engine lays it out in.
    FitPrintToPage(printer.pageLayout().paintRect(QPageLayout::Point).width() * 96.0 / 72.0);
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
