// The names the stylesheet gives form fields and anchors are a contract with three parties: the
// answers table (through the field grammar), the page's checks and the preview's anchors. Render
// every style once and hold the output to all of them.

#include <gtest/gtest.h>

#include <libxml/HTMLparser.h>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "questionnaire/answer_fields.h"
#include "questionnaire/question_render.h"
#include "questionnaire/survey.h"
#include "questionnaire/validation_script.h"
#include "tests/questionnaire/page_fixture.h"

namespace {

// Deleter for the unique_ptr that owns the parsed page, so the libxml2 document is freed with
// xmlFreeDoc when its Rendered goes away.
struct HtmlDocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};

// Reads attribute Name of Node into a std::string, so callers can test with empty(). An absent
// attribute gives "", and the copy libxml2 returned is released with xmlFree.
std::string Attr(xmlNode *node, const char *name)
{
    xmlChar *value = xmlGetProp(node, BAD_CAST name);
    std::string text = value ? reinterpret_cast<const char *>(value) : "";
    xmlFree(value);
    return text;
}

// Tag match ignores case, so HTML tag names match however the markup spells them; text and comment
// nodes never match.
bool Is(xmlNode *node, const char *name)
{
    return node->type == XML_ELEMENT_NODE && xmlStrcasecmp(node->name, BAD_CAST name) == 0;
}

// Follows parent links all the way up, so a control counts as inside a fieldset however deeply it
// is nested in it.
bool HasAncestor(xmlNode *node, const char *name)
{
    for (xmlNode *p = node->parent; p; p = p->parent)
        if (Is(p, name))
            return true;
    return false;
}

// What one rendering holds, gathered in document order.
struct Rendered {
    // One form control: its name attribute, the name of the last anchor met before it in document
    // order, and its node for later attribute checks.
    struct Field {
        std::string Name;
        std::string Anchor; // the nearest anchor before the field
        xmlNode *Node;
    };
    // Fields keeps every control in order, with repeats such as a radio group's shared name;
    // FieldNames holds the distinct names that script references are looked up in.
    std::vector<Field> Fields;
    std::set<std::string> FieldNames;
    std::set<std::string> Anchors;
    // Values of each label's for attribute, matched against control ids.
    std::set<std::string> LabelTargets;
    std::vector<xmlNode *> TableHeaders;
    std::vector<xmlNode *> Fieldsets;
    // Owns the parsed document; the node pointers in Fields, TableHeaders and Fieldsets point into
    // it and are valid only while this Rendered lives.
    std::unique_ptr<xmlDoc, HtmlDocFree> Doc;

    // Depth-first, pre-order walk over Node and its later siblings. Anchor is one string shared by
    // reference through the whole recursion, so a named anchor becomes current for every later
    // element in document order, not just its descendants; controls before any anchor get "".
    void Walk(xmlNode *node, std::string &anchor)
    {
        for (; node; node = node->next) {
            if (node->type == XML_ELEMENT_NODE) {
                // An a element counts only with a non-empty name, so plain links leave the current
                // anchor as it was.
                if (Is(node, "a") && !Attr(node, "name").empty()) {
                    anchor = Attr(node, "name");
                    Anchors.insert(anchor);
                } else if (Is(node, "input") || Is(node, "select") || Is(node, "textarea")) {
                    Fields.push_back({Attr(node, "name"), anchor, node});
                    FieldNames.insert(Attr(node, "name"));
                } else if (Is(node, "label")) {
                    LabelTargets.insert(Attr(node, "for"));
                } else if (Is(node, "th")) {
                    TableHeaders.push_back(node);
                } else if (Is(node, "fieldset")) {
                    Fieldsets.push_back(node);
                }
            }
            // Children of matched elements are walked too, so controls nested inside labels, cells
            // or fieldsets are still found.
            Walk(node->children, anchor);
        }
    }
};

