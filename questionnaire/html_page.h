#pragma once
// One page of a questionnaire as an HTML answer form: a display template whose
// "<!--ZQB...-->" placeholders are filled with the title, texts, rendered questions, buttons,
// hidden fields, progress numbers and the page's check script.

#include <string>

#include "foundation/xml_dom.h"

class TZqSurvey4;
class TZqQuestionStylesheet;

// The templates folder delivered with the program, with a trailing "/": "Templates" beside the
// executable when it exists, else <install prefix>/share/tavlo/Templates.
std::string TemplatesFolder();

// The page text in the page code page (the code page of the current language's charset).
//  PreviewAction        the form posts to preview_address; otherwise the page carries the hidden
//                       field "surveyid" and the action placeholder stays
//  TemplateFolder       folder of the display templates ("<templates>/Display/")
//  TemplateFromDocument take the template text from the document, not from the file named by
//                       display_template_filename + ".zqg"
//  Stylesheet           the question stylesheet; null uses the one of TemplatesFolder(),
//                       compiled once per process. Its output encoding is set to the page charset.
//  PreviousPages        start indexes of the pages answered before, each followed by a comma
//  StartIndex           first top-level question of the page (negative counts as 0)
//  Results              earlier answers for piping and for the stylesheet; may be null
//  NoValidation         leave the per-question checks out of the page script
//  EditControls         the preview's edit links
// Numbers and paginates the questions (dispid, pagenum, totalpages) unless the document stores
// its content flags. Raises Exception "Error loading template" when the stylesheet cannot be
// loaded, "Error rendering XSL question - Index: ..." for a question whose id is not a number,
// and passes on rendering, conversion and piping failures.
std::string GenerateHTML(TZqSurvey4 &survey, bool previewAction, const std::string &templateFolder,
                         bool templateFromDocument, TZqQuestionStylesheet *stylesheet,
                         const std::string &previousPages, int startIndex, const XmlDocumentPtr &results,
                         bool noValidation, bool editControls);

// Percent of Page out of Total, rounded to the nearest integer with halves to the even
// neighbour. A Total below 1 counts as 1.
int PercentComplete(int page, int total);
