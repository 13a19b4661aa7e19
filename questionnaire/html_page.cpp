/*
 * Fills a display template in place to build one page of the answer form. The page code page and
 * charset come first, because loading the template and every text conversion depend on them; the
 * template is then edited step by step by the helpers in this namespace, each replacing
 * placeholders or adding tags in Page::Text. The questions of the page come from SelectQuestions,
 * which takes everything from StartIndex up to and including the next page break; that choice
 * decides the buttons, the closing text and the e-mail box. Numbering must happen before rendering
 * and pagination before the progress numbers are read.
 */
#include "questionnaire/html_page.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "foundation/codepages.h"
#include "foundation/date_stamps.h"
#include "foundation/exceptions.h"
#include "foundation/language_tags.h"
#include "foundation/sys_utils.h"
#include "foundation/text_utils.h"
#include "foundation/utf8.h"
#include "questionnaire/answer_fields.h"
#include "questionnaire/question_render.h"
#include "questionnaire/sources.h"
#include "questionnaire/survey.h"
#include "questionnaire/validation_script.h"

#ifndef TAVLO_INSTALL_PREFIX
#define TAVLO_INSTALL_PREFIX "/usr/local"
#endif

namespace {

// Target of the powered-by link that GenerateHTML adds after each "</form>" unless the advanced
// setting SKIPSURVEYADVERT is "1".
const char *const kAdvertAddress = "http://www.tavlo.example/online-survey.asp?ref=survey";

// ---- conversions --------------------------------------------------------------------------------

// Language texts that are HTML: characters the code page lacks become character references.
std::string EntityConvert(const std::string &utf8, int codePage)
{
    return ConvertFromUnicode(DecodeUTF8(utf8), codePage);
}

// An HTML comment's text may not hold "--".
std::string CommentSafe(std::string text)
{
    // Each pass replaces the first "--" with "- -", which holds no "--", so the loop ends; "---"
    // becomes "- --" and then "- - -".
    size_t pos;
    while ((pos = text.find("--")) != std::string::npos)
        text.replace(pos, 2, "- -");
    return text;
}

// ---- template ----------------------------------------------------------------------------------

std::string BuiltInPage(const std::string &baseFontTag)
{
    // Fallback page when no template text is found. It holds the same placeholders a display
    // template may use, so every later step works the same on it; the base font tag is spliced in
    // unconverted by this function.
    return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n"
           "<HTML><HEAD><TITLE><!--ZQBTITLE--></TITLE></HEAD>\r\n"
           "<BODY BGCOLOR=\"#FFFFFF\">\r\n"
           "<FORM METHOD=\"POST\" ACTION=\"<!--ZQBFORMACTION-->\">\r\n" +
           baseFontTag +
           "\r\n<BLOCKQUOTE>\r\n<H2><!--ZQBTITLE--></H2><P>\r\n<!--ZQBINTRO-->\r\n<HR>\r\n"
           "<!--ZQBQUESTIONS-->\r\n<HR>\r\n<!--ZQBCLOSE--><P>\r\n<!--ZQBEMAILADDRESS-->\r\n"
           "<!--ZQBPREVIOUSBUTTON-->\r\n<!--ZQBSUBMITBUTTON-->\r\n</BLOCKQUOTE>\r\n</FORM>\r\n"
           "</BODY>\r\n</HTML>\r\n";
}

// The name comes from the document, which may come from anywhere: it names a file inside the
// display folder and nothing else.
bool IsPlainTemplateName(const std::string &name)
{
    // Rejects an empty name and any name holding a path separator, "..", or a NUL byte, so that
    // folder + name + ".zqg" cannot point outside the folder.
    return !name.empty() && name.find_first_of("/\\") == std::string::npos &&
           name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

// The file's lines, each followed by CR LF; "" when there is no such file.
std::string ReadTemplateFile(const std::string &folder, const std::string &name)
{
    // A rejected name is treated like a missing file, so LoadTemplate falls back to the built-in
    // page.
    if (!IsPlainTemplateName(name))
        return {};
    std::string path = folder;
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    path += name + ".zqg";
    std::error_code error;
    // The error_code overload reports a missing or unreadable path as false instead of throwing.
    if (!std::filesystem::is_regular_file(path, error))
        return {};
    std::string bytes;
    try {
        bytes = ReadFileToString(path);
    } catch (const Exception &) {
        return {};
    }
    // Lines end at CR LF, CR or LF; every line, the last one too, gets CR LF.
    std::string text;
    size_t lineStart = 0;
    // Example: "a\rb\r\nc" gives "a\r\nb\r\nc\r\n"; a CR directly followed by LF is one line end,
    // so no empty line appears between them.
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        text.append(bytes, lineStart, i - lineStart);
        text += "\r\n";
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        lineStart = i + 1;
    }
    // Text after the last line end, if any, still gets its CR LF; an empty file gives "".
    if (lineStart < bytes.size()) {
        text.append(bytes, lineStart, std::string::npos);
        text += "\r\n";
    }
    return text;
}

// ---- steps ---------------------------------------------------------------------------------------

// What the steps share.
struct Page {
    // Shared state of all steps: the document, the page code page and charset resolved once in
    // GenerateHTML, and the page text each step edits in place.
    TZqSurvey4 &Survey;
    int CodePage = kDefaultCodePage;
    std::string Charset;
    std::string Text;

