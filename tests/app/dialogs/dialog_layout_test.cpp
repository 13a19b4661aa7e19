// Every dialog at the desktop's font and at one and a half times its size: each page shows
// all of its texts, none cut off, and tabbed dialogs keep one size from tab to tab; on each page
// a screen reader finds a name for every control.
// With TAVLO_SCREENSHOTS set to a folder, each page is also saved there as a PNG.

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>
#include <QDir>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "app/answerswin/results_viewer.h"
#include "app/answerswin/report_dialogs.h"
#include "app/answerswin/send_report.h"
#include "engine/settings/main_settings.h"
#include "app/dialogs/about.h"
#include "app/dialogs/notify_setup.h"
#include "app/dialogs/options.h"
#include "app/dialogs/registration.h"
#include "app/dialogs/smtp_props.h"
#include "app/editor/question_dialog.h"
#include "app/sending/sending_dialogs.h"
#include "app/wizard/getting_started.h"
#include "platform/settings.h"
#include "tests/support/accessibility_checks.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_fits.h"

namespace {

// NoAddIn gives the options dialog a fixed state: no Outlook, no registered add-in. Registering an
// add-in does nothing.
class NoAddIn : public IOutlookAddInControl {
public:
    bool IsOutlookInstalled() const override { return false; }
    bool IsAddInRegistered() const override { return false; }
    void RegisterAddIn(bool) override {}
};

// The folder comes from TAVLO_SOURCE_DIR when it is set, otherwise the current directory. The
// question and getting-started dialogs read their templates beneath it.
std::string SourceDir()
{
    const char *dir = std::getenv("TAVLO_SOURCE_DIR");
    return dir ? dir : ".";
}

struct DialogCase {
    const char *name;
    std::function<std::unique_ptr<QWidget>()> make;
};

// The parameter is the font scale, 1.0 or 1.5, applied through ScaledAppFont.
class DialogsLayoutTest : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override { TestApplication(); }

    // Shows every page of every notebook and tab set in turn and checks each.
    void CheckAllPages(QWidget &dialog, const std::string &name)
    {
        VisitAllPages(dialog, name, [this](QWidget &d, const std::string &page) { Check(d, page); });
    }

    // Shows every page of every notebook and tab set in turn and calls `visit` on each.
    void VisitAllPages(QWidget &dialog, const std::string &name,
                       const std::function<void(QWidget &, const std::string &)> &visit)
    {
        // The dialog is shown and pending events are processed before the first visit, so its
        // layout is settled before anything is measured.
        dialog.show();
        QApplication::processEvents();
        visit(dialog, name);
        int shot = 0;
        // The dialog's size on the first tab is the reference that every tab must keep. The tab
        // widget is reset to its first tab afterwards, so later visits start from page one.
        for (QTabWidget *tabs : dialog.findChildren<QTabWidget *>()) {
            const QSize first = dialog.size();
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                QApplication::processEvents();
                visit(dialog, name + "-tab" + std::to_string(i));
                EXPECT_EQ(dialog.size(), first) << name << " changes size on tab " << i;
            }
            // Every tab's title is on show, without scroll arrows.
            EXPECT_GE(tabs->tabBar()->width(), tabs->tabBar()->sizeHint().width()) << name;
            tabs->setCurrentIndex(0);
        }
        for (QStackedWidget *pages : dialog.findChildren<QStackedWidget *>()) {
            // A QTabWidget keeps its pages in a QStackedWidget of its own. Those pages were
            // visited above, so such stacks are skipped here to avoid visiting them twice.
            if (qobject_cast<QTabWidget *>(pages->parentWidget()))
                continue;
            for (int i = 0; i < pages->count(); ++i) {
                pages->setCurrentIndex(i);
                QApplication::processEvents();
                // shot keeps counting across all stacks, so page names stay unique: stacks of 2
                // and 3 pages give page1 to page5.
                visit(dialog, name + "-page" + std::to_string(++shot));
            }
            pages->setCurrentIndex(0);
        }
    }

    void Check(QWidget &dialog, const std::string &name)
    {
        const std::string tag = name + "@" + std::to_string(GetParam()).substr(0, 3);
        // Comparing with an empty list makes a failure print the texts that were cut off.
        EXPECT_EQ(ClippedTexts(&dialog), QStringList()) << tag;
        if (const char *folder = std::getenv("TAVLO_SCREENSHOTS")) {
            QDir().mkpath(folder);
            // The screenshot is taken at the state just checked, after the page switch and
            // processEvents.
            dialog.grab().save(QString::fromStdString(std::string(folder) + "/" + tag + ".png"));
        }
    }

    // Every dialog, made afresh by its case.
    std::vector<DialogCase> Dialogs();

    TempDir m_dir;
    MemorySettingsStore m_settings;
    NoAddIn m_addIn;
};

