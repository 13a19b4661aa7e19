/*
 * Tests the question model. They cover the values a new TZqQuestion4 stores, how unknown or oddly
 * cased identifiers read back, and how analysis and export labels fall back from one field to
 * another. They also check how each style turns into export-header names and answer-table columns.
 * Most tests use the ModelTest fixture, whose Add, AddQuestion and AddResponse helpers append to
 * one survey, so ids start at 0 in creation order. Field names such as zqb1_0 below depend on that
 * order, so adding or reordering setup calls changes them. The last tests cover lookup, navigation
 * to the owning survey, copying on Add and rebuilding child lists after SetXML.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/string_list.h"
#include "foundation/xml_dom.h"
#include "questionnaire/answer_fields.h"
#include "tests/questionnaire/model_fixture.h"

namespace {

using QuestionTest = ModelTest;

TEST(NewQuestion, CarriesItsDefaultsAndReportSettings)
{
    auto q = TZqQuestion4::CreateNew();
    const XmlNode n = q->GetNode();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"@style", "qsSingleSelect"}, {"layout", "qlVertical"}, {"date_relationship", "drtAnyDate"},
        {"column_count", "1"}, {"sum_amount", "100"}, {"export_field", "0"}, {"include_in_report", "1"},
        {"suppress_subnumbers", "1"}, {"random_responses", "0"}, {"multiselect_count_style", "0"},
        {"column_color1", "C0C0C0"}, {"column_color2", "808080"}, {"column_color3", "C0C0C0"},
        {"matrix_color_applies_to", "catColumns"},
        {"report_element/chart_type", "ctUndefined"}, {"report_element/chart_background_style", "cbsSolid"},
        {"report_element/date_interval", "diYear"}, {"report_element/crosstab_date_interval", "diMonth"},
        {"report_element/gradient_to_color", "A4C7FF"}, {"report_element/gradient_from_color", "FFFFFF"},
        {"report_element/compare_questionid", "-1"}, {"report_element/compare_subid", "-1"},
        {"report_element/number_stepvalue", "10"}, {"report_element/crosstab_number_stepvalue", "10"},
        {"report_element/threed_effects", "1"}, {"report_element/legend_style", "1"},
    };
    for (const auto &[path, value] : expected)
        EXPECT_EQ(GetXMLValue(n, path, "<none>"), value) << path;
    // Exactly one report_element exists, so every "report_element/..." path above reads from the
    // same element.
    EXPECT_EQ(n.SelectNodes("report_element").size(), 1u);
    EXPECT_EQ(q->GetLanguage(), "eng");
}

TEST(NewQuestion, UnknownIdentifiersReadAsDefaults)
{
    auto q = TZqQuestion4::CreateNew();
    // Each stored value below is one the enum does not declare, or is empty, and each getter falls
    // back to the value a new question carries.
    q->SetValue("@style", "qsSpinner", false, true);
    q->SetValue("layout[1]", "", false, true);
    q->SetValue("matrix_type[1]", "mtThreeD", false, true);
    q->SetValue("date_relationship[1]", "drtSomeday", false, true);
    // Worked case: the style is stored as "qsSpinner" and still reads as qsSingleSelect;
    // "drtSomeday" reads as drtAnyDate.
    EXPECT_EQ(q->GetStyle(), qsSingleSelect);
    EXPECT_EQ(q->GetLayout(), qlVertical);
    EXPECT_EQ(q->GetMatrixType(), mtSingleSelect);
    EXPECT_EQ(q->GetDateRelationship(), drtAnyDate);

    // Identifiers are read without regard to letter case and written as declared.
    q->SetValue("@style", "QSRANKORDER", false, true);
    EXPECT_EQ(q->GetStyle(), qsRankOrder);
    // The setter writes the declared spelling, so a value read in any case is stored back in
    // canonical form.
    q->SetLayout(qlPullDown);
    EXPECT_EQ(GetXMLValue(q->GetNode(), "layout", ""), "qlPullDown");
}

TEST_F(QuestionTest, Labels)
{
    // html, analysis, exportText and dataName are the stored inputs; the two expect fields are
    // what the getters must return.
    struct Case {
        TZqQStyle style;
        std::string html, analysis, exportText, dataName;
        std::string expectAnalysis, expectExport;
    };
    // The analysis label takes the analysis text when set, else the HTML stripped of tags. The
    // export label takes the export text, else the analysis label. Hidden questions use only the
    // data name: with html "", analysis "Years" and data name "" both labels are empty. Entities
    // are decoded, &nbsp; becomes a plain space and a numeric entity becomes its UTF-8 bytes.
    const std::vector<Case> cases = {
        {qsText, "<b>Age</b>", "", "", "", "Age", "Age"},
        {qsText, "<b>Age</b>", "Years", "", "", "Years", "Years"},
        {qsText, "<b>Age</b>", "Years", "AGE", "", "Years", "AGE"},
        {qsHidden, "<b>Age</b>", "Years", "AGE", "src", "src", "src"},
        {qsHidden, "", "Years", "", "", "", ""},
        // The editor stores a paragraph and a line end; labels are the text a reader sees.
        {qsText, "<p>How old\r\nare you?</p>\n", "", "", "", "How old are you?", "How old are you?"},
        {qsText, "<p>Q&amp;A&nbsp;time &#8211; now</p>", "", "", "", "Q&A time \xE2\x80\x93 now",
         "Q&A time \xE2\x80\x93 now"},
    };
    // Every case adds a new question to the same survey instead of reusing one, so values never
    // leak between cases.
    for (const Case &c : cases) {
        TZqQuestion4 *q = Add(c.style);
        // The HTML text is stored per language, while the other labels are plain strings.
        q->SetLanguageString(qpHtmlText, c.html);
        q->SetString(qpAnalysisText, c.analysis);
        q->SetString(qpExportText, c.exportText);
        q->SetString(qpDataName, c.dataName);
        EXPECT_EQ(q->GetAnalysisText(), c.expectAnalysis) << c.html << "/" << c.analysis;
        EXPECT_EQ(q->GetExportText(), c.expectExport) << c.html << "/" << c.exportText;
    }

    TZqQuestion4 *q = Add(qsSingleSelect);
    // Responses follow a chain like questions, with one more step: the export label prefers the
    // code, then the analysis text, then the stripped HTML.
    TZqResponse4 *r = AddResponse(q, "<i>Blue</i>");
    EXPECT_EQ(r->GetAnalysisText(), "Blue");
    EXPECT_EQ(r->GetExportText(), "Blue");
    r->SetString(rpAnalysisText, "blue");
    EXPECT_EQ(r->GetExportText(), "blue");
    r->SetString(rpCode, "B");
    EXPECT_EQ(r->GetExportText(), "B");
    // Setting the code changes only the export label; the analysis label still comes from
    // rpAnalysisText.
    EXPECT_EQ(r->GetAnalysisText(), "blue");

    // Without qpExportOtherValue the "other" column is exported as "Other".
    EXPECT_EQ(q->GetOtherExportName(), "Other");
    q->SetString(qpExportOtherValue, "Else");
    EXPECT_EQ(q->GetOtherExportName(), "Else");
}

// Builds a matrix whose rows carry no responses of their own, so the titles must come from the
// matrix's choices.
TZqQuestion4 *addMatrix(TZqQuestionList4 *list, TZqMatrixType type)
{
    TZqQuestion4 *m = AddQuestion(list, qsMatrix, "M");
    // The matrix type is stored by its declared name, so OrdToString turns the enum into the same
    // text the model reads back.
    m->SetValue("matrix_type[1]", OrdToString(MatrixTypeTypeInfo(), type), true, true);
    AddQuestion(m->GetSubQuestions(), qsSingleSelect, "R1");
    AddQuestion(m->GetSubQuestions(), qsSingleSelect, "R2");
    // The two responses are the matrix's own, and both rows share them. Rows 0..1 and responses
    // 0..1 give the row_response suffixes, such as _1_0, seen in later field names.
    AddResponse(m, "Yes");
    AddResponse(m, "No");
    return m;
}

TEST_F(QuestionTest, ExportHeaderPerStyle)
{
    struct Case {
        const char *what;
        std::function<TZqQuestion4 *()> build;
        std::string header;
    };
    // Every header name ends with the separator, including the last, which gives the trailing
    // comma. With quoting on, a name holding a space or the separator is quoted, and the separator
    // inside it is replaced, so "Green, light" becomes "E:Green; light" in quotes.
    const std::vector<Case> cases = {
        {"single with other and comment",
         [&] {
             // The string passed to Add is the export text, which becomes the header name.
             TZqQuestion4 *q = Add(qsSingleSelect, "E");
             q->SetBoolean(qpIncludeOther, true);
             q->SetBoolean(qpIncludeComment, true);
             return q;
         },
         "E,E:Other,E:Comment,"},
        {"multiple select",
         [&] {
             // A multiple select gets one column per response, an "other" checkbox named by
             // qpExportOtherValue, an OtherText column and the comment.
             TZqQuestion4 *q = Add(qsMultipleSelect, "E");
             AddResponse(q, "Red");
             AddResponse(q, "Green, light");
             q->SetBoolean(qpIncludeOther, true);
             q->SetString(qpExportOtherValue, "Else");
             q->SetBoolean(qpIncludeComment, true);
             return q;
         },
         "E:Red,\"E:Green; light\",E:Else,E:OtherText,E:Comment,"},
        {"text", [&] { return Add(qsText, "Name here"); }, "\"Name here\","},
        {"hidden", [&] {
             TZqQuestion4 *q = Add(qsHidden, "ignored");
             q->SetString(qpDataName, "src");
             return q;
         }, "src,"},
        {"single-select matrix", [&] { return addMatrix(Questions(), mtSingleSelect); }, "R1,R2,"},
        {"multiple-select matrix",
         [&] {
             // For a check-box matrix each row/response pair becomes "Row:Response", while the
             // comment takes the matrix's own name.
             TZqQuestion4 *m = addMatrix(Questions(), mtMultipleSelect);
             m->SetBoolean(qpIncludeComment, true);
             return m;
         },
         "R1:Yes,R1:No,R2:Yes,R2:No,M:Comment,"},
        {"data block",
         [&] {
             TZqQuestion4 *q = Add(qsDataBlock, "B");
             AddQuestion(q->GetSubQuestions(), qsText, "F1");
             AddQuestion(q->GetSubQuestions(), qsSingleSelect, "F2");
             return q;
         },
         "F1,F2,"},
        {"rank order",
         [&] {
             // A rank order gets one column per rank, numbered from 1 and up to qpLength: "1:E"
             // through "3:E".
             TZqQuestion4 *q = Add(qsRankOrder, "E");
             q->SetInteger(qpLength, 3);
             return q;
         },
         "1:E,2:E,3:E,"},
        {"container",
         [&] {
             // A container adds nothing of its own; it lists its members' columns in order, matrix
             // rows included.
             TZqQuestion4 *c = Add(qsContainer, "C");
             AddQuestion(c->GetSubQuestions(), qsText, "T");
             addMatrix(c->GetSubQuestions(), mtSingleSelect);
             return c;
         },
         "T,R1,R2,"},
        {"header", [&] { return Add(qsHtmlHeader, "H"); }, ""},
        {"page break", [&] { return Add(qsPageBreak, "P"); }, ""},
        {"not exported",
         [&] {
             TZqQuestion4 *q = Add(qsText, "E");
             q->SetBoolean(qpExportField, false);
             return q;
         },
         ""},
    };
    for (const Case &c : cases) {
        TZqQuestion4 *q = c.build();
        // As these cases and the next test show, the first argument turns quoting on, the second
        // is the separator and the third replaces the separator inside a name.
        EXPECT_EQ(q->BuildExportHeader(true, ",", ";"), c.header) << c.what;
    }
}

TEST_F(QuestionTest, ExportHeaderWithoutQuotingUsesTheSeparator)
{
    TZqQuestion4 *q = Add(qsSingleSelect, "a b");
    q->SetBoolean(qpIncludeComment, true);
    // With quoting off, "a b" stays bare even though it holds a space, and the tab still ends each
    // name.
    EXPECT_EQ(q->BuildExportHeader(false, "\t", ""), "a b\ta b:Comment\t");
}

std::vector<std::string> fieldNames(TZqQuestion4 &q, TZqColumnOrder order)
{
    std::vector<std::string> names;
    // Keeps only the field names, in the order GetAnswerColumns returns them for the given
    // TZqColumnOrder.
    for (const TZqAnswerColumn &c : GetAnswerColumns(q, order))
        names.push_back(c.FieldName);
    return names;
}

TEST_F(QuestionTest, AnswerColumnsInTableOrder)
{
    TZqQuestion4 *single = Add(qsSingleSelect); // id 0
    single->SetBoolean(qpIncludeOther, true);
    single->SetBoolean(qpIncludeComment, true);
    // Table order puts the comment before "other", while export order matches the export header:
    // value, Other, Comment.
    EXPECT_EQ(fieldNames(*single, coTable),
              (std::vector<std::string>{"zqb0", "zqb0Comment", "zqb0Other"}));
    EXPECT_EQ(fieldNames(*single, coExport),
              (std::vector<std::string>{"zqb0", "zqb0Other", "zqb0Comment"}));

    TZqQuestion4 *multi = Add(qsMultipleSelect); // id 1
    AddResponse(multi, "a");
    AddResponse(multi, "b");
    multi->SetBoolean(qpIncludeOther, true);
    multi->SetBoolean(qpIncludeComment, true);
    // A multiple select stores one column per response, then the comment, then "zqb1" for the
    // "other" checkbox and "zqb1Other" for its text.
    EXPECT_EQ(fieldNames(*multi, coTable),
              (std::vector<std::string>{"zqb1_0", "zqb1_1", "zqb1Comment", "zqb1", "zqb1Other"}));

    TZqQuestion4 *matrix = addMatrix(Questions(), mtMultipleSelect); // id 2
    matrix->SetBoolean(qpIncludeComment, true);
    // In a check-box matrix the comment comes first, followed by rows times responses as
    // zqb2_row_response.
    EXPECT_EQ(fieldNames(*matrix, coTable),
              (std::vector<std::string>{"zqb2Comment", "zqb2_0_0", "zqb2_0_1", "zqb2_1_0", "zqb2_1_1"}));

    TZqQuestion4 *rank = Add(qsRankOrder); // id 3
    rank->SetInteger(qpLength, 2);
    // A rank order has one column per rank, numbered from 0 in the field name even though the
    // export header counts from 1.
    EXPECT_EQ(fieldNames(*rank, coTable), (std::vector<std::string>{"zqb3_0", "zqb3_1"}));
}

TEST_F(QuestionTest, AnswerColumnKinds)
{
    struct Case {
        TZqQStyle style;
        int length;
        TZqAnswerColumnKind kind;
        int size;
    };
    // Text with a positive length becomes a sized text column; with zero or a negative length it
    // becomes a memo of size 0. Hidden questions always get text of size 250.
    const std::vector<Case> cases = {
        {qsText, 80, ackText, 80}, {qsText, 0, ackMemo, 0}, {qsText, -5, ackMemo, 0},
        {qsDate, 0, ackDate, 0},   {qsNumeric, 0, ackFloat, 0}, {qsHidden, 0, ackText, 250},
    };
    for (const Case &c : cases) {
        TZqQuestion4 *q = Add(c.style);
        q->SetInteger(qpLength, c.length);
        const auto columns = GetAnswerColumns(*q, coTable);
        // ASSERT rather than EXPECT, so columns[0] is only read when exactly one column exists.
        ASSERT_EQ(columns.size(), 1u);
        EXPECT_EQ(columns[0].Kind, c.kind) << c.style;
        EXPECT_EQ(columns[0].Size, c.size) << c.style;
        EXPECT_TRUE(columns[0].Stored);
    }

    // A comment box without a length keeps its text whole.
    TZqQuestion4 *q = Add(qsSingleSelect);
    q->SetBoolean(qpIncludeComment, true);
    const auto columns = GetAnswerColumns(*q, coTable);
    ASSERT_EQ(columns.size(), 2u);
    // Index 1 is the comment, because column 0 is the choice itself.
    EXPECT_EQ(columns[1].Kind, ackMemo);

    // Data-block fields of other styles are not table columns.
    TZqQuestion4 *block = Add(qsDataBlock);
    AddQuestion(block->GetSubQuestions(), qsNumeric);
    AddQuestion(block->GetSubQuestions(), qsSingleSelect);
    const auto fields = GetAnswerColumns(*block, coTable);
    // Both block fields are listed as columns; only the numeric one is stored in the table.
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_TRUE(fields[0].Stored);
    EXPECT_FALSE(fields[1].Stored);
}

// Members answer by their own style under the container's name, as the page names their fields.
TEST_F(QuestionTest, ContainerMembersAnswerUnderTheContainersName)
{
    TZqQuestion4 *container = Add(qsContainer); // id 0
    TZqQuestion4 *single = AddQuestion(container->GetSubQuestions(), qsSingleSelect); // 0
    single->SetBoolean(qpIncludeOther, true);
    TZqQuestion4 *multi = AddQuestion(container->GetSubQuestions(), qsMultipleSelect); // 1
    AddResponse(multi, "a");
    AddQuestion(container->GetSubQuestions(), qsDate);                    // 2
    addMatrix(container->GetSubQuestions(), mtMultipleSelect);            // 3
    TZqQuestion4 *block = AddQuestion(container->GetSubQuestions(), qsDataBlock); // 4
    AddQuestion(block->GetSubQuestions(), qsNumeric);
    TZqQuestion4 *rank = AddQuestion(container->GetSubQuestions(), qsRankOrder); // 5
    rank->SetInteger(qpLength, 1);

    // Each member is named zqb0_<member index> with its usual suffixes. The single-select member
    // also gets an Other column, and the check-box matrix expands to rows times responses.
    EXPECT_EQ(fieldNames(*container, coTable),
              (std::vector<std::string>{"zqb0_0", "zqb0_0Other", "zqb0_1_0", "zqb0_2", "zqb0_3_0_0", "zqb0_3_0_1",
                                        "zqb0_3_1_0", "zqb0_3_1_1", "zqb0_4_0", "zqb0_5_0"}));
    // The index sequence is 0 and 1 for the single select, 2 for the multiple select, 3 for the
    // date, 4..7 for the matrix, 8 for the data-block field and 9 for the rank, which the Kind
    // checks below rely on.
    const auto columns = GetAnswerColumns(*container, coTable);
    EXPECT_TRUE(std::all_of(columns.begin(), columns.end(), [](const TZqAnswerColumn &c) { return c.Stored; }));
    EXPECT_EQ(columns[3].Kind, ackDate);
    EXPECT_EQ(columns[8].Kind, ackFloat);
    // Rank positions are stored as integers, while a numeric block field is a float.
    EXPECT_EQ(columns[9].Kind, ackInteger);
}

TEST_F(QuestionTest, ListsAndNavigation)
{
    TZqQuestion4 *top = Add(qsMatrix);
    TZqQuestion4 *row = AddQuestion(top->GetSubQuestions(), qsSingleSelect);
    // FindByID returns nullptr for an unknown id. GetQuestion takes an index and throws EListError
    // past the end: only index 0 exists at the top level.
    EXPECT_EQ(Questions()->FindByID(0), top);
    EXPECT_EQ(Questions()->FindByID(42), nullptr);
    EXPECT_THROW(Questions()->GetQuestion(1), EListError);
    EXPECT_EQ(top->GetResponses()->FindByID(0), nullptr);
    EXPECT_THROW(top->GetResponses()->GetResponse(0), EListError);

    // The owner survey is found from any depth, while GetParentQuestion is nullptr at the top
    // level.
    EXPECT_EQ(GetOwnerSurvey(*top), m_survey.get());
    EXPECT_EQ(GetOwnerSurvey(*row), m_survey.get());
    EXPECT_EQ(GetParentQuestion(*top), nullptr);
    EXPECT_EQ(GetParentQuestion(*row), top);

    auto loose = TZqQuestion4::CreateNew();
    // A free question has no survey, so GetOwnerSurvey throws an Exception with this exact message
    // instead of returning null.
    try {
        GetOwnerSurvey(*loose);
        ADD_FAILURE() << "a free question has no survey";
    } catch (const Exception &e) {
        EXPECT_STREQ(e.what(), "Question not included in a survey");
    }
}

TEST_F(QuestionTest, AddingCopiesThePrototypeWithANewId)
{
    auto proto = TZqQuestion4::CreateNew();
    proto->SetID(7);
    proto->SetString(qpExportText, "copy");
    // Add inserts a copy and gives it the list's next id; the prototype is not changed.
    Questions()->Add(*proto);
    Questions()->Add(*proto);
    EXPECT_EQ(proto->GetID(), 7);
    // The ids 0 and 1 come from the list, not from the prototype's 7, while the other stored
    // values carry over.
    EXPECT_EQ(Questions()->GetQuestion(0)->GetID(), 0);
    EXPECT_EQ(Questions()->GetQuestion(1)->GetID(), 1);
    EXPECT_EQ(Questions()->GetQuestion(1)->GetExportText(), "copy");
    EXPECT_EQ(Questions()->GetQuestion(1)->GetStyle(), qsSingleSelect);
}

TEST_F(QuestionTest, ReplacingTheXmlRebuildsChildLists)
{
    TZqQuestion4 *q = Add(qsSingleSelect);
    AddResponse(q, "old");
    ASSERT_EQ(q->GetResponses()->GetCount(), 1);
    // The new XML declares a different style and two responses but no question_items element.
    q->SetXML(u"<question id=\"0\" style=\"qsMultipleSelect\"><response_items last_id=\"1\">"
              u"<response id=\"0\"/><response id=\"1\"/></response_items></question>");
    EXPECT_EQ(q->GetStyle(), qsMultipleSelect);
    // The response list is rebuilt from the new node instead of keeping the old "old" response,
    // and the empty sub-question list shows children come only from the XML.
    EXPECT_EQ(q->GetResponses()->GetCount(), 2);
    EXPECT_EQ(q->GetSubQuestions()->GetCount(), 0);
}

} // namespace