    std::string Plain(int index) const { return PlainConvert(Survey.GetLanguageString(index), CodePage); }
    // Messages and captions fall back to a new document's text where the document has none.
    std::string PlainOrDefault(int index) const
    {
        return PlainConvert(Survey.GetLanguageStringOrDefault(index), CodePage);
    }
    // Entity is for language texts that are HTML, such as the opening and closing texts; Plain is
    // for texts placed as they are.
    std::string Entity(int index) const { return EntityConvert(Survey.GetLanguageString(index), CodePage); }
};

void AddCharsetMeta(Page &page)
{
    // Only the part before the first "</head>" is searched, so a "Content-Type" inside the body
    // does not count; with no "</head>" at all, nothing is added.
    const size_t head = FindIgnoringCase(page.Text, "</head>");
    // A page without "</head>" searches an empty string, and the replacement then finds nothing to
    // replace.
    const std::string before = head == std::string::npos ? std::string() : page.Text.substr(0, head);
    if (FindIgnoringCase(before, "Content-Type") == std::string::npos)
        ReplaceAllIgnoringCase(page.Text, "</head>",
                "<META http-equiv=\"Content-Type\" content=\"text/html; charset=" + HTMLEncode(page.Charset) +
                    "\">\r\n</head>");
}

// Phones lay out a page without a viewport declaration for a desktop width and shrink it to
// fit, which leaves the text too small to read.
void AddViewportMeta(Page &page)
{
    const size_t head = FindIgnoringCase(page.Text, "</head>");
    const std::string before = head == std::string::npos ? std::string() : page.Text.substr(0, head);
    if (FindIgnoringCase(before, "\"viewport\"") == std::string::npos)
        ReplaceAllIgnoringCase(page.Text, "</head>",
                "<META name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n</head>");
}

// Screen readers pick their voice by the page's language; a template that names one keeps it.
void AddPageLanguage(Page &page)
{
    // An empty tag, when the language yields none, leaves the page unchanged.
    const std::string id = page.Survey.GetLanguage();
    const std::string tag = LanguageTagOf(id, page.Survey.GetLanguageName(id));
    if (tag.empty())
        return;
    for (size_t pos = FindIgnoringCase(page.Text, "<html"); pos != std::string::npos;
         pos = FindIgnoringCase(page.Text, "<html", pos + 5)) {
        const size_t after = pos + 5;
        // The character after "<html" must be ">" or white space; running off the end of the text
        // counts as ">".
        const unsigned char next = after < page.Text.size() ? page.Text[after] : '>';
        if (next != '>' && !std::isspace(next))
            continue; // "<htmlfoo", not the html element
        const size_t end = page.Text.find('>', after);
        if (end == std::string::npos)
            return;
        const std::string attributes = page.Text.substr(after, end - after);
        // A lang attribute already present, in any case, wins; only the first html element is
        // examined.
        if (FindIgnoringCase(attributes, "lang=") == std::string::npos)
            page.Text.insert(after, " lang=\"" + tag + "\"");
        return;
    }
}

// From survey_url: everything through "://" and up to the first "/" goes, then what follows the
// "/" that begins "/zqb.dll"; no survey_url gives "../".
std::string LogoAddress(const TZqSurvey4 &survey, const std::string &logo)
{
    std::string start = survey.GetString(spSurveyUrl);
    if (start.empty()) {
        start = "../";
    } else {
        const size_t scheme = start.find("://");
        start.erase(0, scheme == std::string::npos ? 2 : scheme + 3);
        const size_t slash = start.find('/');
        if (slash != std::string::npos)
            start.erase(0, slash);
        const size_t dll = start.find("/zqb.dll");
        start = dll == std::string::npos ? std::string() : start.substr(0, dll + 1);
    }
    return start + "images/users/" + survey.GetString(spSubAccountId) + "/" + logo;
}

void PlaceLogo(Page &page)
{
    const std::string logo = page.Survey.GetLanguageString(spDisplayTemplateLogo);
    if (logo.empty())
        return;
    const std::string src =
        "<img src=\"" + PlainConvert(HTMLEncode(LogoAddress(page.Survey, logo)), page.CodePage) +
        "\" alt=\"\" title=\"\" border=\"0\"";
    // "center" wraps the image in a center element; any other non-empty value becomes a CSS float,
    // such as left or right; empty means no alignment.
    const std::string align = page.Survey.GetLanguageString(spDisplayTemplateLogoAlign);
    std::string image;
    if (align == "center")
        image = "<center>" + src + " /></center>";
    else if (!align.empty())
        image = src + " style=\"float:" + PlainConvert(HTMLEncode(align), page.CodePage) + "\"/>";
    else
        image = src + "/>";
    ReplaceAllIgnoringCase(page.Text, "<!--ZQBTEMPLATELOGO-->", image);
}

std::string LoadTemplate(const Page &page, const std::string &templateFolder, bool templateFromDocument)
{
    std::string text;
    // Text from the document or from the file; whichever comes back empty falls through to the
    // built-in page.
    if (templateFromDocument)
        text = page.Plain(spDisplayTemplate);
    else
        text = ReadTemplateFile(templateFolder, page.Survey.GetLanguageString(spDisplayTemplateFilename));
    if (text.empty())
        text = BuiltInPage(PlainConvert(page.Survey.GetString(spBaseFontTag), page.CodePage));
    return text;
}

bool ValidationWanted(TZqSurvey4 &survey, bool noValidation)
{
    if (noValidation)
        return false;
    // Any kind of check, or the one-response-per-e-mail rule, needs the page script; NoValidation
    // turns all of it off.
    return survey.HasRequiredAnswers() || survey.HasValidationChecks() || survey.HasRankOrder() ||
           survey.GetBoolean(spOneResponsePerEmail);
}

// The page's share of the question list: the selection for the stylesheet and the checks.
struct Selection {
    // Built up as "<qsel><id>3</id><id>7</id></qsel>" and handed to the question stylesheet to
    // choose which questions it renders.
    std::string Ids = "<qsel>";
    std::string Checks;
    bool MorePages = false;
};

Selection SelectQuestions(TZqSurvey4 &survey, int startIndex, int codePage, bool withChecks)
{
    Selection sel;
    TZqQuestionList4 &questions = *survey.GetQuestions();
    // Disabled questions are skipped. The first page break ends the page, with its own id and
    // check included; a break sets MorePages even when no question follows it.
    for (int i = startIndex; i < questions.GetCount(); ++i) {
        TZqQuestion4 &q = *questions.GetQuestion(i);
        if (q.GetBoolean(qpDisabled))
            continue;
        const std::string id = q.GetNode().GetAttribute("id");
        try {
            // A non-numeric id throws inside StrToInt; the error is rethrown with the index and
            // the raw id so the failing question can be found.
            sel.Ids += "<id>" + std::to_string(StrToInt(id)) + "</id>";
        } catch (const std::exception &e) {
            throw Exception("Error rendering XSL question - Index: " + std::to_string(i) + " ID: " + id +
                            "\r\n\r\n" + e.what());
        }
        if (withChecks)
            sel.Checks += GenerateValidationScript(q, codePage, -1);
        if (q.GetStyle() == qsPageBreak) {
            sel.MorePages = true;
            break;
        }
    }
    sel.Ids += "</qsel>";
    return sel;
}

void PlaceButtons(Page &page, bool previousFlag, bool morePages)
{
    if (previousFlag) {
        // The caption sits in an HTML attribute written by a script string.
        const std::string caption = PlainConvert(
            EscapeScriptString(HTMLEncode(page.Survey.GetLanguageStringOrDefault(spPreviousPage))), page.CodePage);
        ReplaceAllIgnoringCase(page.Text, "<!--ZQBPREVIOUSBUTTON-->",
                "<input type=\"hidden\" name=\"previouspagebtn\" value=\"\">\r\n"
                "<script>document.write('<input type=\"button\" name=\"ppbtn\" value=\"" +
                    caption + "\" onClick=\"GoPreviousPage(document.MainForm);\">&nbsp;')</script>");
    }
    // A page ending in a page break posts as "nextpagebtn" with the next caption; the last page
    // posts as "SubmitBtn".
    const std::string name = morePages ? "nextpagebtn" : "SubmitBtn";
    const int captionIndex = morePages ? spGotoNext : spSubmitSurvey;
    const std::string caption =
        PlainConvert(HTMLEncode(page.Survey.GetLanguageStringOrDefault(captionIndex)), page.CodePage);
    ReplaceAllIgnoringCase(page.Text, "<!--ZQBSUBMITBUTTON-->",
            "<input type=\"Submit\" name=\"" + name + "\" value=\"" + caption + "\">");
}

int ReadNumber(const std::string &text, int fallback)
{
    int value = 0;
    // Text that is not an integer gives the fallback.
    return TryStrToInt(text, value) ? value : fallback;
}

void PlaceProgressNumbers(Page &page, int startIndex)
{
    const XmlNode root = page.Survey.GetNode();
    // XPath positions start at 1, hence startIndex + 1; a missing pagenum reads as "1".
    const int pageNumber = ReadNumber(
        GetXMLValue(root, "question_items/question[" + std::to_string(startIndex + 1) + "]/@pagenum", "1"), 1);
    int total = ReadNumber(GetXMLValue(root, "@totalpages", "1"), 1);
    if (total < 1)
        total = 1;
    // Example: page 2 of 5 gives 40 percent complete and 60 to go.
    const int percent = PercentComplete(pageNumber, total);
    ReplaceAllIgnoringCase(page.Text, "<!--ZQBPAGENUMBER-->", std::to_string(pageNumber));
    ReplaceAllIgnoringCase(page.Text, "<!--ZQBTOTALPAGES-->", std::to_string(total));
    ReplaceAllIgnoringCase(page.Text, "<!--ZQBPERCENTCOMPLETE-->", std::to_string(percent));
    ReplaceAllIgnoringCase(page.Text, "<!--ZQBPERCENTTOGO-->", std::to_string(100 - percent));
}

std::string GeneratedStamp()
{
    const DateTimeParts p = DecodeDateTime(ModelNow());
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second);
    return buffer;
}

