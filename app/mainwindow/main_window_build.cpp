// The main window's controls, actions, menus and toolbar, made once at creation.

#include "app/mainwindow/main_window.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include "app/dialogs/dialog_helpers.h"
#include "app/dialogs/status_strip.h"
#include "engine/service/data_module.h"
#include "engine/service/tips_feed.h"
#include "app/mainwindow/program_dialogs.h"
#include "app/mainwindow/questionnaire_lists.h"
#include "engine/service/tavlo_service.h"
#include "foundation/date_stamps.h"
#include "foundation/sys_utils.h"
#include "platform/qt/form_position.h"
#include "platform/qt/message_boxes.h"
#include "platform/qt/qt_strings.h"
#include "platform/qt/shell.h"
#include "foundation/utf8.h"
#include "platform/mail_session.h"
#include "platform/settings.h"
#include "questionnaire/survey.h"

namespace {

// Puts `widgets`, in their order, where `place` stands in the window's tab order. Widgets made
// after the window was built would otherwise come last, after everything else.
void PlaceInTabOrder(QWidget *place, const QList<QWidget *> &widgets)
{
    // Starts from the widget just before `place` in the focus chain and walks back to the nearest
    // one that takes Tab focus. `place` may itself have no focus, as the tips page does. If the
    // walk comes all the way round, `before` is `place` itself and the widgets follow it.
    QWidget *before = place->previousInFocusChain();
    while (before != place && !(before->focusPolicy() & Qt::TabFocus))
        before = before->previousInFocusChain();
    for (QWidget *w : widgets) {
        // Each call puts `w` directly after `before`, and `before` then moves on to `w`. For links
        // A and B the result is prev→A→B, so the widgets keep their list order instead of landing
        // at the end of the chain.
        QWidget::setTabOrder(before, w);
        before = w;
    }
}

}  // namespace

// ---- building the window ------------------------------------------------------------------------

void TfrmMain::SetupActions()
{
    // Builds one action owned by the window. The object name lets the action be found by name.
    // Triggering it routes the member `handler` through RunShowingError with this window.
    auto make = [this](QAction *&action, const char *name, const char *caption, const char *hint,
                       void (TfrmMain::*handler)()) {
        action = new QAction(QStringFromUtf8(caption), this);
        action->setObjectName(name);
        // With an empty hint neither tip is set, so QAction's default tooltip (its text without
        // the mnemonic ampersand) stays and the status bar shows nothing for it.
        if (hint && *hint) {
            action->setToolTip(hint);
            action->setStatusTip(hint);
        }
        // `handler` is captured by value: each action keeps its own member pointer after `make`
        // returns.
        connect(action, &QAction::triggered, this, [this, handler] { RunShowingError(handler, this); });
    };
    make(aNewSurvey, "aNewSurvey", "&New Questionnaire", "Create a new blank questionnaire",
         &TfrmMain::aNewSurveyExecute);
    aNewSurvey->setShortcut(QKeySequence("Ctrl+N"));
    make(aEditSurvey, "aEditSurvey", "&Edit Questionnaire", "", &TfrmMain::aEditSurveyExecute);
    make(aResendInvite, "aResendInvite", "Resend &Invitation...", "", &TfrmMain::aResendInviteExecute);
    make(aViewResults, "aViewResults", "View &Results", "View the results of a survey",
         &TfrmMain::aViewResultsExecute);
    make(aDeleteSurvey, "aDeleteSurvey", "&Delete Survey", "Delete a survey", &TfrmMain::aDeleteSurveyExecute);
    make(aOptions, "aOptions", "&Options...", "", &TfrmMain::aOptionsExecute);
    make(aRefreshLiveView, "aRefreshLiveView", "&Refresh", "", &TfrmMain::aRefreshLiveViewExecute);
    aRefreshLiveView->setShortcut(QKeySequence(Qt::Key_F5));
    make(aHelpMain, "aHelpMain", "tavlo &Help", "", &TfrmMain::aHelpMainExecute);
    aHelpMain->setShortcut(QKeySequence(Qt::Key_F1));
    make(aHelpAbout, "aHelpAbout", "&About tavlo", "", &TfrmMain::aHelpAboutExecute);
    make(aClose, "aClose", "&Close", "", &TfrmMain::aCloseExecute);
    // Alt+F4 is bound to aClose as an ordinary shortcut, so closing by that key goes through
    // aCloseExecute.
    aClose->setShortcut(QKeySequence("Alt+F4"));
    make(aViewGettingStarted, "aViewGettingStarted", "&Getting Started",
         "Display help for getting started with tavlo", &TfrmMain::aViewGettingStartedExecute);
    make(aViewTipsAndTricks, "aViewTipsAndTricks", "&Tips and Tricks", "Display tips and tricks",
         &TfrmMain::aViewTipsAndTricksExecute);
    make(aSortDraftsTitle, "aSortDraftsTitle", "&Title", "", &TfrmMain::aSortDraftsTitleExecute);
    make(aSortDraftsDateSaved, "aSortDraftsDateSaved", "Date &Saved", "", &TfrmMain::aSortDraftsDateSavedExecute);
    make(aSortDraftsAscending, "aSortDraftsAscending", "&Ascending", "", &TfrmMain::aSortDraftsAscendingExecute);
    make(aSortSentTitle, "aSortSentTitle", "&Title", "", &TfrmMain::aSortSentTitleExecute);
    make(aSortSentDateSent, "aSortSentDateSent", "Date &Sent", "", &TfrmMain::aSortSentDateSentExecute);
    make(aSortSentReplies, "aSortSentReplies", "&Replies", "", &TfrmMain::aSortSentRepliesExecute);
    make(aSortSentAscending, "aSortSentAscending", "&Ascending", "", &TfrmMain::aSortSentAscendingExecute);
    // These nine show a check mark in their menus. They are not in a QActionGroup, so checking one
    // does not by itself uncheck the others.
    for (QAction *a : {aViewGettingStarted, aViewTipsAndTricks, aSortDraftsTitle, aSortDraftsDateSaved,
                       aSortDraftsAscending, aSortSentTitle, aSortSentDateSent, aSortSentReplies,
                       aSortSentAscending})
        a->setCheckable(true);
}

