/*
 * Publishes a questionnaire in a fixed order. The account fields and the public address are
 * written into the document, the display template file is read with its line ends made uniform and
 * embedded, and the XML is sent to the service. The returned id and the publishing date are then
 * stored and the document is saved through the caller's hook. The begin and end hooks bracket
 * every step after the account fields, and EndGuard makes end run even when one of those steps
 * throws.
 */
#include "engine/publishing/publishing.h"

#include <fstream>
#include <sstream>

#include "engine/service/tavlo_service.h"
#include "foundation/exceptions.h"
#include "foundation/scrambler.h"
#include "foundation/sys_utils.h"
#include "foundation/utf8.h"
#include "questionnaire/answer_fields.h"
#include "questionnaire/survey.h"

const char *const kNoSubAccountText =
    "Your SubAccount ID could not be found.  Please load the main TAVLO window and refresh your "
    "view.";

std::string SurveyAddress(TZqSurvey4 &survey)
{
    // Pieces are joined as they stand, so the server URL must already end in "/". For example,
    // server "S/", sub-account "7" and HTML name "q" give "S/zqb.dll/7/q.htm".
    return survey.GetString(spServerUrl) + "zqb.dll/" + survey.GetString(spSubAccountId) + "/" +
           survey.GetString(spHtmlFilename) + ".htm";
}

namespace {

// The template's lines joined by CR LF, whatever line ends the file uses.
std::string ReadDisplayTemplate(const std::string &fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw EFileError("Cannot open file \"" + fileName + "\".");
    std::ostringstream raw;
    raw << in.rdbuf();
    const std::string bytes = raw.str();
    std::string text;
    std::string line;
    bool first = true;
    auto flush = [&] {
        if (!first)
            text += "\r\n";
        text += line;
        line.clear();
        first = false;
    };
    // CR LF, a lone CR and a lone LF each end one line, and empty lines in between are kept. For
    // example, "a\nb\r\n\rc" becomes "a\r\nb\r\n\r\nc".
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            flush();
        } else {
            line += c;
        }
    }
    // Text after the last break still forms a line; a break at the very end opens no extra empty
    // line, and an empty file gives empty text.
    if (!line.empty())
        flush();
    return text;
}

void WriteAccountFields(TZqSurvey4 &survey, const TPublishSettings &settings)
{
    survey.SetString(spUserId, settings.Account.Email);
    survey.SetString(spSubAccountId, settings.Account.SubAccount);
    survey.SetString(spHtmlFilename, GetFileNameWithoutExt(survey.FileName()));
    survey.SetString(spUserPassword, ScrambleText(settings.Account.Password, "qk8"));
    survey.SetString(spServerUrl, settings.ServerUrl);
    // Must come after the three fields above, because SurveyAddress reads them back from the
    // document.
    survey.SetString(spSurveyUrl, SurveyAddress(survey));
}

// Runs `end` when the scope is left, however.
struct EndGuard {
    const std::function<void()> &end;
    ~EndGuard()
    {
        if (end)
            end();
    }
};

}  // namespace

void PublishSurvey(TZqSurvey4 &survey, const TPublishSettings &settings, TavloSvcSoap &service,
                   const TPublishHooks &hooks)
{
    // Checked before anything is written, so a missing sub-account number leaves the document
    // untouched and begin never runs.
    if (settings.Account.SubAccountIdent <= 0)
        throw Exception(kNoSubAccountText);
    WriteAccountFields(survey, settings);

    if (hooks.begin)
        hooks.begin();
    // Constructed only after begin has run, so end always pairs with a begin that happened; it
    // refers to hooks.end, which outlives the guard.
    EndGuard guard{hooks.end};

    const std::string templateName = survey.GetLanguageString(spDisplayTemplateFilename);
    // The name comes from the document, which may have been downloaded: it must not lead the
    // upload to a file outside the display templates.
    if (templateName.find_first_of("/\\") != std::string::npos || templateName == "..")
        throw EFileError("Invalid display template name \"" + templateName + "\".");
    const std::string templateFile =
        settings.TemplatesFolder + "/Display/" + templateName + ".zqg";
    survey.SetLanguageString(spDisplayTemplate, ReadDisplayTemplate(templateFile));

    const std::string xml = EncodeUTF8(survey.GetXML());
    const int id = RunTavloSvcCall(TavloSvcCaller::Publish, [&] {
        return service.ZqPublishTavlo(xml, settings.Account.SubAccountIdent);
    });
    survey.SetID(id);
    // Without a clock hook the current time is used.
    survey.SetDateTime(spPublishedDate, hooks.clock ? hooks.clock() : Now());
    // Checked only after the service call, so at this point the id and date are already set in
    // memory.
    if (!hooks.save)
        throw Exception("PublishSurvey: no way to save the questionnaire");
    hooks.save();
}
