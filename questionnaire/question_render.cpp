/*
 * Compiles the question stylesheet with libxslt and runs it over a survey's XML document to
 * produce the HTML of one page's questions. Stylesheets load from text or a file, and Cached keeps
 * one per file name until the file's modification time or size changes. RenderQuestions parses the
 * selection into a separate document and stores pointers to it, and to the optional results, in
 * RenderInputs on the transform context. Two registered XPath functions read those pointers back
 * while the stylesheet runs. ErrorCapture gathers library messages for the exception text, and
 * SerializeResult converts the UTF-8 output into the stylesheet's output code page.
 */
#include "questionnaire/question_render.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <libxslt/extensions.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "foundation/codepages.h"
#include "foundation/exceptions.h"
#include "foundation/language_tags.h"
#include "foundation/utf8.h"
#include "questionnaire/survey.h"

namespace {

const char *const kLoadError = "Error loading template";
const char *const kTransformError = "Unknown transformation failure";
const char *const kDefaultCharset = "iso-8859-1";

// Collects libxml2 and libxslt messages while it lives, instead of letting them reach stderr;
// the previous handlers come back afterwards.
class ErrorCapture {
public:
    // The previous handlers and their contexts are saved before Collect is installed with this
    // object as its context, so the destructor can put them back. Copying is deleted because the
    // libraries hold the raw this pointer.
    ErrorCapture()
        : m_oldXml(xmlGenericError), m_oldXmlCtx(xmlGenericErrorContext),
          m_oldXslt(xsltGenericError), m_oldXsltCtx(xsltGenericErrorContext)
    {
        xmlSetGenericErrorFunc(this, &ErrorCapture::Collect);
        xsltSetGenericErrorFunc(this, &ErrorCapture::Collect);
    }
    ~ErrorCapture()
    {
        xmlSetGenericErrorFunc(m_oldXmlCtx, m_oldXml);
        xsltSetGenericErrorFunc(m_oldXsltCtx, m_oldXslt);
    }
    ErrorCapture(const ErrorCapture &) = delete;
    ErrorCapture &operator=(const ErrorCapture &) = delete;

    // Messages often arrive in pieces and are appended in order. Any single piece longer than the
    // 1024-byte buffer is cut short by vsnprintf.
    static void Collect(void *ctx, const char *msg, ...)
    {
        char buffer[1024];
        va_list args;
        va_start(args, msg);
        std::vsnprintf(buffer, sizeof buffer, msg, args);
        va_end(args);
        static_cast<ErrorCapture *>(ctx)->m_text += buffer;
    }
    // Collected text without its trailing line break.
    std::string Text() const
    {
        std::string text = m_text;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }

private:
    xmlGenericErrorFunc m_oldXml;
    void *m_oldXmlCtx;
    xmlGenericErrorFunc m_oldXslt;
    void *m_oldXsltCtx;
    std::string m_text;
};

// The stylesheet is ours, but a broken or replaced file must still not reach the network or
// write anywhere.
xsltSecurityPrefsPtr RestrictedPrefs()
{
    // The lambda runs once, on the first call, and every later transformation shares the same
    // preferences object. It forbids file reads and writes, directory creation, and network reads
    // and writes.
    static xsltSecurityPrefsPtr prefs = [] {
        xsltSecurityPrefsPtr p = xsltNewSecurityPrefs();
        for (xsltSecurityOption option : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE,
                                          XSLT_SECPREF_CREATE_DIRECTORY, XSLT_SECPREF_READ_NETWORK,
                                          XSLT_SECPREF_WRITE_NETWORK})
            xsltSetSecurityPrefs(p, option, xsltSecurityForbid);
        return p;
    }();
    return prefs;
}

// What the node-set parameter functions hand out during one transformation.
struct RenderInputs {
    xmlNodePtr Selection = nullptr;
    xmlNodePtr Results = nullptr;
};

// Pushes a node set holding the chosen RenderInputs member and raises an arity error if the
// function is called with arguments. If there is no transform context, no inputs, or a null member
// (no results), the set is empty.
void PushNode(xmlXPathParserContextPtr ctxt, int nargs, xmlNodePtr RenderInputs::*which)
{
    if (nargs != 0) {
        xmlXPathSetArityError(ctxt);
        return;
    }
    xsltTransformContextPtr tctxt = xsltXPathGetTransformContext(ctxt);
    const auto *inputs = tctxt ? static_cast<const RenderInputs *>(tctxt->_private) : nullptr;
    valuePush(ctxt, xmlXPathNewNodeSet(inputs ? inputs->*which : nullptr));
}