// Needs the actions from SetupActions. It creates popSortDrafts and popSortSent, which
// CreateSurveyPages hands to the Sort buttons and list boxes, so it has to run before that.
void TfrmMain::SetupMenus()
{
    popSortDrafts = new QMenu("&Drafts", this);
    popSortDrafts->setObjectName("popSortDrafts");
    // The same menu objects appear under View › Sort here and pop up from the Sort buttons above
    // each list, so both places always offer the same actions.
    popSortDrafts->addActions({aSortDraftsTitle, aSortDraftsDateSaved});
    popSortDrafts->addSeparator();
    popSortDrafts->addAction(aSortDraftsAscending);
    popSortSent = new QMenu("Sent &Items", this);
    popSortSent->setObjectName("popSortSent");
    popSortSent->addActions({aSortSentTitle, aSortSentDateSent, aSortSentReplies});
    popSortSent->addSeparator();
    popSortSent->addAction(aSortSentAscending);

    menuBar()->setAccessibleName("Main Menu");
    QMenu *file = menuBar()->addMenu("&File");
    file->addAction(aNewSurvey);
    file->addSeparator();
    file->addAction(aClose);
    QMenu *view = menuBar()->addMenu("&View");
    QMenu *sort = view->addMenu("&Sort");
    sort->addMenu(popSortDrafts);
    sort->addMenu(popSortSent);
    view->addSeparator();
    view->addActions({aViewGettingStarted, aViewTipsAndTricks});
    view->addSeparator();
    view->addAction(aRefreshLiveView);
    menuBar()->addMenu("&Tools")->addAction(aOptions);
    QMenu *help = menuBar()->addMenu("&Help");
    help->addAction(aHelpMain);
    help->addSeparator();
    help->addAction(aHelpAbout);
    NameMenusByTitle(this);

    // The toolbar holds QToolButtons wired to the actions rather than the actions themselves, so
    // each button can carry its own object name, text and hint.
    QToolBar *tools = addToolBar("Toolbar");
    tools->setObjectName("tbMain");
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    struct Button {
        const char *name;
        const char *text;
        const char *hint;
        QAction *action;
    };
    for (const Button &b : {Button{"lmdNew", "New", "Create a new Questionnaire", aNewSurvey},
                            Button{"lmdRefresh", "Refresh", "Refresh the current list of Sent Questionnaires",
                                   aRefreshLiveView},
                            Button{"lmdOptions", "Options", "Load the options dialog", aOptions},
                            Button{"lmdHelp", "Help", "Display the help system", aHelpMain}}) {
        auto *button = new QToolButton(tools);
        button->setObjectName(b.name);
        button->setText(b.text);
        button->setToolTip(b.hint);
        QAction *action = b.action;
        // A click triggers the action, which runs its handler the same way a menu choice does.
        connect(button, &QToolButton::clicked, action, &QAction::trigger);
        // eventFilter recognises these buttons by their parent's object name "tbMain", so that
        // name and the one set on the toolbar must stay equal.
        button->installEventFilter(this); // Enter presses it, as Space does
        // The connection's context is `button`, so it goes when the button is destroyed. From then
        // on the button follows every enable or disable of its action.
        connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
        tools->addWidget(button);
    }
}

