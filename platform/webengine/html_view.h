#pragma once
// HtmlView: a web page view for generated pages (questionnaire preview, summary report). What
// these pages hold came from outside (question texts, answers, templates), so the view shows a
// page and never runs it: no script of the page runs, a local page reads no other local file, and
// a frame inside it shows neither local files nor the program's commands. A page cannot move the
// view by itself (a refresh); a link or a form reaches the owner's filter only from the user's own
// click or key, and a local page leads to no other local file. The filter may run a command of
// its own and cancel the navigation.

#include <QUrl>
#include <QWidget>

#include <functional>
#include <string>

class QWebEngineView;
class QWebEnginePage;
class HtmlViewPage;
class QPrinter;

// The scheme of the edit links in the questionnaire preview ("tavlo-edit:\Edit\12").
inline constexpr const char *kEditLinkScheme = "tavlo-edit";

// Makes the web engine know the program's own link scheme. Must run in main() before the
// QApplication is created; later calls do nothing.
void RegisterHtmlViewSchemes();

class HtmlView : public QWidget {
    Q_OBJECT
public:
    // Asked before every navigation with the target address, percent-decoded, as UTF-8
    // ("tavlo-edit:\Delete\12" stays readable); return false to cancel the navigation.
    using NavigationFilter = std::function<bool(const std::string &url)>;

    explicit HtmlView(QWidget *parent = nullptr);
    ~HtmlView() override;

    void SetNavigationFilter(NavigationFilter filter);

    // Shows a local file, scrolled to `anchor` ("Question12", without "#") when one is given.
    void LoadFile(const std::string &fileName, const std::string &anchor = {});
    // Shows HTML text; relative links resolve against `baseUrl`.
    void LoadHtml(const QString &html, const QUrl &baseUrl = QUrl());
    // Navigates to an address such as "about:blank".
    void Navigate(const QUrl &url);
    QUrl CurrentUrl() const;
    // True while a page is still loading.
    bool Busy() const;

    // The name a screen reader gives the view, and the page shown when it has no title of its
    // own ("Summary Results"): an untitled page is given it as its title once loaded.
    void SetDocumentName(const QString &name);
    // Puts the keyboard focus into the page, on its link whose address is written as `href`,
    // once the page being loaded (if one is) is shown; a screen reader is told of the link after
    // the view. Without such a link the page itself keeps the focus.
    void FocusLink(const QString &href);

    bool HasSelection() const;
    void Copy();
    void SelectAll();
    // The page's text as shown (asynchronous in the engine; the callback gets it later).
    void ToPlainText(const std::function<void(const QString &)> &callback);

    // Prints the page on `printer` and waits until it is done; tables fit the paper's width, and
    // only a word too wide for its column breaks. A PDF file is written by the engine itself, so its text stays text
    // (searchable, copyable). Returns false when nothing could be printed.
    bool PrintTo(QPrinter &printer);

    QWebEngineView *WebView() const { return m_view; }

signals:
    void LoadFinished(bool ok);

protected:
    // Notes the user's clicks and keys in the page, which alone may follow its links.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ScrollToPendingAnchor();
    void NameView();
    void FocusPendingLink();
    void WillLoad(const QUrl &url);
    // Readies the page for paper `pageWidth` CSS pixels wide (see PrintTo).
    void FitPrintToPage(double pageWidth);

    QWebEngineView *m_view = nullptr;
    HtmlViewPage *m_page = nullptr;
    bool m_busy = false;
    QString m_pendingAnchor;
    QString m_documentName;
    bool m_closing = false;
    bool m_focusPending = false;
    QString m_pendingFocusLink;
};
