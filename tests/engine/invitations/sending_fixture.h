/*
 * A fake editor host for the Send command. Each ISendHost call is recorded in public fields: box
 * text, pages shown, errors, information, questions, saves, closes, pumps and progress. Yes/no
 * questions are answered from a queue that gives No once it is empty, and the document and its
 * invitation live in a temporary folder laid out with a Surveys folder and a display template.
 * FakePublishService counts and keeps each publication and can throw a fault or a network error on
 * request. ForwardingService lets every proxy the action creates forward to one shared recorder,
 * and SendActionTest builds its action on the host with a factory that returns such forwarders.
 */
#pragma once
// A fake questionnaire editor for the Send command: records every box, page, status and cursor
// change, answers questions from a queue, saves its document into a temporary folder, and
// hands out a fake web service that records what was published; and the Send command on it.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/htmlfiles/editor_html_files.h"
#include "engine/service/data_module.h"
#include "engine/settings/main_settings.h"
#include "engine/invitations/send_action.h"
#include "engine/service/tavlo_service.h"
#include "foundation/utf8.h"
#include "platform/mail_session.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"
#include "tests/support/null_service.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

// Always reports showing. Position and maximum start at -1, so a test can tell that nothing was
// set.
class FakeProgress : public IProgressDisplay {
public:
    int Position() const override { return position; }
    void SetPosition(int p) override { position = p; }
    int Maximum() const override { return maximum; }
    void SetMaximum(int m) override { maximum = m; }
    bool IsShowing() const override { return true; }
    void SetSecureIconVisible(bool visible) override { secure = visible; }
    int position = -1;
    int maximum = -1;
    bool secure = false;
};

// Records what was published; fails on request.
class FakePublishService : public NullTavloService {
public:
    enum class Fail { None, Fault, Network };

    // The call is counted and its XML and ident kept before the hook runs or any failure is
    // thrown, so a failing call is still recorded. Otherwise a fixed number is returned.
    int ZqPublishTavlo(const std::string &surveyXml, int subAccountIdent) override
    {
        ++calls;
        xml = surveyXml;
        ident = subAccountIdent;
        if (whilePublishing)
            whilePublishing();
        if (fail == Fail::Fault)
            throw ERemotableException("quota exceeded");
        if (fail == Fail::Network)
            throw ESOAPHTTPException("connection refused");
        return 4711;
    }

    Fail fail = Fail::None;
    std::function<void()> whilePublishing;  // runs during the call, as the transfer would
    int calls = 0;
    std::string xml;
    int ident = 0;
};

// The proxy the action asks for: a forwarder to one shared FakePublishService.
class ForwardingService : public FakePublishService {
public:
    // Holds only a reference, so the target must outlive every forwarder. In SendActionTest the
    // service member is declared before the action for that reason.
    explicit ForwardingService(FakePublishService &target) : m_target(target) {}
    int ZqPublishTavlo(const std::string &surveyXml, int subAccountIdent) override
    {
        return m_target.ZqPublishTavlo(surveyXml, subAccountIdent);
    }

private:
    FakePublishService &m_target;
};

class FakeSendHost : public ISendHost {
public:
    // Creates the folders, writes a display template holding the form marker, and names it in the
    // document. It sets the account, including sub-account sub1, with a limit of 5 questions and
    // SMTP as the transport. Finally it saves the document so a file exists from the start.
    FakeSendHost() : survey(TZqSurvey4::CreateNew())
    {
        std::filesystem::create_directories(dir.path() / "Surveys");
        std::filesystem::create_directories(dir.path() / "Templates" / "Display");
        WriteFileBytes(dir.file("Templates/Display/white.zqg"), "<html>\r\n<!--ZQBFORM-->\n</html>");
        survey->SetLanguageString(spDisplayTemplateFilename, "white");
        settings.Account.Email = "owner@example.org";
        settings.Account.Password = "pw";
        settings.Account.SubAccount = "sub1";
        settings.Account.SubAccountIdent = 12;
        settings.QuestionLimit = 5;
        settings.MailTransport = mtSmtp;
        survey->SaveToFile(SurveyFile());
    }

    // The document and its invitation share one base name in the current folder, so both follow
    // MoveSurveyTo.
    std::string SurveyFile() const { return dir.file(surveyFolder + "/20260101120000000.zqx"); }
    std::string InvitationFile() const { return dir.file(surveyFolder + "/20260101120000000.htm"); }
    // Keeps the document in `folder` (below the temporary folder) from now on.
    void MoveSurveyTo(const std::string &folder)
    {
        // Saves a copy in the new folder and leaves the old files where they are. Later saves and
        // invitations go to the new place.
        surveyFolder = folder;
        std::filesystem::create_directories(dir.path() / folder);
        survey->SaveToFile(SurveyFile());
    }