// The pane is held between 200 and 260 pixels wide. Its stack gets the getting-started page first
// (index 0) and the tips page second (index 1).
QWidget *TfrmMain::CreateLeftPane()
{
    auto *pane = new QWidget;
    pane->setObjectName("pnlLeft");
    pane->setMinimumWidth(200);
    pane->setMaximumWidth(260);
    auto *layout = new QVBoxLayout(pane);
    auto *logo = new QLabel("<span style='font-size:20pt;font-weight:bold;color:#2a5db0'>tavlo</span>");
    logo->setObjectName("imgLogo");
    layout->addWidget(logo);
    // The title starts as "Getting Started", matching the stack's first page, which a
    // QStackedWidget shows first.
    lblTopLeft = new QLabel("Getting Started");
    lblTopLeft->setObjectName("lblTopLeft");
    lblTopLeft->setStyleSheet("font-weight:bold");
    layout->addWidget(lblTopLeft);

    nbLeftBar = new QStackedWidget;
    nbLeftBar->setObjectName("nbLeftBar");
    auto *gettingStarted = new QLabel(
        "<p>tavlo lets you write a short Q&amp;A, send it to the people you want to hear from "
        "and see their answers as they come in.</p>"
        "<p><b>1. Start a new Question</b><br/>Click New to begin a questionnaire.</p>"
        "<p><b>2. Choose a template</b><br/>Start from a blank page or one of the ready-made "
        "templates and change it to suit you.</p>"
        "<p><b>3. Send out your Q&amp;A</b><br/>Add your recipients and send the invitation; "
        "the answers appear in the Sent list.</p>");
    gettingStarted->setObjectName("lblTip");
    gettingStarted->setWordWrap(true);
    gettingStarted->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // A large font or a low window still shows every step: the page scrolls.
    auto *gettingStartedPage = new QScrollArea;
    gettingStartedPage->setObjectName("sbGettingStarted");
    gettingStartedPage->setFrameShape(QFrame::NoFrame);
    gettingStartedPage->setWidgetResizable(true);
    gettingStartedPage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area is no tab stop. The label inside it has no focus either, so Tab passes over
    // the whole page.
    gettingStartedPage->setFocusPolicy(Qt::NoFocus); // no stop in the tab order that shows nothing
    gettingStartedPage->setWidget(gettingStarted);
    nbLeftBar->addWidget(gettingStartedPage);
    // Filled by LoadTips. Each link of the page is a stop of the tab order of its own, which a
    // screen reader names as the focus reaches it; the page around them is none.
    sbTipsAndTricks = new QScrollArea;
    sbTipsAndTricks->setObjectName("sbTipsAndTricks");
    sbTipsAndTricks->setAccessibleName("Tips and Tricks");
    sbTipsAndTricks->setFrameShape(QFrame::NoFrame);
    sbTipsAndTricks->setWidgetResizable(true);
    sbTipsAndTricks->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sbTipsAndTricks->setFocusPolicy(Qt::NoFocus);
    nbLeftBar->addWidget(sbTipsAndTricks);
    // Stretch 1 gives the stack all the height left under the logo and the title.
    layout->addWidget(nbLeftBar, 1);
    return pane;
}

