// Publishing through the Send command of a fake editor with the manual transport: the account
// fields and the display template written into the document, the service call and the saves, and
// the checks that stop it before the document changes.

#include "engine/publishing/publishing.h"
#include "foundation/scrambler.h"
#include "tests/engine/invitations/sending_fixture.h"

#include <gtest/gtest.h>

namespace {

TEST_F(SendActionTest, ManualTransportPublishesAndShowsTheAddress)
{
    host.settings.MailTransport = mtManual;
    host.addresses.clear();
    host.subject.clear();
    host.settings.QuestionLimit = 0;  // not checked for this transport
    action.Execute();

    EXPECT_TRUE(host.errors.empty());
    EXPECT_EQ(service.calls, 1);
    EXPECT_EQ(service.ident, 12);
    EXPECT_EQ(host.locations, std::vector<std::string>{kAddress});
    EXPECT_EQ(host.closes, 1);

    TZqSurvey4 &s = *host.survey;
    EXPECT_EQ(s.GetID(), 4711);
    EXPECT_EQ(s.GetString(spUserId), "owner@example.org");
    EXPECT_EQ(s.GetString(spSubAccountId), "sub1");
    EXPECT_EQ(s.GetString(spHtmlFilename), "20260101120000000");
    EXPECT_EQ(UnscrambleText(s.GetString(spUserPassword), "qk8"), "pw");
    EXPECT_NE(s.GetString(spUserPassword), "pw");
    EXPECT_EQ(s.GetString(spSurveyUrl), kAddress);
    EXPECT_EQ(s.GetLanguageString(spDisplayTemplate), "<html>\n<!--ZQBFORM-->\n</html>");
    EXPECT_GT(s.GetDateTime(spPublishedDate), 0);
    // What went to the service is the document with its account fields already in place.
    EXPECT_NE(service.xml.find("20260101120000000"), std::string::npos);
    // Saved twice: before publishing, and with the new id.
    EXPECT_EQ(host.saves, 2);
    EXPECT_FALSE(host.progressVisible);
    EXPECT_EQ(host.statuses.back(), " Ready");
    EXPECT_FALSE(host.busy);
}

TEST_F(SendActionTest, MissingSubAccountIsRaisedBeforeTheDocumentChanges)
{
    host.settings.MailTransport = mtManual;
    host.settings.Account.SubAccountIdent = 0;
    EXPECT_THROW(
        {
            try {
                action.Execute();
            } catch (const ETavloServerException &) {
                FAIL() << "not a service error";
            } catch (const Exception &e) {
                EXPECT_STREQ(e.what(), kNoSubAccountText);
                throw;
            }
        },
        Exception);
    EXPECT_EQ(host.survey->GetString(spUserId), "");
    EXPECT_EQ(service.calls, 0);
}

TEST_F(SendActionTest, DisplayTemplateMustStayInItsFolder)
{
    WriteFileBytes(host.dir.file("Templates/secret.zqg"), "private");
    host.settings.MailTransport = mtManual;
    for (const char *name : {"../secret", "missing"}) {
        host.survey->SetLanguageString(spDisplayTemplateFilename, name);
        EXPECT_THROW(action.PublishSurvey(), EFileError) << name;
    }
    EXPECT_EQ(service.calls, 0);
    EXPECT_FALSE(host.progressVisible);
}

}  // namespace