    void AddQuestions(int count, TZqQStyle style = qsText)
    {
        // Each question is appended with the given style, which is text by default.
        for (int i = 0; i < count; ++i) {
            auto q = TZqQuestion4::CreateNew();
            q->SetStyle(style);
            survey->GetQuestions()->Add(*q);
        }
    }
    void WriteInvitation(const std::u16string &html)
    {
        // Writes the invitation as editor HTML file bytes, the same form the editor keeps on disk.
        WriteFileBytes(InvitationFile(), EncodeEditorHtmlFile(html));
    }

    // ---- ISendHost
    TZqSurvey4 &Survey() override { return *survey; }
    bool ResendMode() const override { return resend; }
    void SaveSurvey() override
    {
        ++saves;
        survey->SaveToFile(SurveyFile());
    }
    const TMainSettings &MainSettings() const override { return settings; }
    std::string TemplatesFolder() const override { return (dir.path() / "Templates").string(); }
    TavloSvcSettings ServiceSettings() const override
    {
        TavloSvcSettings s;
        s.ServiceUrl = serviceUrl;
        return s;
    }
    std::u16string AddressText() const override { return addresses; }
    void SetAddressText(const std::u16string &text) override { addresses = text; }
    std::u16string SubjectText() const override { return subject; }
    TdmMain *DataModule() override { return dm; }
    MailSession *Mail() override { return mail; }
    void ShowError(const std::string &m) override { errors.push_back(m); }
    void ShowInformation(const std::string &m) override { infos.push_back(m); }
    // Records the question as "caption: message". The default-answer argument is ignored, and an
    // empty queue answers No.
    bool AskYesNo(const std::string &m, bool, const std::string &caption) override
    {
        questions.push_back(caption + ": " + m);
        bool a = answers.empty() ? false : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return a;
    }
    void ShowPage(TEditorPage p) override { pages.push_back(p); }
    void SetBusyCursor(bool b) override { busy = b; }
    void SetSendEnabled(bool e) override { sendEnabled = e; }
    void ShowProgress(bool v) override { progressVisible = v; }
    IProgressDisplay *Progress() override { return &progress; }
    void SetStatusText(const std::string &t) override { statuses.push_back(t); }
    void ProcessEvents() override
    {
        // The pump is counted before the hook runs, so on the third pump onPump already sees pumps
        // equal to 3.
        ++pumps;
        if (onPump)
            onPump();
    }
    void ShowLocation(const std::string &a) override { locations.push_back(a); }
    void CloseEditor() override { ++closes; }

    TempDir dir;
    std::string surveyFolder = "Surveys";  // where the document is kept
    std::unique_ptr<TZqSurvey4> survey;
    TMainSettings settings;
    std::string serviceUrl = "http://svc.example/";
    bool resend = false;
    std::u16string addresses;
    std::u16string subject = u"Please answer";
    TdmMain *dm = nullptr;
    MailSession *mail = nullptr;
    FakeProgress progress;
    std::function<void()> onPump;

    // Each message shown, question asked, status set and location shown is kept in call order.
    std::vector<std::string> errors, infos, questions, statuses, locations;
    std::deque<bool> answers;
    std::vector<TEditorPage> pages;
    bool busy = false;
    // Starts enabled, so a test can tell whether Send was left disabled.
    bool sendEnabled = true;
    bool progressVisible = false;
    int saves = 0, closes = 0, pumps = 0;
};

// Holds a euro sign and the marker inside a link, for the encoding and link tests.
const char16_t *const kInvitation =
    u"<html><body>Hello \u20ac <a href=\"FEEDBACK FORM URL\">Click</a></body></html>";
// Built from the fixture's service URL, sub-account sub1 and the document's base name. This is the
// address the tests look for in mailed links.
const char *const kAddress = "http://svc.example/zqb.dll/sub1/20260101120000000.htm";

// The Send command of a fake editor with two questions, an invitation and two addresses, publishing
// through a fake web service.
class SendActionTest : public ::testing::Test {
protected:
    // The factory ignores the settings it receives. Host and service are declared before action,
    // so both exist when action is built on them. The fixture adds two text questions, writes the
    // invitation and fills the box with two addresses.
    SendActionTest()
        : action(host, [this](const TavloSvcSettings &) {
              return std::unique_ptr<TavloSvcSoap>(new ForwardingService(service));
          })
    {
        host.AddQuestions(2);
        host.WriteInvitation(kInvitation);
        host.addresses = u"ann@example.org; bob@example.org";
    }

    FakeSendHost host;
    FakePublishService service;
    TSendAction action;
};