void SelectionFunction(xmlXPathParserContextPtr ctxt, int nargs)
{
    PushNode(ctxt, nargs, &RenderInputs::Selection);
}

void ResultsFunction(xmlXPathParserContextPtr ctxt, int nargs)
{
    PushNode(ctxt, nargs, &RenderInputs::Results);
}

// An XPath string literal holding Text (which may contain either kind of quote).
std::string XPathLiteral(const std::string &text)
{
    // For example, eng gives 'eng' and a"b gives 'a"b'. The text a'b"c holds both quotes, so it
    // gives concat('a',"'",'b"c'): each single quote becomes a double-quoted piece between
    // single-quoted parts.
    if (text.find('\'') == std::string::npos)
        return "'" + text + "'";
    if (text.find('"') == std::string::npos)
        return "\"" + text + "\"";
    std::string expr = "concat(";
    std::string part;
    for (char c : text) {
        if (c == '\'') {
            expr += "'" + part + "',\"'\",";
            part.clear();
        } else {
            part += c;
        }
    }
    return expr + "'" + part + "')";
}

struct DocDeleter {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using OwnedDoc = std::unique_ptr<xmlDoc, DocDeleter>;

struct ContextDeleter {
    void operator()(xsltTransformContext *ctxt) const { xsltFreeTransformContext(ctxt); }
};

// When the libraries reported nothing, only the generic failure text is returned.
std::string FailureText(const ErrorCapture &errors)
{
    const std::string detail = errors.Text();
    return detail.empty() ? kTransformError : std::string(kTransformError) + ": " + detail;
}

// Serialises the result tree as UTF-8 and brings it into the output code page, so the rendered
// questions use the same code page (and the same character references) as the rest of the page.
std::string SerializeResult(xmlDoc *result, TZqQuestionStylesheet &stylesheet)
{
    xmlChar *buffer = nullptr;
    int length = 0;
    if (xsltSaveResultToString(&buffer, &length, result, stylesheet.Raw()) != 0)
        throw Exception(kTransformError);
    // The buffer may be null when the output is empty. Exactly length bytes are copied before the
    // buffer is freed.
    std::string utf8 = buffer ? std::string(reinterpret_cast<const char *>(buffer), length) : "";
    xmlFree(buffer);
    if (utf8.empty())
        return {};
    // Checked before decoding, so malformed output fails as a transformation error instead of
    // reaching the code page conversion.
    if (!IsValidUTF8(utf8))
        throw Exception(kTransformError);
    if (stylesheet.OutputCodePage() == 65001)
        return utf8;
    return ConvertFromUnicode(DecodeUTF8(utf8), stylesheet.OutputCodePage());
}

} // namespace

TZqQuestionStylesheet::TZqQuestionStylesheet(_xsltStylesheet *style) : m_style(style)
{
    // Serialisation always happens in UTF-8; SerializeResult converts to the page's code page.
    xmlFree(const_cast<xmlChar *>(m_style->encoding));
    m_style->encoding = xmlStrdup(BAD_CAST "UTF-8");
    SetOutputEncoding(kDefaultCharset);
}

TZqQuestionStylesheet::~TZqQuestionStylesheet()
{
    xsltFreeStylesheet(m_style);
}

// A read failure is reported as the generic load error, and the original message is discarded.
std::shared_ptr<TZqQuestionStylesheet> TZqQuestionStylesheet::LoadFromFile(const std::string &fileName)
{
    std::string text;
    try {
        text = ReadFileToString(fileName);
    } catch (const Exception &) {
        throw Exception(kLoadError);
    }
    return LoadFromText(text);
}

std::shared_ptr<TZqQuestionStylesheet> TZqQuestionStylesheet::LoadFromText(const std::string &xsltText)
{
    // Parser and compiler messages are only captured here. None of them appear in the load error.
    ErrorCapture errors;
    // XML_PARSE_NONET keeps the parser off the network. The fixed name is the document's base URL
    // for relative references.
    OwnedDoc doc(xmlReadMemory(xsltText.data(), static_cast<int>(xsltText.size()), "QuestionRendering.xslt",
                               nullptr, XML_PARSE_NONET));
    if (!doc)
        throw Exception(kLoadError);
    xsltStylesheetPtr style = xsltParseStylesheetDoc(doc.get());
    if (!style)
        throw Exception(kLoadError); // the document is still ours and goes with `doc`
    doc.release();                   // owned by the stylesheet from here on
    // A stylesheet that compiled with errors is freed here, together with the document it now
    // owns.
    if (style->errors > 0) {
        xsltFreeStylesheet(style);
        throw Exception(kLoadError);
    }
    return std::shared_ptr<TZqQuestionStylesheet>(new TZqQuestionStylesheet(style));
}