void AddHeaderComments(Page &page)
{
    // Both texts go inside HTML comments, so CommentSafe keeps a "--" in them from ending the
    // comment early.
    const std::string version = PlainConvert(page.Survey.GetString(spCurrentVersion), page.CodePage);
    const std::string file = PlainConvert(page.Survey.FileName(), page.CodePage);
    // Only a bare "<head>" matches; a head tag with attributes gets no header comments.
    ReplaceAllIgnoringCase(page.Text, "<head>",
            "<head>\r\n<!-- Created using Talquist " + CommentSafe(version) + " -->\r\n<!-- Generated: " +
                GeneratedStamp() + " -->\r\n<!-- ZQ File: " + CommentSafe(file) + " -->\r\n");
}

} // namespace

std::string TemplatesFolder()
{
    std::error_code error;
    // The error_code overload makes a missing folder fall through to the install prefix instead of
    // throwing.
    const std::string beside = GetModuleDirectory() + "Templates/";
    if (std::filesystem::is_directory(beside, error))
        return beside;
    return std::string(TAVLO_INSTALL_PREFIX) + "/share/tavlo/Templates/";
}

int PercentComplete(int page, int total)
{
    if (total < 1)
        total = 1;
    // Widened to long long so page * 100 cannot overflow int.
    const long long scaled = static_cast<long long>(page) * 100;
    long long quotient = scaled / total;
    const long long twiceRest = (scaled % total) * 2;
    // Round half to even, for example: 1 of 8 is 12.5 and stays 12, because 12 is even; 3 of 8 is
    // 37.5 and becomes 38; 1 of 3 is 33.33 and gives 33.
    if (twiceRest > total || (twiceRest == total && quotient % 2 != 0))
        ++quotient;
    return static_cast<int>(quotient);
}