// Builds a whole new page on each call and swaps it in for the old one. For entries {A with a
// target, B without}, the page reads: link A, A's description, a gap, bold B, B's description, a
// gap. Only A joins the tab order.
void TfrmMain::ShowTips(const std::vector<TTipsPageEntry> &entries)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(5, 12, 5, 5);
    QList<QWidget *> links;
    for (const TTipsPageEntry &entry : entries) {
        QLabel *title = nullptr;
        if (entry.Target.empty()) {
            title = new QLabel(QStringFromUtf8(entry.Caption));
            // Plain text keeps a `<` or `&` from the feed from being read as markup.
            title->setTextFormat(Qt::PlainText);
            title->setStyleSheet("font-weight:bold");
        } else {
            auto *link = new DialogLinkLabel(QStringFromUtf8(entry.Caption));
            link->setToolTip(QStringFromUtf8(entry.Hint));
            // What the tip is about is read with its title, as it is seen under it.
            link->setAccessibleDescription(QStringFromUtf8(entry.Description));
            connect(link, &DialogLinkLabel::clicked, this,
                    [this, target = entry.Target] { m_deps.openWithShell(target); });
            title = link;
            links << link;
        }
        title->setWordWrap(true);
        layout->addWidget(title);
        if (!entry.Description.empty()) {
            auto *description = new QLabel(QStringFromUtf8(entry.Description));
            description->setTextFormat(Qt::PlainText);
            description->setWordWrap(true);
            layout->addWidget(description);
        }
        layout->addSpacing(8);
    }
    layout->addStretch(1);
    // The old page may hold the focus, or be in the middle of an event: it goes once it is done.
    if (QWidget *old = sbTipsAndTricks->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    sbTipsAndTricks->setWidget(page);
    // This comes after setWidget: the links must already be inside this window for setTabOrder to
    // link them. They then follow the last tab stop before the tips page.
    PlaceInTabOrder(sbTipsAndTricks, links);
}

// Page 0 ("NoSurveys") invites the user to make a first questionnaire; page 1 ("SurveyList") holds
// the two lists in a splitter.
QWidget *TfrmMain::CreateSurveyPages()
{
    nbMain = new QStackedWidget;
    nbMain->setObjectName("nbMain");

    auto *none = new QWidget;
    none->setObjectName("NoSurveys");
    auto *noneLayout = new QVBoxLayout(none);
    auto *noneText = new QLabel("You do not have any Q&A's yet.  Would you like to create one now?");
    noneText->setStyleSheet("font-weight:bold");
    noneText->setWordWrap(true);
    noneLayout->addWidget(noneText);
    // The href is never looked at: activating the link in any way runs aNewSurveyExecute.
    auto *create = new QLabel("<a href=\"new\">Click here to create a new Q&amp;A</a>");
    create->setObjectName("lblCreateNewSurvey");
    // Reached with Tab and followed with Enter, like any other link of the window.
    create->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(create, &QLabel::linkActivated, this, [this] { RunShowingError(&TfrmMain::aNewSurveyExecute, this); });
    noneLayout->addWidget(create);
    noneLayout->addStretch(1);
    nbMain->addWidget(none);

    auto *list = new QWidget;
    list->setObjectName("SurveyList");
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    // Makes the bar above one list: a bold caption, then a Sort button. The button pops `menu` at
    // its own bottom-left corner; for a 24-pixel-high button that is local point (0, 24), mapped
    // to screen coordinates.
    auto header = [this](const char *caption, QToolButton *&button, const char *name, QMenu *menu) {
        auto *bar = new QWidget;
        auto *barLayout = new QHBoxLayout(bar);
        barLayout->setContentsMargins(6, 2, 6, 2);
        auto *label = new QLabel(caption);
        label->setStyleSheet("font-weight:bold");
        barLayout->addWidget(label);
        barLayout->addStretch(1);
        button = new QToolButton;
        button->setObjectName(name);
        button->setText("Sort");
        // Two buttons read "Sort": a screen reader says which list each one sorts.
        button->setAccessibleName(QString("Sort ") + caption);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, [button, menu] {
            menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        });
        barLayout->addWidget(button);
        return bar;
    };
    lbDrafts = new TSurveyListBox(TSurveyListBox::Drafts);
    lbSent = new TSurveyListBox(TSurveyListBox::Sent);
    auto *draftsPanel = new QWidget;
    auto *draftsLayout = new QVBoxLayout(draftsPanel);
    draftsLayout->setContentsMargins(0, 0, 0, 0);
    draftsLayout->addWidget(header("Drafts", btnSortDrafts, "btnSortDrafts", popSortDrafts));
    draftsLayout->addWidget(lbDrafts);
    auto *sentPanel = new QWidget;
    auto *sentLayout = new QVBoxLayout(sentPanel);
    sentLayout->setContentsMargins(0, 0, 0, 0);
    sentLayout->addWidget(header("Sent", btnSortSent, "btnSortSent", popSortSent));
    sentLayout->addWidget(lbSent);
    Splitter1 = new QSplitter(Qt::Vertical);
    Splitter1->setObjectName("Splitter1");
    Splitter1->addWidget(draftsPanel);
    Splitter1->addWidget(sentPanel);
    // Drafts start at 185 and Sent at 300 pixels. Only the Sent panel has a stretch factor, so
    // when the window grows the extra height goes to the Sent list.
    Splitter1->setSizes({185, 300});
    Splitter1->setStretchFactor(1, 1);
    // Both lists repaint their viewports each time the divider moves, not just the list being
    // resized.
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] {
        lbDrafts->viewport()->update();
        lbSent->viewport()->update();
    });
    listLayout->addWidget(Splitter1);
    nbMain->addWidget(list);
    // The lists until a scan has looked: "no Q&A's yet" is said only once one found none.
    nbMain->setCurrentWidget(list);

    // Each list box gets its own sort menu, and any change of selection updates the actions. The
    // filter sits on both the box and its viewport: focus events reach the box, while mouse
    // presses in a scroll area reach the viewport.
    for (TSurveyListBox *box : {lbDrafts, lbSent}) {
        box->SetSortMenu(box == lbDrafts ? popSortDrafts : popSortSent);
        connect(box, &QListWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
        box->installEventFilter(this);
        box->viewport()->installEventFilter(this);
    }
    // Each list's link signal carries an int that goes to that list's own handler.
    connect(lbDrafts, &TSurveyListBox::linkReleased, this, [this](int link) { DraftsLinkClicked(link); });
    connect(lbSent, &TSurveyListBox::linkReleased, this, [this](int link) { SentLinkClicked(link); });
    return nbMain;
}