std::shared_ptr<TZqQuestionStylesheet> TZqQuestionStylesheet::Cached(const std::string &fileName)
{
    struct Entry {
        long long Stamp = -1;
        long long Size = -1;
        std::shared_ptr<TZqQuestionStylesheet> Sheet;
    };
    static std::mutex lock;
    static std::map<std::string, Entry> cache;

    struct stat info {};
    if (::stat(fileName.c_str(), &info) != 0)
        throw Exception(kLoadError);
    // Seconds and nanoseconds combine into one number; for example, 10 s and 5 ns give
    // 10000000005.
    const long long stamp = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    // The stat call runs unlocked, but lookup and compilation run under one process-wide lock, so
    // only one stylesheet compiles at a time. Entries are never removed.
    std::lock_guard<std::mutex> guard(lock);
    Entry &entry = cache[fileName];
    // A new entry has no sheet, so it always loads. If LoadFromFile throws, the entry keeps its
    // previous sheet and stamp, and the next call tries again.
    if (!entry.Sheet || entry.Stamp != stamp || entry.Size != info.st_size) {
        entry.Sheet = LoadFromFile(fileName);
        entry.Stamp = stamp;
        entry.Size = info.st_size;
    }
    // The shared pointer keeps this sheet alive for the caller even if a later reload replaces it
    // in the cache.
    return entry.Sheet;
}

void TZqQuestionStylesheet::SetOutputEncoding(const std::string &charset)
{
    // The charset is kept as given, and only the code page affects SerializeResult.
    m_codePage = GetCodePageFromCharset(charset);
    m_charset = charset;
}

std::string RenderQuestions(TZqSurvey4 &survey, const std::string &selection, const std::string &languageId,
                            TZqQuestionStylesheet &stylesheet, const XmlDocumentPtr &results, bool editControls)
{
    XmlDocumentPtr source = survey.GetNode().OwnerDocument();
    if (!source)
        throw Exception(kTransformError);
    // The selection document must outlive the transformation, because inputs.Selection points into
    // it.
    XmlDocumentPtr selectionDoc = CreateDOMDocument();
    if (!selectionDoc->LoadXML(selection))
        throw Exception(kTransformError + std::string(": ") + selectionDoc->ParseError().Reason);

    RenderInputs inputs;
    inputs.Selection = selectionDoc->DocumentElement().Raw();
    if (results)
        inputs.Results = results->DocumentElement().Raw();

    ErrorCapture errors;
    std::unique_ptr<xsltTransformContext, ContextDeleter> ctxt(
        xsltNewTransformContext(stylesheet.Raw(), source->Raw()));
    if (!ctxt)
        throw Exception(kTransformError);
    // This must be set before the stylesheet is applied, because PushNode reads it from _private
    // during the transformation.
    ctxt->_private = &inputs;
    xsltSetCtxtSecurityPrefs(RestrictedPrefs(), ctxt.get());
    xmlXPathRegisterFunc(ctxt->xpathCtxt, BAD_CAST "tavlo-selection", SelectionFunction);
    xmlXPathRegisterFunc(ctxt->xpathCtxt, BAD_CAST "tavlo-results", ResultsFunction);

    const std::string language = XPathLiteral(languageId);
    // The stylesheet's own words (the required mark) are chosen by the page's language tag.
    const std::string tag = XPathLiteral(LanguageTagOf(languageId, survey.GetLanguageName(languageId)));
    // libxslt evaluates every value as an XPath expression, so the language values go in as quoted
    // literals and editcontrols as '1' or '0'. Without results the parameter is left out, so the
    // stylesheet's default applies. The list must end with a null pointer.
    std::vector<const char *> params = {"qselection", "tavlo-selection()", "langmode", language.c_str(),
                                        "langtag", tag.c_str(), "editcontrols", editControls ? "'1'" : "'0'"};
    if (inputs.Results) {
        params.push_back("results");
        params.push_back("tavlo-results()");
    }
    params.push_back(nullptr);

    // The prepared context is passed in, so the registered functions and the restricted
    // preferences apply to this run.
    OwnedDoc result(xsltApplyStylesheetUser(stylesheet.Raw(), source->Raw(), params.data(), nullptr, nullptr,
                                            ctxt.get()));
    // A result can come back even after an error or a terminating message, so the context state is
    // checked as well.
    if (!result || ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED)
        throw Exception(FailureText(errors));
    return SerializeResult(result.get(), stylesheet);
}