std::string GenerateHTML(TZqSurvey4 &survey, bool previewAction, const std::string &templateFolder,
                         bool templateFromDocument, TZqQuestionStylesheet *stylesheet,
                         const std::string &previousPages, int startIndex, const XmlDocumentPtr &results,
                         bool noValidation, bool editControls)
{
    if (startIndex < 0)
        startIndex = 0;
    const bool previousFlag = !previousPages.empty();
    // Example: PreviousPages "0,5," and StartIndex 9 give "0,5,9,", sent as the hidden field
    // "pqip".
    const std::string pagesSoFar = previousPages + std::to_string(startIndex) + ",";

    Page page{survey, kDefaultCodePage, {}, {}};
    page.Charset = survey.GetLanguageCharset(survey.GetLanguage());
    // The code page must be known before LoadTemplate, which converts the template text from the
    // document with it.
    page.CodePage = GetCodePageFromCharset(page.Charset);
    page.Text = LoadTemplate(page, templateFolder, templateFromDocument);

    AddCharsetMeta(page);
    AddViewportMeta(page);
    AddPageLanguage(page);
    // Only a form tag that starts exactly with METHOD="POST" (in any case) gets the name MainForm
    // and the submit check the page script relies on.
    ReplaceAllIgnoringCase(page.Text, "<FORM METHOD=\"POST\"",
            "<FORM METHOD=\"POST\" NAME=\"MainForm\" onSubmit=\"return ValidateSurvey( document.MainForm );\"");
    // The title is plain text; only opening and closing texts are HTML.
    ReplaceAllIgnoringCase(page.Text, "<!--ZQBTITLE-->", EntityConvert(HTMLEncode(survey.GetLanguageString(spTitle)), page.CodePage));
    // The live page keeps its action placeholder and identifies the survey through the hidden
    // surveyid field instead.
    if (previewAction)
        ReplaceAllIgnoringCase(page.Text, "<!--ZQBFORMACTION-->",
                PlainConvert(HTMLEncode(survey.GetString(spPreviewAddress)), page.CodePage));
    else
        InsertHiddenInput(page.Text, "surveyid", std::to_string(survey.GetID()));
    PlaceLogo(page);
    const std::string baseFont = PlainConvert(survey.GetString(spBaseFontTag), page.CodePage);
    // The opening text is shown on the first page only; later pages keep the placeholder, which is
    // an invisible HTML comment.
    if (startIndex == 0)
        ReplaceAllIgnoringCase(page.Text, "<!--ZQBINTRO-->", baseFont + page.Entity(spOpeningText) + "</font>");
    if (survey.GetAdvancedSetting("SKIPSURVEYADVERT", "0") != "1")
        ReplaceAllIgnoringCase(page.Text, "</form>",
                std::string("</form><br><a href=\"") + kAdvertAddress +
                    "\" target=\"NewZQB\"><font size=\"-2\">This online survey is powered by Talquist.</font></a>");
    const bool storedContent = survey.GetBoolean(spChContent);
    // Display ids are assigned before the questions are selected and rendered.
    if (!storedContent)
        survey.AssignDisplayIDs();

    std::shared_ptr<TZqQuestionStylesheet> loaded;
    if (!stylesheet) {
        // Shared per process by TZqQuestionStylesheet::Cached; `loaded` keeps it alive until
        // rendering is done.
        loaded = TZqQuestionStylesheet::Cached(TemplatesFolder() + "QuestionRendering.xslt");
        stylesheet = loaded.get();
    }
    stylesheet->SetOutputEncoding(page.Charset);

    const bool validation = ValidationWanted(survey, noValidation);
    Selection sel = SelectQuestions(survey, startIndex, page.CodePage, validation);
    const std::string questions =
        RenderQuestions(survey, sel.Ids, survey.GetLanguage(), *stylesheet, results, editControls);

    InsertHiddenInput(page.Text, "pqip", pagesSoFar); // escapes the value itself
    ReplaceAllIgnoringCase(page.Text, "</head>", PageScriptSkeleton());
    // Without a page break, this page is the last; only the last page gets the closing text and,
    // under one response per e-mail, the e-mail box and its check.
    const bool lastPage = !sel.MorePages;
    const bool emailField = survey.GetBoolean(spOneResponsePerEmail) && lastPage;
    if (validation) {
        if (emailField)
            sel.Checks += EmailValidationScript(survey, page.CodePage);
        ReplaceAllIgnoringCase(page.Text, "<!--ZQBVALIDATIONSCRIPT-->", ValidationLibraryScript());
        ReplaceAllIgnoringCase(page.Text, "<!--ZQBVALIDATION-->", sel.Checks);
    } else {
        ReplaceAllIgnoringCase(page.Text, "<!--ZQBVALIDATIONSCRIPT-->", "");
        ReplaceAllIgnoringCase(page.Text, "<!--ZQBVALIDATION-->", "");
    }
    PlaceButtons(page, previousFlag, sel.MorePages);
    ReplaceAllIgnoringCase(page.Text, "<!--ZQBQUESTIONS-->", questions);
    if (survey.GetBoolean(spIncludeProgressBar))
        ReplaceAllIgnoringCase(page.Text, "<!--ZQBPROGRESSBAR-->", page.Plain(spProgressBarHtml));
    // Pagination runs after rendering but before PlaceProgressNumbers, which reads the pagenum and
    // totalpages it writes.
    if (!storedContent)
        survey.AssignPageNumbers();
    PlaceProgressNumbers(page, startIndex);
    if (lastPage)
        ReplaceAllIgnoringCase(page.Text, "<!--ZQBCLOSE-->", baseFont + page.Entity(spClosingText) + "</font>");
    if (emailField)
        // The label names the box for screen readers and makes its text a touch target.
        ReplaceAllIgnoringCase(page.Text, "<!--ZQBEMAILADDRESS-->",
                std::string("<a name=\"ZqEmailAddress\"></a><label for=\"") + kEmailAddressField + "\">" +
                    page.PlainOrDefault(spEnterEmail) + "</label> <input type=text name=\"" + kEmailAddressField +
                    "\" id=\"" + kEmailAddressField +
                    "\" size=\"40\" maxlength=\"250\" autocomplete=\"email\"><p>");
    // Piping runs after every placeholder is filled, so piped values reach the texts and the
    // rendered questions alike.
    if (results)
        survey.ProcessResultDataPiping(page.Text, page.CodePage, results, false);
    if (validation)
        ReplaceAllIgnoringCase(page.Text, "</body>", RepeatString("<p>&nbsp;", 25) + "</body>");
    ReplaceAllIgnoringCase(page.Text, "</head>", "<META NAME=\"ROBOTS\" CONTENT=\"NOINDEX,NOFOLLOW\">\r\n</head>");
    // Runs last, so the stamp and file name are added once, after every other replacement.
    AddHeaderComments(page);
    return page.Text;
}
