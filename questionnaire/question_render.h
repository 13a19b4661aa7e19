#pragma once
// Turning the questions of one form page into HTML with the question stylesheet
// (Templates/QuestionRendering.xslt) over libxslt.
//
// The stylesheet receives five parameters: "qselection" (a node-set: the <qsel> element listing
// the page's question ids), "results" (a node-set: the <r> element of earlier answers; left at
// the stylesheet's default when there are none), "langmode" (the language id), "langtag" (its
// BCP 47 tag, "" when unknown) and "editcontrols" ("1" or "0"). libxslt only takes parameters
// as XPath expressions, so the two node-sets reach it through XPath functions registered on
// each transformation.

#include <memory>
#include <string>

#include "foundation/xml_dom.h"

struct _xsltStylesheet;
class TZqSurvey4;

// A compiled question stylesheet and the charset its output is produced in.
class TZqQuestionStylesheet {
public:
    ~TZqQuestionStylesheet();
    TZqQuestionStylesheet(const TZqQuestionStylesheet &) = delete;
    TZqQuestionStylesheet &operator=(const TZqQuestionStylesheet &) = delete;

    // Compiles a stylesheet file. Raises Exception "Error loading template" when the file
    // cannot be read or is not a stylesheet.
    static std::shared_ptr<TZqQuestionStylesheet> LoadFromFile(const std::string &fileName);
    // Same from stylesheet text (UTF-8).
    static std::shared_ptr<TZqQuestionStylesheet> LoadFromText(const std::string &xsltText);
    // The stylesheet of a file, compiled on first use and kept for the life of the process; a
    // file changed on disk since is compiled again. Raises like LoadFromFile.
    static std::shared_ptr<TZqQuestionStylesheet> Cached(const std::string &fileName);

    // Charset of the rendered HTML (a page charset such as "iso-8859-1" or "utf-8"); the text
    // comes out in the code page GetCodePageFromCharset gives for it. Default "iso-8859-1".
    void SetOutputEncoding(const std::string &charset);
    const std::string &OutputEncoding() const { return m_charset; }
    int OutputCodePage() const { return m_codePage; }

    _xsltStylesheet *Raw() const { return m_style; }

private:
    explicit TZqQuestionStylesheet(_xsltStylesheet *style);

    _xsltStylesheet *m_style = nullptr;
    std::string m_charset;
    int m_codePage = 0;
};

// Renders the questions that Selection lists ("<qsel><id>3</id>...</qsel>") from the survey's
// document, in the stylesheet's output code page. Results (root "r", one "v" per answer) may be
// null. An empty transformation output gives "". Raises Exception "Unknown transformation
// failure" (with libxslt's message after it when it gave one) when the transformation fails.
std::string RenderQuestions(TZqSurvey4 &survey, const std::string &selection,
                            const std::string &languageId, TZqQuestionStylesheet &stylesheet,
                            const XmlDocumentPtr &results, bool editControls);