void TfrmMain::SetupCentral()
{
    auto *central = new QWidget;
    auto *layout = new QHBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(CreateLeftPane());
    // Stretch 1 lets the survey pages take all the width the left pane leaves, since the pane
    // stops at 260 pixels.
    layout->addWidget(CreateSurveyPages(), 1);
    setCentralWidget(central);
}

// The status strip makes the text panel, progress bar, Stop button and padlock. The window only
// keeps pointers to them under the names the handlers use.
void TfrmMain::SetupStatusBar()
{
    auto *strip = new TStatusStrip("btnStopTransfer", "Stop...", 0);
    strip->setObjectName("sbMain");
    setStatusBar(strip);
    sbMainText = strip->StateText();
    sbMainText->setObjectName("sbMainText");
    pbMain = strip->ProgressBar();
    btnStopTransfer = strip->StopButton();
    imgSecure = strip->Padlock();
    // Stop runs through RunShowingError like the actions do.
    connect(btnStopTransfer, &QPushButton::clicked, this,
            [this] { RunShowingError(&TfrmMain::btnStopTransferClick, this); });
}

// FormActivate runs on every activation, not only the first. The event still goes on to
// QMainWindow, so Qt's own activation handling is kept.
bool TfrmMain::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        RunShowingError(&TfrmMain::FormActivate, this);
    return QMainWindow::event(event);
}

// Has two jobs: Return or Enter on a toolbar button, and tracking which list was used last.
bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *button = qobject_cast<QToolButton *>(watched);
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (button && button->parentWidget() && button->parentWidget()->objectName() == "tbMain" &&
            (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            // Return or Enter clicks the toolbar button and is consumed (true), so the key goes no
            // further. Space already presses a tool button.
            button->click();
            return true;
        }
    }
    // Focus or a mouse press on either list, or on its viewport, makes that list the one Delete
    // acts on. The event is not consumed: it still reaches the list.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress) {
        if (watched == lbDrafts || watched == lbDrafts->viewport())
            m_activeList = lbDrafts;
        else if (watched == lbSent || watched == lbSent->viewport())
            m_activeList = lbSent;
    }
    // Every other event, and every event on other watched objects, goes on unchanged.
    return QMainWindow::eventFilter(watched, event);
}
