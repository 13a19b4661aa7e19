/*
 * Implements the questionnaire document on top of TZqXMLObject. It creates a document with its
 * defaults, loads and saves plain or compressed files, maps property indexes to element paths, and
 * keeps lists of questions, languages and allowed addresses made over the root node. The lists are
 * made lazily or in RebuildLists. RebuildLists runs whenever the node changes, and first clears
 * the answer field cache, because cached lookups refer to questions of the list being freed. It
 * also writes display and page numbers, resets answer counters, and reads advanced settings and
 * language entries with fallbacks.
 */
#include "questionnaire/survey.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "foundation/string_list.h"
#include "foundation/text_utils.h"
#include "questionnaire/sources.h"

namespace {

// Minimal root with an empty id and an empty language_items element; CreateNew writes every
// default onto it.
const char *const kSurveyTemplate =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<zqsurvey id=\"\" version=\"1.0\">\t<language_items /></zqsurvey>";

const char *const kDefaultPreviewAddress = "http://www.tavlo.example/preview.asp";

const char *const kTransInstructions =
    "<h2>You have uncompleted surveys that you may take some action on.</h2>&nbsp;&nbsp;&nbsp;<b>Resume</b>: "
    "Resume an existing survey submission at the last unanswered question.<br>&nbsp;&nbsp;&nbsp;<b>Resume from "
    "First Page</b>: Resume an existing survey submission at the first page with the ability to review existing "
    "answers.<br>&nbsp;&nbsp;&nbsp;<b>Delete</b>: Delete your existing survey submission.<br>";

// Language texts every new document carries, in the order they are written.
struct LanguageDefault {
    int index;
    const char *text;
};
// Read both by CreateNew, which writes these texts into new documents, and by
// DefaultLanguageString, which supplies them as fallbacks for documents that lack them; an entry
// added here serves both.
const LanguageDefault kLanguageDefaults[] = {
    {spIfOther, "If you selected other, please specify"},
    {spOtherSpecify, "Other (please specify)"},
    {spOther, "Other"},
    {spComments, "Additional comments"},
    {spGotoNext, "Next Page"},
    {spPreviousPage, "Previous Page"},
    {spMustFormatAs, "Format: "},
    {spEnterDate, "Format: YYYY-MM-DD"},
    {spEnterEmail, "Please enter your email address:"},
    {spSubmitSurvey, "Submit Survey"},
    {spSelectOne, "Select One"},
    {spValidationDateForm, "The date must be in the form:"},
    {spValidationUseFormat, "This field must be entered using the following format:"},
    {spValidationSelectOne, "You must select at least one of the following options"},
    {spValidationSelectX, "You must select $VALUE$ of the following options"},
    {spValidationExactly, "exactly"},
    {spValidationAtMost, "at most"},
    {spValidationAtLeast, "at least"},
    {spValidationEnterAValue, "You must enter a value in the following field"},
    {spValidationDateAfter, "The date must be after"},
    {spValidationRange, "You must enter a value in the range"},
    {spValidationDateBefore, "The date must be before"},
    {spValidationSumAmount, "The sum of these values must total "},
    {spValidationDuplicateRanks, "The ranks must be unique"},
    {spTransInstructions, kTransInstructions},
    {spTransResume, "Resume"},
    {spTransResumeFirst, "Resume From First Page"},
    {spTransDelete, "Delete"},
};

// "S3" + yymmddhhnnss of the creation time.
std::string newGuid()
{
    // Two digits per part with the year taken modulo 100, so the id has second resolution; pinning
    // the clock through ScopedModelSources makes the id fixed.
    const DateTimeParts t = DecodeDateTime(ModelNow());
    char buf[32];
    // The buffer of 32 bytes holds "S3", twelve digits and the terminator with room to spare.
    std::snprintf(buf, sizeof buf, "S3%02d%02d%02d%02d%02d%02d", t.year % 100, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

// Only the bytes 'a' to 'z' change; every other byte, including non-ASCII, is left as it is.
std::string upperAscii(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The file's last extension, with its dot; empty when it has none.
std::string lastExtension(const std::string &fileName)
{
    // Both slash kinds count: "dir.v2/file" has its last dot before the last slash and gives "",
    // while "a.b.zxr" gives ".zxr".
    const size_t slash = fileName.find_last_of("/\\");
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return fileName.substr(dot);
}

// How a document file's first bytes say it is stored.
enum class FileForm { Zlib, Xml, Unknown };

// A zlib stream starts with a header naming deflate and passing its check bits; an XML text
// starts with "<", a blank or a byte-order mark, never with such a header.
FileForm sniffFileForm(const std::string &fileName)
{
    // Opening a pipe would wait for a writer; the loader refuses anything but a file anyway.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec))
        return FileForm::Unknown;
    // Binary mode, so the first two bytes are read exactly as stored.
    std::ifstream in(fileName, std::ios::binary);
    unsigned char head[2] = {0, 0};
    // A file shorter than two bytes, or one that cannot be read, is Unknown, and LoadFromFile then
    // lets the extension decide.
    if (!in.read(reinterpret_cast<char *>(head), 2))
        return FileForm::Unknown;
    // Compression method 8 in the low nibble, a window field of at most 7 in the high nibble, and
    // the two bytes taken big-endian must be divisible by 31, as the zlib header format requires.
    const bool deflate = (head[0] & 0x0F) == 8 && (head[0] >> 4) <= 7;
    if (deflate && ((head[0] << 8) | head[1]) % 31 == 0)
        return FileForm::Zlib;
    // Byte 0xEF starts a UTF-8 byte-order mark; leading blanks and line ends are also accepted as
    // XML.
    if (head[0] == '<' || head[0] == 0xEF || head[0] == ' ' || head[0] == '\t' || head[0] == '\r' ||
        head[0] == '\n')
        return FileForm::Xml;
    return FileForm::Unknown;
}

// Property paths from index 101 to 210; "" for the indexes without an element.
const char *const kSurveyPaths[] = {
    "guid", "current_version", "creation_version", "published_date", "response_download_date",
    "last_response_date", "is_ssl_survey", "include_pagebreaks_in_report", "separate_page_for_text_in_report",
    "unique_name", "", "lockdown_password", "locked_account_type", "lock_questionlist", "lock_findreplace",
    "lock_survey_details", "lock_survey_presentation", "is_readonly", "sub_account_id", "", "author_name",
    "one_response_per_email", "one_response_per_ip", "one_response_per_cookie", "one_response_per_uniqueid",
    "limit_ip_access", "user_id", "user_password", "report_template_filename", "base_font_tag",
    "suppress_question_numbers", "bold_questions", "insert_selectone_text", "preview_address", "survey_url",
    "total_response_count", "analysis_filter", "html_filename", "server_url", "local_results_file",
    "advanced_settings", "title", "opening_text", "closing_text", "result_url", "display_template_filename",
    "display_template", "ifother", "otherspecify", "other", "comments", "goto_next", "", "must_format_as",
    "enter_date", "enter_email", "submit_survey", "select_one", "validation/dateform", "validation/useformat",
    "validation/select_one", "validation/selectx", "validation/exactly", "validation/atmost",
    "validation/atleast", "validation/enter_a_value", "validation/date_after", "validation/range",
    "validation/date_before", "validation/sumamount", "landing_page_text", "validation/duplicate_ranks",
    "previous_page", "disable_persistance", "include_progress_bar", "progress_bar_html", "verbose_filter",
    "trans_instructions", "trans_resume", "trans_resume_first", "trans_delete", "identifying_comment",
    "max_survey_responses", "survey_cutoff_utc", "include_text_in_report", "chcontent", "chrequired",
    "chvalidation", "chrankorder", "chpagebreaks", "gateway_template", "gateway_template", "gateway_error",
    "gateway_error", "analysis_filter_pretty", "allow_shared_report", "update_results", "report_password",
    "language_template", "include_analysis_in_report", "api/postback/url", "api/postback/username",
    "api/postback/password", "include_qnumbers_in_report", "executive_summary", "display_template_logo",
    "display_template_logo_align", "api/request/url", "api/request/username", "api/request/password",
};
// GetPropertyPath indexes this table with index - 101, so one entry missing or added would shift
// every later path; the assertion pins the count.
static_assert(sizeof kSurveyPaths / sizeof kSurveyPaths[0] == 110, "indexes 101 to 210");

// Hidden questions, HTML headers, page breaks and disabled questions carry no display number.
bool numbered(TZqQuestion4 &q)
{
    // Every style is listed; the numbered ones fall through to the disabled test.
    switch (q.GetStyle()) {
    case qsHidden:
    case qsHtmlHeader:
    case qsPageBreak: return false;
    case qsSingleSelect:
    case qsMultipleSelect:
    case qsText:
    case qsDate:
    case qsNumeric:
    case qsMatrix:
    case qsDataBlock:
    case qsRankOrder:
    case qsContainer: break;
    }
    return !q.GetBoolean(qpDisabled);
}

// Each level restarts at 1 and counts only numbered questions. The styles hidden, text, page
// break, date get "", "1", "", "2". An unnumbered question gets an empty dispid and its
// sub-questions are not visited. Depth 1 is the top level, and recursion stops after depth 3, so
// at most three levels get numbers.
void numberLevel(TZqQuestionList4 &list, int depth)
{
    int n = 1;
    for (int i = 0; i < list.GetCount(); ++i) {
        TZqQuestion4 *q = list.GetQuestion(i);
        if (!numbered(*q)) {
            q->SetValue("@dispid", "", false, false);
            continue;
        }
        q->SetValue("@dispid", std::to_string(n++), false, false);
        if (depth < 3)
            numberLevel(*q->GetSubQuestions(), depth + 1);
    }
}

void zeroResponseCounts(TZqQuestion4 &q)
{
    // Only this question's own responses; ResetResultCounts walks the sub-question levels itself.
    TZqResponseList4 *responses = q.GetResponses();
    for (int i = 0; i < responses->GetCount(); ++i)
        responses->GetResponse(i)->SetInteger(rpCount, 0);
}

} // namespace

TZqSurvey4::TZqSurvey4()
    : m_fieldCache(std::make_unique<THashList>(GetCaseSensitiveTraits(), 800))
{
    // Every replacement of the underlying element rebuilds the lists, so no list keeps pointing
    // into the old element.
    OnNodeChanged = [this] { RebuildLists(); };
}

TZqSurvey4::~TZqSurvey4()
{
    // The cache is cleared before the lists are released, because its records refer to questions
    // owned by the question list.
    ClearFieldCache();
    m_ipAddressList.reset();
    m_questionList.reset();
    m_languageList.reset();
    ClearFieldCache();
    m_fieldCache.reset();
}

std::unique_ptr<TZqSurvey4> TZqSurvey4::CreateNew()
{
    auto s = TZqXMLObject::CreateFromXML<TZqSurvey4>(nullptr, kSurveyTemplate);
    s->SetVersion("4.0");
    // After the document's lists are built, this first entry's id "eng" becomes the current
    // language, as RebuildLists takes the first entry.
    s->m_languageList->SetValue("eng", "English[enc=iso-8859-1]");
    s->SetString(spGuid, newGuid());
    s->SetLanguageString(spDisplayTemplateFilename, "white");
    s->SetString(spReportTemplateFilename, "reptemplate.zrt");
    // Both version fields get ProgramVersionStamp's value, so a pinned version source makes them
    // fixed.
    s->SetString(spCurrentVersion, GetProgramVersion());
    s->SetString(spCreationVersion, GetProgramVersion());
    s->SetString(spBaseFontTag, "<font face=\"Verdana,Arial,Helvetica\" size=\"-1\">");
    s->SetLanguageString(spLandingPageText, "Your Survey Has Been Accepted!");
    s->SetString(spPreviewAddress, kDefaultPreviewAddress);
    s->SetLanguageString(spProgressBarHtml, "(<!--ZQBPAGENUMBER--> of <!--ZQBTOTALPAGES-->)");
    // Written in table order, so these items appear in the XML in the order of kLanguageDefaults.
    for (const LanguageDefault &d : kLanguageDefaults)
        s->SetLanguageString(d.index, d.text);
    return s;
}

std::string TZqSurvey4::GetPropertyPath(int index) const
{
    // Indexes outside 101 to 210 have no path and give "".
    if (index < 101 || index > 210)
        return "";
    return kSurveyPaths[index - 101];
}

TZqQuestionList4 *TZqSurvey4::GetQuestions()
{
    if (!m_questionList) {
        // Made on first use over the question_items container, and kept until RebuildLists drops
        // it.
        m_questionList = std::make_unique<TZqQuestionList4>(this, ListContainer(GetNode(), "question_items"));
    }
    return m_questionList.get();
}

TZqXMLStrings *TZqSurvey4::GetIPAddressList()
{
    if (!m_ipAddressList)
        m_ipAddressList = std::make_unique<TZqXMLStrings>(this, GetNode(), "ip_address");
    return m_ipAddressList.get();
}

void TZqSurvey4::RebuildLists()
{
    // Cached lookups point at questions of the list about to be freed.
    ClearFieldCache();
    // The question and address lists are only dropped; GetQuestions and GetIPAddressList remake
    // them on their next call.
    m_questionList.reset();
    m_ipAddressList.reset();
    m_languageList.reset();
    // The language list is remade at once, because the current language is taken from its first
    // entry.
    m_languageList = std::make_unique<TZqXMLStrings>(this, GetNode(), "language");
    // With no entries, or a first entry without a name, the language falls back to "eng".
    const std::string first = m_languageList->GetCount() > 0 ? m_languageList->Names(0) : "";
    SetLanguage(first.empty() ? "eng" : first);
}

void TZqSurvey4::SetVersion(const std::string &version)
{
    SetValue("@version", version, true, true);
}

std::string TZqSurvey4::GetProgramVersion()
{
    return ProgramVersionStamp();
}

void TZqSurvey4::LoadFromFile(const std::string &fileName)
{
    // Read-only documents are written compressed under any name, and plain ones may carry the
    // compressed extension, so the content decides whenever it can tell.
    const FileForm form = sniffFileForm(fileName);
    // A zlib header means compressed whatever the name, and an XML start means plain even for
    // "a.zxr". An unreadable or unrecognised start is read as compressed only for a ".zxr"
    // extension in any letter case, such as "a.Zxr".
    const bool compressed =
        form == FileForm::Zlib || (form == FileForm::Unknown && upperAscii(lastExtension(fileName)) == ".ZXR");
    // Any other XML would load as an empty questionnaire, and a save would then replace the file.
    TZqXMLObject::LoadFromFile(fileName, compressed, "zqsurvey");
}

void TZqSurvey4::SaveToFile(const std::string &fileName)
{
    // current_version is refreshed on every save, while creation_version keeps the stamp written
    // by CreateNew.
    SetString(spCurrentVersion, GetProgramVersion());
    // The read-only flag alone chooses compression, so such files may carry any extension;
    // LoadFromFile's content test reads them back.
    TZqXMLObject::SaveToFile(fileName, true, GetBoolean(spIsReadonly));
}

std::string TZqSurvey4::GetAdvancedSetting(const std::string &name, const std::string &defaultValue) const
{
    try {
        TStringList lines;
        // The settings text is split into lines; a line "Timeout=30" answers the name "Timeout"
        // with "30".
        lines.SetText(GetString(spAdvancedSettings));
        const int index = lines.IndexOfName(name);
        // A missing name and a present but empty value both give the default, and so does any
        // exception thrown while parsing.
        const std::string value = index >= 0 ? lines.ValueFromIndex(index) : "";
        return value.empty() ? defaultValue : value;
    } catch (...) {
        return defaultValue;
    }
}

std::string TZqSurvey4::GetLanguageCharset(const std::string &languageId) const
{
    const std::string fallback = "iso-8859-1";
    // Without a language list, before RebuildLists has run, the default charset is returned.
    if (!m_languageList)
        return fallback;
    // For an unknown id the entry is what GetValue returns, and with no "[enc=" in it the default
    // applies.
    const std::string entry = m_languageList->GetValue(languageId);
    const size_t p = entry.find("[enc=");
    if (p == std::string::npos)
        return fallback;
    // Five characters skip "[enc="; for "English[enc=utf-8]" the charset is "utf-8".
    const size_t start = p + 5;
    const size_t end = entry.find(']', start);
    // Without a closing ']' the rest of the entry is taken; blanks are trimmed, and an empty
    // result falls back to "iso-8859-1".
    const std::string charset = TrimBlanks(entry.substr(start, end == std::string::npos ? end : end - start));
    return charset.empty() ? fallback : charset;
}

std::string TZqSurvey4::GetLanguageName(const std::string &languageId) const
{
    if (!m_languageList)
        return {};
    const std::string entry = m_languageList->GetValue(languageId);
    // find gives npos when there is no "[enc=", and substr(0, npos) keeps the whole entry, so
    // "English" stays "English".
    return TrimBlanks(entry.substr(0, entry.find("[enc=")));
}

std::string TZqSurvey4::DefaultLanguageString(int index)
{
    // Linear search of the table; indexes it lacks, such as spTitle, give "".
    for (const LanguageDefault &d : kLanguageDefaults)
        if (d.index == index)
            return d.text;
    return {};
}

std::string TZqSurvey4::GetLanguageStringOrDefault(int index) const
{
    const std::string text = GetLanguageString(index);
    // A text of only blanks counts as missing, but a real text is returned untrimmed.
    return TrimBlanks(text).empty() ? DefaultLanguageString(index) : text;
}

void TZqSurvey4::ResetResultCounts(bool withDates)
{
    // Three levels are walked: top-level questions, their sub-questions and the sub-questions of
    // those; anything deeper keeps its counts.
    TZqQuestionList4 *top = GetQuestions();
    for (int i = 0; i < top->GetCount(); ++i) {
        TZqQuestion4 *q = top->GetQuestion(i);
        zeroResponseCounts(*q);
        TZqQuestionList4 *subs = q->GetSubQuestions();
        for (int j = 0; j < subs->GetCount(); ++j) {
            TZqQuestion4 *s = subs->GetQuestion(j);
            zeroResponseCounts(*s);
            TZqQuestionList4 *subsubs = s->GetSubQuestions();
            for (int k = 0; k < subsubs->GetCount(); ++k)
                zeroResponseCounts(*subsubs->GetQuestion(k));
        }
        // The other count is zeroed only on top-level questions.
        q->SetInteger(qpOtherCount, 0);
    }
    SetInteger(spTotalResponseCount, 0);
    // Without dates, the download and last-answer dates stay as they are and only the counters
    // restart.
    if (withDates) {
        SetDateTime(spResponseDownloadDate, 0);
        SetDateTime(spLastResponseDate, 0);
    }
}

void TZqSurvey4::AssignDisplayIDs()
{
    // The top level is depth 1, so numbering reaches two levels below it.
    numberLevel(*GetQuestions(), 1);
}

void TZqSurvey4::AssignPageNumbers()
{
    // Pages start at 1, and an enabled break raises the page only after it has been given its own
    // page number. So text, break, text gives pagenum 1, 1, 2. Only top-level questions are
    // numbered.
    int page = 1;
    TZqQuestionList4 *top = GetQuestions();
    for (int i = 0; i < top->GetCount(); ++i) {
        TZqQuestion4 *q = top->GetQuestion(i);
        q->SetValue("@pagenum", std::to_string(page), false, false);
        // A disabled page break does not end its page when the pages are made, so it must not
        // count here either.
        if (q->GetStyle() == qsPageBreak && !q->GetBoolean(qpDisabled))
            ++page;
    }
    // totalpages is the page after the last enabled break, so a document ending in an enabled
    // break gets one page more than its last question's page.
    SetValue("@totalpages", std::to_string(page), false, false);
}