TEST_P(DialogsLayoutTest, EveryTextFits)
{
    // The scaled font lasts until the end of the test, so every dialog is built and measured at
    // this scale.
    ScaledAppFont font(GetParam());
    for (const DialogCase &c : Dialogs()) {
        std::unique_ptr<QWidget> dialog = c.make();
        CheckAllPages(*dialog, c.name);
    }
}

TEST_P(DialogsLayoutTest, EveryControlOfEveryPageHasAName)
{
    ScaledAppFont font(GetParam());
    for (const DialogCase &c : Dialogs()) {
        std::unique_ptr<QWidget> dialog = c.make();
        VisitAllPages(*dialog, c.name, [](QWidget &d, const std::string &page) {
            EXPECT_EQ(UnnamedControls(&d), QStringList()) << page;
        });
    }
}

// Each factory builds a fresh dialog when called, so every test and scale starts from a new
// instance. The Surveys folder is created first for the getting-started dialog.
std::vector<DialogCase> DialogsLayoutTest::Dialogs()
{
    const std::string templates = SourceDir() + "/Templates";
    QDir().mkpath(QString::fromStdString(m_dir.file("Surveys")));
    const std::vector<DialogCase> dialogs = {
        {"about", [] { return std::make_unique<TfrmAbout>("Ann", "Example", "ann@example.org"); }},
        {"options",
         [this] {
             auto options = std::make_unique<TfrmOptions>(m_settings, m_addIn, RegisterWindowFactory());
             // A very long address tests whether the account text still fits.
             options->Account.Email = "someone.with.a.rather.long.address.at.a.long.domain@example.org";
             options->Account.FirstName = "Ann";
             options->Account.LastName = "Example";
             options->FormActivate();
             return options;
         }},
        {"smtp", [] { return std::make_unique<TfrmSMTPProps>(); }},
        {"register", [] { return std::make_unique<TfrmRegister>(TavloSvcSettings()); }},
        {"notify-setup", [] { return std::make_unique<TfrmNotifySetup>(); }},
        {"no-invite",
         [] {
             auto d = std::make_unique<TfrmNoInvite>();
             d->SetAddress("http://127.0.0.1/zqb.dll/main/abcdef.htm");
             return d;
         }},
        {"print", [] { return std::make_unique<TfrmPrintSelection>(); }},
        {"form-properties", [] { return std::make_unique<TfrmFormProperties>(); }},
        {"question", [templates] { return std::make_unique<TfrmQuestionEditor>(templates); }},
        {"insert-picture", [] { return std::make_unique<TfrmInsertPicture>(); }},
        {"confirm-report", [] { return std::make_unique<TfrmConfirmReport>(); }},
        {"background-picture", [] { return std::make_unique<TfrmBGPicture>(); }},
        {"getting-started",
         [this, templates] {
             return std::make_unique<TfrmGettingStarted>(nullptr, "20240305140709000", m_dir.file("Surveys"),
                                                         templates, mtSmtp);
         }},
    };
    return dialogs;
}

// Every test runs at the desktop font and again at one and a half times its size.
INSTANTIATE_TEST_SUITE_P(FontSizes, DialogsLayoutTest, ::testing::Values(1.0, 1.5));

}  // namespace
