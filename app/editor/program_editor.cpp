// The editor as the program opens it: over the main window, with the shared question dialog.

#include "app/editor/editor_window.h"

#include <memory>

#include "app/editor/question_dialog.h"
#include "app/mainwindow/main_window.h"
#include "engine/service/tavlo_service.h"

namespace {

// The editor's view of the main window.
class MainWindowHost : public IEditorHost {
public:
    // Forwards each host call straight to the main window; the store pointer is kept as given and
    // handed back by Store.
    MainWindowHost(TfrmMain &main, SettingsStore *store) : m_main(main), m_store(store) {}
    const TMainSettings &Settings() const override { return m_main.Settings; }
    std::string SurveysFolder() const override { return m_main.SurveysFolder; }
    std::string TemplatesFolder() const override { return m_main.TemplatesFolder; }
    TZqSurvey4 &QuestionClipboard() override { return m_main.QuestionClipboard(); }
    void SurveySaved() override
    {
        // The main window's local lists are refreshed after a save only while it is shown; a
        // hidden main window is left as it is.
        if (m_main.isVisible())
            m_main.RefreshLocalLists();
    }
    void EditorClosed(const std::string &fileName) override { m_main.EditorClosed(fileName); }
    void EditorClosed(const ISurveyEditorWindow *editor, const std::string &fileName) override
    {
        m_main.EditorClosed(editor, fileName);
    }
    SettingsStore *Store() override { return m_store; }
    void ShowAbout() override { m_main.aHelpAboutExecute(); }

private:
    TfrmMain &m_main;
    SettingsStore *m_store;
};

// Owns the host adapter for as long as the window lives.
class ProgramSurveyEditor : public TfrmSurveyEditor {
public:
    // The base class is built first, so host.get() is read while host still owns the adapter; the
    // pointer stays valid after the move, because only the unique_ptr moves into m_host, not the
    // adapter.
    ProgramSurveyEditor(std::unique_ptr<MainWindowHost> host, TSurveyEditorDeps deps)
        : TfrmSurveyEditor(WithHost(std::move(deps), host.get())), m_host(std::move(host))
    {
    }

private:
    // Takes deps by value, so the moved-in set gets its host filled and is passed on whole to the
    // base constructor.
    static TSurveyEditorDeps WithHost(TSurveyEditorDeps deps, IEditorHost *host)
    {
        deps.host = host;
        return deps;
    }
    std::unique_ptr<MainWindowHost> m_host;
};

}  // namespace

ISurveyEditorWindow *CreateSurveyEditorWindow(TfrmMain &main, TdmMain *dm, SettingsStore *store,
                                              MailSession *mail)
{
    TSurveyEditorDeps deps;
    deps.dataModule = dm;
    deps.mail = mail;
    // Captures main by reference, so each call reads the main window's current service settings;
    // main has to outlive the editor.
    deps.serviceSettings = [&main] { return main.ServiceSettings(); };
    // Every editor made here gets the same question dialog.
    deps.questionDialog = &SharedQuestionDialog(&main, main.TemplatesFolder);
    return new ProgramSurveyEditor(std::make_unique<MainWindowHost>(main, store), std::move(deps));
}