// Parses leniently as HTML, with errors and warnings silenced and no network access. If parsing
// fails, Doc stays null and the lists stay empty, which the assertion in SetUp catches.
Rendered Parse(const std::string &html)
{
    Rendered r;
    r.Doc.reset(htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "utf-8",
                               HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
    std::string anchor;
    if (r.Doc)
        r.Walk(xmlDocGetRootElement(r.Doc.get()), anchor);
    return r;
}

// The question an anchor stands before: "Question12" or "Question12_3" (member 3 of container 12).
TZqQuestion4 *AnchorQuestion(TZqSurvey4 &survey, const std::string &anchor)
{
    // Drops the 8-letter "Question" prefix and puts "zqb" in front, so the anchor is read by the
    // answer-field grammar: the container id comes out as QuestionId and the member number as
    // SubId1.
    const TZqFieldIds ids = ParseFieldName("zqb" + anchor.substr(8));
    TZqQuestion4 *q = survey.GetQuestions()->FindByID(ids.QuestionId);
    // A negative SubId1 means the anchor names a top-level question; an unknown id leaves null for
    // the caller's assertion.
    if (q && ids.SubId1 >= 0)
        q = q->GetSubQuestions()->FindByID(ids.SubId1);
    return q;
}

class PageNames : public ::testing::Test {
protected:
    // Renders the page once per test: every style from the fixture with display ids assigned, all
    // top-level ids selected in list order, UTF-8 output, and the last argument true, which turns
    // on the edit controls.
    void SetUp() override
    {
        survey = TZqSurvey4::CreateNew();
        page_fixture::AddEveryStyle(*survey);
        survey->AssignDisplayIDs();
        auto sheet = TZqQuestionStylesheet::LoadFromFile(page_fixture::StylesheetPath());
        sheet->SetOutputEncoding("utf-8");
        // Only top-level ids are selected; container members appear through their container.
        std::string sel = "<qsel>";
        for (int i = 0; i < survey->GetQuestions()->GetCount(); ++i)
            sel += "<id>" + std::to_string(survey->GetQuestions()->GetQuestion(i)->GetID()) + "</id>";
        html = RenderQuestions(*survey, sel + "</qsel>", "eng", *sheet, nullptr, true);
        rendered = Parse(html);
        // Stops the test when the page cannot be parsed, since every check reads from rendered.
        ASSERT_TRUE(rendered.Doc);
    }

    std::unique_ptr<TZqSurvey4> survey;
    std::string html;
    Rendered rendered;
};

// Every field resolves through the field grammar to the question it is shown with, so answers
// land in the right column; container members never fall onto top-level questions of their id.
TEST_F(PageNames, EveryFieldResolvesToItsQuestion)
{
    // The floor keeps the loop from passing without checking anything when the page renders few or
    // no fields.
    ASSERT_GT(rendered.Fields.size(), 60u);
    for (const Rendered::Field &f : rendered.Fields) {
        TZqQuestion4 *expected = AnchorQuestion(*survey, f.Anchor);
        ASSERT_NE(expected, nullptr) << f.Name << " after " << f.Anchor;
        int id = -1, sub1 = -1, sub2 = -1;
        TZqQuestion4 *found = nullptr;
        ASSERT_TRUE(survey->FindQuestionByField(f.Name, false, id, sub1, sub2, found)) << f.Name;
        // A data-block field resolves to the field itself, one level below its block.
        EXPECT_TRUE(found == expected || GetParentQuestion(*found) == expected)
            << f.Name << " resolves elsewhere than " << f.Anchor;
    }
}

// Every field and anchor a check refers to is on the page.
TEST_F(PageNames, ChecksFindTheirFieldsAndAnchors)
{
    // Group 1 is a field name as the script reaches it through aForm or document.MainForm, with an
    // optional Other or Comment suffix.
    const std::regex field(R"((?:aForm|document\.MainForm)\.(zqb[0-9_]+(?:Other|Comment)?))");
    // Group 1 is the target of an in-page jump, such as Question3 or Question15_2.
    const std::regex anchor(R"(#(Question[0-9_]+))");
    int references = 0;
    TZqQuestionList4 &questions = *survey->GetQuestions();
    for (int i = 0; i < questions.GetCount(); ++i) {
        const std::string script = GenerateValidationScript(*questions.GetQuestion(i), 65001, -1);
        for (std::sregex_iterator m(script.begin(), script.end(), field), end; m != end; ++m, ++references)
            EXPECT_TRUE(rendered.FieldNames.count((*m)[1])) << "check refers to missing field " << (*m)[1];
        for (std::sregex_iterator m(script.begin(), script.end(), anchor), end; m != end; ++m, ++references)
            EXPECT_TRUE(rendered.Anchors.count((*m)[1])) << "check jumps to missing anchor " << (*m)[1];
    }
    // Counts both kinds of reference, so a change in the scripts' syntax that stops the patterns
    // matching fails here instead of silently skipping every check above.
    EXPECT_GT(references, 50);
}

// Each visible control needs an id that some label targets, radios and checkboxes sit in a
// fieldset, every fieldset begins with a legend, and every table header states a col or row scope.
TEST_F(PageNames, EveryInputIsLabelled)
{
    for (const Rendered::Field &f : rendered.Fields) {
        // Hidden inputs are not shown, so they need no label.
        if (Attr(f.Node, "type") == "hidden")
            continue;
        const std::string id = Attr(f.Node, "id");
        EXPECT_FALSE(id.empty()) << f.Name;
        EXPECT_TRUE(rendered.LabelTargets.count(id)) << f.Name << " has no label";
        const std::string type = Attr(f.Node, "type");
        if (type == "radio" || type == "checkbox") {
            EXPECT_TRUE(HasAncestor(f.Node, "fieldset")) << f.Name << " is outside a fieldset";
        }
    }
    for (xmlNode *set : rendered.Fieldsets) {
        // Skips text nodes such as indentation, so the element tested is the fieldset's first
        // element child.
        xmlNode *first = set->children;
        while (first && first->type != XML_ELEMENT_NODE)
            first = first->next;
        EXPECT_TRUE(first && Is(first, "legend")) << "fieldset without a legend";
    }
    // Keeps the scope loop from passing with no headers at all.
    ASSERT_FALSE(rendered.TableHeaders.empty());
    for (xmlNode *th : rendered.TableHeaders) {
        const std::string scope = Attr(th, "scope");
        EXPECT_TRUE(scope == "col" || scope == "row");
    }
}

} // namespace
