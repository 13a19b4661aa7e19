/*
 * Tests the JavaScript form checks generated for each question through ChecksTest's Checks helper
 * and GenerateValidationScript. They also cover the e-mail check, the page script skeleton and the
 * text helpers EscapeScriptString and PlainConvert. The first group compares whole fragments line
 * for line, so any change of spacing or wording fails them. Later groups check the pieces that
 * matter: when no check is emitted, number and date bounds, escaping, that generation leaves the
 * document unchanged, numbering in alerts, fallback messages and field names inside containers.
 * Fields are named zqb<id> with one _<index> per nesting level. A failing check alerts, jumps to
 * #Question<id>, marks the field with ShowFieldError and returns false.
 */
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/exceptions.h"
#include "tests/questionnaire/checks_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// ---- exact fragments ---------------------------------------------------------------------------

struct FragmentCase {
    const char *name;
    // Takes the fixture so that a capture-less lambda can call its member AddWith.
    std::function<TZqQuestion4 *(ChecksTest &)> build;
    std::string expected;
};

TEST_F(ChecksTest, FragmentsMatchTheirTextLineForLine)
{
    const std::vector<FragmentCase> cases = {
        {"text neither required nor masked",
         [](ChecksTest &t) { return t.AddWith(qsText); }, ""},
        {"required text with mask 999",
         [](ChecksTest &t) {
             // Required marks the question and returns it, so it can wrap AddWith inline.
             TZqQuestion4 *q = ChecksTest::Required(t.AddWith(qsText));
             // The required check comes first and the mask check second, each as its own block
             // with its own alert.
             q->SetString(qpInputMask, "999");
             return q;
         },
         Lines({"", " if (IsFieldEmpty( aForm.zqb0 ))", " {",
                "  alert( \"1) You must enter a value in the following field\" );",
                "  window.location=\"#Question0\";", "  ShowFieldError( aForm.zqb0, \"You must enter a value in the following field\" );", "  return( false );", " }", "", "",
                " if (!ValidateMask( aForm.zqb0.value, \"999\" ))", " {",
                "  alert( \"1) This field must be entered using the following format: 999\" );",
                "  window.location=\"#Question0\";", "  ShowFieldError( aForm.zqb0, \"This field must be entered using the following format: 999\" );", "  return( false );", " }", ""})},
        {"optional number 1-5",
         [](ChecksTest &t) {
             // An optional number gets its range check only inside !IsFieldEmpty, so a blank field
             // passes.
             TZqQuestion4 *q = t.AddWith(qsNumeric);
             q->SetInteger(qpMinValue, 1);
             q->SetInteger(qpMaxValue, 5);
             return q;
         },
         Lines({"", " if (!IsFieldEmpty( aForm.zqb0 ))", " {", "",
                "  if (!IsNumberBetween( aForm.zqb0.value, 1, 5 ))", "  {",
                "   alert( \"1) You must enter a value in the range 1-5\" );",
                "   window.location=\"#Question0\";", "   ShowFieldError( aForm.zqb0, \"You must enter a value in the range 1-5\" );", "   return( false );", "  }", "", " }"})},
        {"optional date on or before 2010-06-30",
         [](ChecksTest &t) {
             TZqQuestion4 *q = t.AddWith(qsDate);
             // An inclusive bound becomes a strict comparison against the next day: "on or before"
             // turns into "before" the following day.
             q->SetDateRelationship(drtOnOrBeforeDate1);
             ChecksTest::SetDate(q, qpDate1, 2010, 6, 30);
             return q;
         },
         Lines({"", " if (!IsFieldEmpty( aForm.zqb0 ))", " {",
                "  if (IsValidDate( aForm.zqb0.value ))", "  {",
                "   if (!CompareDates( aForm.zqb0.value, styleIsBefore, \"2010-07-01\" ))", "   {",
                "    alert( \"1) The date must be before 2010-07-01\" );",
                "    window.location=\"#Question0\";", "    ShowFieldError( aForm.zqb0, \"The date must be before 2010-07-01\" );", "    return( false );", "   }", "  }",
                "  else", "  {",
                "   alert( \"1) This field must be entered using the following format: YYYY-MM-DD\" );",
                "   window.location=\"#Question0\";", "   ShowFieldError( aForm.zqb0, \"This field must be entered using the following format: YYYY-MM-DD\" );", "   return( false );", "  }", " }"})},
        {"required date on or after 2010-06-30",
         [](ChecksTest &t) {
             // A required date gets the empty check first. The date checks then run at the top
             // level, not nested in an "if not empty" block as in the optional case above.
             TZqQuestion4 *q = ChecksTest::Required(t.AddWith(qsDate));
             // "On or after" becomes a strict "after" against the day before the stored date.
             q->SetDateRelationship(drtOnOrAfterDate1);
             ChecksTest::SetDate(q, qpDate1, 2010, 6, 30);
             return q;
         },
         Lines({"", " if (IsFieldEmpty( aForm.zqb0 ))", " {",
                "  alert( \"1) You must enter a value in the following field\" );",
                "  window.location=\"#Question0\";", "  ShowFieldError( aForm.zqb0, \"You must enter a value in the following field\" );", "  return( false );", " }", "",
                " if (IsValidDate( aForm.zqb0.value ))", " {",
                "  if (!CompareDates( aForm.zqb0.value, styleIsAfter, \"2010-06-29\" ))", "  {",
                "   alert( \"1) The date must be after 2010-06-29\" );",
                "   window.location=\"#Question0\";", "   ShowFieldError( aForm.zqb0, \"The date must be after 2010-06-29\" );", "   return( false );", "  }", " }", " else",
                " {", "  alert( \"1) This field must be entered using the following format: YYYY-MM-DD\" );",
                "  window.location=\"#Question0\";", "  ShowFieldError( aForm.zqb0, \"This field must be entered using the following format: YYYY-MM-DD\" );", "  return( false );", " }"})},
        {"required multiple choice, other and three responses, at least 2",
         [](ChecksTest &t) {
             // The second argument to AddWith is the number of responses. The count sums the
             // "other" checkbox zqb0 and each response zqb0_0..zqb0_2.
             TZqQuestion4 *q = ChecksTest::Required(t.AddWith(qsMultipleSelect, 3));
             q->SetBoolean(qpIncludeOther, true);
             q->SetInteger(qpMultiselectCountRequired, 2);
             // As the alerts show, count style 2 means "at least" and style 1 means "at most" the
             // required count.
             q->SetInteger(qpMultiselectCountStyle, 2);
             return q;
         },
         Lines({"",
                " iCount = aForm.zqb0.checked + aForm.zqb0_0.checked + aForm.zqb0_1.checked + "
                "aForm.zqb0_2.checked;",
                " if (iCount < 2)", " {",
                "  alert( \"1) You must select at least 2 of the following options\" );",
                "  window.location=\"#Question0\";", "  ShowFieldError( aForm.zqb0, \"You must select at least 2 of the following options\" );", "  return( false );", " }", ""})},
        {"required multiple choice, at most 1",
         [](ChecksTest &t) {
             TZqQuestion4 *q = ChecksTest::Required(t.AddWith(qsMultipleSelect, 1));
             q->SetInteger(qpMultiselectCountRequired, 1);
             // Without "other" the first field is zqb0_0, so the alert and the field mark point to
             // it.
             q->SetInteger(qpMultiselectCountStyle, 1);
             return q;
         },
         Lines({"", " iCount = aForm.zqb0_0.checked;", " if (iCount > 1)", " {",
                "  alert( \"1) You must select at most 1 of the following options\" );",
                "  window.location=\"#Question0\";", "  ShowFieldError( aForm.zqb0_0, \"You must select at most 1 of the following options\" );", "  return( false );", " }", ""})},
        {"required pull-down",
         [](ChecksTest &t) {
             TZqQuestion4 *q = ChecksTest::Required(t.AddWith(qsSingleSelect, 2));
             // A pull-down is checked by testing that its first entry is not the one selected.
             q->SetLayout(qlPullDown);
             return q;
         },
         Lines({"", " if (aForm.zqb0.selectedIndex == 0)", " {",
                "   alert( \"1) You must select at least one of the following options\" );",
                "   window.location=\"#Question0\";", "   ShowFieldError( aForm.zqb0, \"You must select at least one of the following options\" );", "   return( false );", " }", ""})},
        {"required radio group",
         [](ChecksTest &t) {
             // Radio buttons are counted both ways: a single button has no length, so its checked
             // flag is read directly.
             return ChecksTest::Required(t.AddWith(qsSingleSelect, 2));
         },
         Lines({"", " iCount = 0;", " if ( aForm.zqb0.length == undefined )", " {",
                "   if ( aForm.zqb0.checked ) iCount++;", " }",
                " else for ( var i = 0; i < aForm.zqb0.length; i++ )", " {",
                "   if ( aForm.zqb0[i].checked ) iCount++;", " }", " if (iCount < 1)", " {",
                "   alert( \"1) You must select at least one of the following options\" );",
                "   window.location=\"#Question0\";", "   ShowFieldError( aForm.zqb0, \"You must select at least one of the following options\" );", "   return( false );", " }", ""})},
        {"rank order without ranks",
         [](ChecksTest &t) { return t.AddWith(qsRankOrder, 3); },
         Lines({"", " if (!IsSelectUnique( [] ) )", " {", "  alert( \"1) The ranks must be unique\" );",
                "  window.location=\"#Question0\";", "  ShowFieldError( [], \"The ranks must be unique\" );", "  return( false );", " }", ""})},
        {"required rank order of two",
         [](ChecksTest &t) {
             TZqQuestion4 *q = ChecksTest::Required(t.AddWith(qsRankOrder, 3));
             // Only the first two of the three ranks are checked. The uniqueness list refers to
             // them through document.MainForm, while the required checks use aForm.
             q->SetInteger(qpLength, 2);
             return q;
         },
         Lines({"", " if (!IsSelectUnique( [document.MainForm.zqb0_0,document.MainForm.zqb0_1] ) )",
                " {", "  alert( \"1) The ranks must be unique\" );", "  window.location=\"#Question0\";", "  ShowFieldError( [document.MainForm.zqb0_0,document.MainForm.zqb0_1], \"The ranks must be unique\" );",
                "  return( false );", " }", "", "", " if ( aForm.zqb0_0.selectedIndex == 0 )", " {",
                "  alert( \"1) You must enter a value in the following field\" );",
                "  window.location=\"#Question0\";", "  ShowFieldError( aForm.zqb0_0, \"You must enter a value in the following field\" );", "  return( false );", " }", "", "",
                " if ( aForm.zqb0_1.selectedIndex == 0 )", " {",
                "  alert( \"1) You must enter a value in the following field\" );",
                "  window.location=\"#Question0\";", "  ShowFieldError( aForm.zqb0_1, \"You must enter a value in the following field\" );", "  return( false );", " }", ""})},
        {"data block adding up to 100",
         [](ChecksTest &t) {
             TZqQuestion4 *block = t.AddWith(qsDataBlock);
             // The sum must equal the question's sum_amount, which is 100 for a new question; each
             // field is wrapped in Number before adding.
             block->SetBoolean(qpEnableSum, true);
             AddQuestion(block->GetSubQuestions(), qsNumeric);
             // Only the second field is required, so only zqb0_1 gets an empty check, while the
             // sum covers both fields.
             ChecksTest::Required(AddQuestion(block->GetSubQuestions(), qsNumeric));
             return block;
         },
         Lines({"", " if (IsFieldEmpty( aForm.zqb0_1 ))", " {",
                "  alert( \"1) You must enter a value in the following field\" );",
                "  window.location=\"#Question0\";", "  ShowFieldError( aForm.zqb0_1, \"You must enter a value in the following field\" );", "  return( false );", " }", "", "",
                " if (Number( aForm.zqb0_0.value )+Number( aForm.zqb0_1.value )!=100)", " {",
                "  alert( \"1) The sum of these values must total  100\" );",
                "  window.location=\"#Question0\";", "  ShowFieldError( [aForm.zqb0_0,aForm.zqb0_1], \"The sum of these values must total  100\" );", "  return( false );", " }", ""})},
        {"hidden question", [](ChecksTest &t) { return t.AddWith(qsHidden); }, ""},
    };
    for (const FragmentCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh survey per case keeps the question at id 0 and its label at "1)".
        m_survey = TZqSurvey4::CreateNew();
        TZqQuestion4 *q = c.build(*this);
        EXPECT_EQ(Checks(q), c.expected);
    }
}

TEST_F(ChecksTest, UnrequiredChoicesHaveNoChecksWhateverTheirCounts)
{
    // The counts are set but the question is not required, so nothing is emitted.
    TZqQuestion4 *multi = AddWith(qsMultipleSelect, 3);
    multi->SetInteger(qpMultiselectCountRequired, 2);
    multi->SetInteger(qpMultiselectCountStyle, 2);
    EXPECT_EQ(Checks(multi), "");
    EXPECT_EQ(Checks(AddWith(qsSingleSelect, 3)), "");
}

// ---- faults the generators guard against -------------------------------------------------------

TEST_F(ChecksTest, NothingToCountGivesNoCheck)
{
    // The count or sum would be an empty expression ("iCount = " and nothing), and a list or
    // group without entries could never be answered.
    EXPECT_EQ(Checks(Required(AddWith(qsMultipleSelect))), "");
    EXPECT_EQ(Checks(Required(AddWith(qsSingleSelect))), "");
    TZqQuestion4 *block = AddWith(qsDataBlock);
    block->SetBoolean(qpEnableSum, true);
    EXPECT_EQ(Checks(block), "");

    // This is the fourth question added in this test, hence id 3. "Other" alone is something to
    // count, so a check appears.
    TZqQuestion4 *onlyOther = Required(AddWith(qsMultipleSelect));
    onlyOther->SetBoolean(qpIncludeOther, true);
    EXPECT_THAT(Checks(onlyOther), HasSubstr(" iCount = aForm.zqb3.checked;\r\n"));
}

TEST_F(ChecksTest, RequiredMultipleChoiceWithoutCountAsksForOne)
{
    // With no count set, a required multiple choice asks for at least 1 and puts that number in
    // the message.
    const std::string checks = Checks(Required(AddWith(qsMultipleSelect, 2)));
    EXPECT_THAT(checks, HasSubstr(" if (iCount < 1)\r\n"));
    EXPECT_THAT(checks, HasSubstr("You must select at least 1 of the following options"));
}

TEST_F(ChecksTest, NumberBoundsThatAreNotStoredAreOpen)
{
    struct Case {
        // An empty string means the bound is left unstored.
        const char *min, *max;
        bool required;
        std::string call, range; // empty call: no range check at all
    };
    const std::vector<Case> cases = {
        {"", "", false, "", ""},
        {"", "", true, "", ""},
        {"0", "0", false, "aForm.zqb{id}.value, 0, 0 ))", "0-0"},
        {"3", "", false, "aForm.zqb{id}.value, 3, Infinity ))", ">= 3"},
        {"", "-2", true, "aForm.zqb{id}.value, -Infinity, -2 ))", "<= -2"},
    };
    for (const Case &c : cases) {
        TZqQuestion4 *q = AddWith(qsNumeric);
        if (*c.min)
            q->SetString(qpMinValue, c.min);
        if (*c.max)
            q->SetString(qpMaxValue, c.max);
        if (c.required)
            Required(q);
        const std::string checks = Checks(q);
        SCOPED_TRACE(std::string(c.min) + ".." + c.max);
        // IsFieldEmpty appears either as the required check or as the "skip when blank" wrapper
        // around a range check.
        EXPECT_EQ(checks.find("IsFieldEmpty") != std::string::npos, c.required || !c.call.empty());
        if (c.call.empty()) {
            EXPECT_THAT(checks, Not(HasSubstr("IsNumberBetween")));
            continue;
        }
        std::string call = c.call;
        // Questions build up in one fixture, so the real id replaces the placeholder.
        call.replace(call.find("{id}"), 4, std::to_string(q->GetID()));
        EXPECT_THAT(checks, HasSubstr("IsNumberBetween( " + call));
        EXPECT_THAT(checks, HasSubstr("in the range " + c.range + "\" );"));
    }
}

TEST_F(ChecksTest, BetweenAndOutsideUseBothDates)
{
    TZqQuestion4 *between = AddWith(qsDate);
    between->SetDateRelationship(drtBetweenDate1AndDate2);
    // Stored the wrong way round: the range is the same.
    SetDate(between, qpDate1, 2010, 12, 31);
    SetDate(between, qpDate2, 2010, 1, 1);
    const std::string b = Checks(between);
    EXPECT_THAT(b, HasSubstr("if (!CompareDates( aForm.zqb0.value, styleIsAfter, \"2009-12-31\" ))"));
    EXPECT_THAT(b, HasSubstr("if (!CompareDates( aForm.zqb0.value, styleIsBefore, \"2011-01-01\" ))"));
    EXPECT_THAT(b, HasSubstr("The date must be after 2009-12-31\" );"));
    EXPECT_THAT(b, HasSubstr("The date must be before 2011-01-01\" );"));

    TZqQuestion4 *outside = AddWith(qsDate);
    // "Outside" compares against the stored dates themselves, not shifted by a day. Both tests are
    // joined with &&, and their messages are joined with " / ".
    outside->SetDateRelationship(drtOutsideDate1AndDate2);
    SetDate(outside, qpDate1, 2010, 1, 1);
    SetDate(outside, qpDate2, 2010, 12, 31);
    const std::string o = Checks(outside);
    EXPECT_THAT(o, HasSubstr("if (!CompareDates( aForm.zqb1.value, styleIsBefore, \"2010-01-01\" ) && "
                             "!CompareDates( aForm.zqb1.value, styleIsAfter, \"2010-12-31\" ))"));
    EXPECT_THAT(o, HasSubstr("The date must be before 2010-01-01 / The date must be after 2010-12-31"));
}

TEST_F(ChecksTest, TextsAndMasksAreEscapedForTheScriptString)
{
    // The message holds quotes, a backslash, a newline and a closing script tag, all of which must
    // be escaped inside a script string.
    m_survey->SetLanguageString(spValidationUseFormat, "Say \"it\"\\ like\nthis </script>");
    TZqQuestion4 *q = AddWith(qsText);
    q->SetString(qpInputMask, "9\"9'");
    const std::string checks = Checks(q);
    // The mask is escaped as well, including its single quote.
    EXPECT_THAT(checks, HasSubstr("ValidateMask( aForm.zqb0.value, \"9\\\"9\\'\" )"));
    EXPECT_THAT(checks, HasSubstr("alert( \"1) Say \\\"it\\\"\\\\ like\\nthis \\x3C/script> 9\\\"9\\'\" );"));
    // Every "</" has become "\x3C/", so nothing in the output reads as the start of a closing tag.
    EXPECT_THAT(checks, Not(HasSubstr("</")));
}

TEST_F(ChecksTest, GeneratingChecksLeavesTheDocumentAsItWas)
{
    TZqQuestion4 *matrix = AddWith(qsMatrix);
    // The matrix is a pull-down while its rows say vertical; the checks must follow the matrix
    // without writing that layout into the rows.
    matrix->SetLayout(qlPullDown);
    for (int i = 0; i < 2; ++i) {
        TZqQuestion4 *row = Required(AddWith(qsSingleSelect, 2, matrix->GetSubQuestions()));
        row->SetLayout(qlVertical);
    }
    Required(AddWith(qsSingleSelect));    // no response_items element at all
    AddWith(qsContainer);                 // no question_items element at all
    AddWith(qsDataBlock)->SetBoolean(qpEnableSum, true);
    // Display ids are assigned and the flag cleared first, so the snapshot and flag compare only
    // what generating does.
    m_survey->AssignDisplayIDs();
    m_survey->SetModified(false);
    const std::u16string before = m_survey->GetXML();

    std::string checks;
    // Generates for every top-level question directly, not through the Checks helper.
    for (int i = 0; i < Questions()->GetCount(); ++i)
        checks += GenerateValidationScript(*Questions()->GetQuestion(i), kLatin1, -1);

    // The matrix rows are still checked as lists ...
    EXPECT_THAT(checks, HasSubstr(" if (aForm.zqb0_0.selectedIndex == 0)"));
    EXPECT_THAT(checks, HasSubstr(" if (aForm.zqb0_1.selectedIndex == 0)"));
    // ... without their layout being rewritten, or anything else.
    EXPECT_EQ(m_survey->GetXML(), before);
    EXPECT_FALSE(m_survey->Modified());
}

// ---- names and labels --------------------------------------------------------------------------

TEST_F(ChecksTest, LabelsFollowNumberingAndItsSuppression)
{
    // The header takes no number, so the text question is 1, the matrix is 2 with rows 2.1 and
    // 2.2, and the block is 3.
    Add(qsHtmlHeader);
    TZqQuestion4 *text = Required(AddWith(qsText));
    TZqQuestion4 *matrix = AddWith(qsMatrix);
    Required(AddWith(qsSingleSelect, 2, matrix->GetSubQuestions()));
    Required(AddWith(qsSingleSelect, 2, matrix->GetSubQuestions()));
    TZqQuestion4 *block = AddWith(qsDataBlock);
    Required(AddWith(qsDate, 0, block->GetSubQuestions()));

    EXPECT_THAT(Checks(text), HasSubstr("alert( \"1) You must enter"));
    // Both rows are required, so the alerts of both 2.1 and 2.2 appear; this looks for the second.
    EXPECT_THAT(Checks(matrix), HasSubstr("alert( \"2.2) You must select"));
    EXPECT_THAT(Checks(block), HasSubstr("alert( \"3) You must enter"));

    m_survey->SetBoolean(spSuppressQuestionNumbers, true);
    EXPECT_THAT(Checks(text), HasSubstr("alert( \"You must enter"));
    EXPECT_THAT(Checks(block), HasSubstr("alert( \"You must enter"));
    // Rows keep their numbers: without them the alerts could not tell the rows apart.
    EXPECT_THAT(Checks(matrix), HasSubstr("alert( \"2.1) You must select"));
}

// A member of a container is shown numbered under its container ("2.1."); its alerts say so.
TEST_F(ChecksTest, ContainerMembersAreNumberedAsShown)
{
    Required(AddWith(qsText));                                   // 1
    TZqQuestion4 *container = AddWith(qsContainer);              // 2
    container->SetBoolean(qpSuppressSubnumbers, false); // new containers hide their members' numbers
    TZqQuestionList4 *members = container->GetSubQuestions();
    Required(AddWith(qsText, 0, members));                       // 2.1
    TZqQuestion4 *block = AddWith(qsDataBlock, 0, members);      // 2.2
    Required(AddWith(qsNumeric, 0, block->GetSubQuestions()));
    TZqQuestion4 *grid = AddWith(qsMatrix, 0, members);          // 2.3, rows 2.3.1 and 2.3.2
    AddWith(qsSingleSelect, 2, grid->GetSubQuestions());
    Required(AddWith(qsSingleSelect, 2, grid->GetSubQuestions()));
    TZqQuestion4 *many = AddWith(qsMatrix, 0, members);          // 2.4
    many->SetValue("matrix_type[1]", "mtMultipleSelect", true, true);
    Required(AddWith(qsMultipleSelect, 2, many->GetSubQuestions()));

    struct Case {
        const char *name;
        std::function<void()> settings;
        std::vector<std::string> alerts;
    };
    // The settings build up: nothing is reset between cases, so the third case also runs with the
    // container's sub-numbers suppressed.
    const std::vector<Case> cases = {
        {"numbered", [] {},
         {"\"2.1) You must enter", "\"2.2) You must enter", "\"2.3.2) You must select",
          "\"2.4.1) You must select"}},
        {"container without sub-numbers",
         [container] { container->SetBoolean(qpSuppressSubnumbers, true); },
         {"\"You must enter", "\"2.3.2) You must select", "\"2.4.1) You must select"}},
        {"numbers suppressed",
         [this] { m_survey->SetBoolean(spSuppressQuestionNumbers, true); },
         {"\"You must enter", "\"2.3.2) You must select", "\"2.4.1) You must select"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.settings();
        const std::string checks = Checks(container);
        for (const std::string &alert : c.alerts)
            EXPECT_THAT(checks, HasSubstr("alert( " + alert));
        // No member is numbered as if it stood at the top of the page.
        for (const char *bare : {"\"1) ", "\"2) ", "\"3) ", "\"4) "})
            EXPECT_THAT(checks, Not(HasSubstr(bare)));
    }
}

// Older and hand-made documents lack some messages: the alerts and the marks beside the fields
// then say what a new document says, instead of showing a bare number.
TEST_F(ChecksTest, MissingMessagesFallBackToThoseOfNewDocuments)
{
    TZqQuestion4 *text = Required(AddWith(qsText));
    TZqQuestion4 *number = AddWith(qsNumeric);
    number->SetInteger(qpMinValue, 0);
    number->SetInteger(qpMaxValue, 500);
    struct Case {
        TZqQuestion4 *question;
        int item;
        const char *stored;
        std::string alert;
    };
    // An empty or whitespace-only stored message falls back to the new-document text, while real
    // text is used as stored.
    const std::vector<Case> cases = {
        {text, spValidationEnterAValue, "", "1) You must enter a value in the following field"},
        {text, spValidationEnterAValue, "  ", "1) You must enter a value in the following field"},
        {number, spValidationRange, "", "2) You must enter a value in the range 0-500"},
        {text, spValidationEnterAValue, "Champ obligatoire", "1) Champ obligatoire"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.alert);
        m_survey->SetLanguageString(c.item, c.stored);
        const std::string checks = Checks(c.question);
        EXPECT_THAT(checks, HasSubstr("alert( \"" + c.alert + "\" );"));
        // The field mark repeats the message without the number: substr(3) drops "1) " or "2) ",
        // so "1) Champ obligatoire" becomes "Champ obligatoire".
        EXPECT_THAT(checks, HasSubstr(", \"" + c.alert.substr(3) + "\" );"));
    }
    m_survey->SetLanguageString(spValidationEnterAValue, "");
    // The e-mail check uses the same fallback when the stored message is empty.
    EXPECT_THAT(EmailValidationScript(*m_survey, kLatin1),
                HasSubstr("alert( \"You must enter a value in the following field\" );"));
}

TEST_F(ChecksTest, ContainerMembersAreNamedAfterTheirContainer)
{
    Add(qsText);
    TZqQuestion4 *container = AddWith(qsContainer); // id 1
    TZqQuestionList4 *members = container->GetSubQuestions();
    // Members are named zqb1_<member index>; the ids shown are indexes within the container.
    Required(AddWith(qsText, 0, members));                      // member 0
    Required(AddWith(qsMultipleSelect, 2, members));            // member 1
    Required(AddWith(qsRankOrder, 2, members))->SetInteger(qpLength, 2); // member 2
    TZqQuestion4 *single = AddWith(qsMatrix, 0, members);       // member 3
    Required(AddWith(qsSingleSelect, 2, single->GetSubQuestions()));
    TZqQuestion4 *multi = AddWith(qsMatrix, 0, members);        // member 4
    multi->SetValue("matrix_type[1]", "mtMultipleSelect", true, true);
    Required(AddWith(qsMultipleSelect, 1, multi->GetSubQuestions()));
    TZqQuestion4 *block = AddWith(qsDataBlock, 0, members);     // member 5
    Required(AddWith(qsNumeric, 0, block->GetSubQuestions()));

    // Checks on the container emit the checks of every member, so all the names below come from
    // one string.
    const std::string checks = Checks(container);
    const std::vector<std::string> expected = {
        "IsFieldEmpty( aForm.zqb1_0 )", "#Question1_0\"",
        "aForm.zqb1_1_0.checked + aForm.zqb1_1_1.checked;", "#Question1_1\"",
        "[document.MainForm.zqb1_2_0,document.MainForm.zqb1_2_1]", "aForm.zqb1_2_1.selectedIndex",
        "#Question1_2\"",
        // One-choice rows jump to the container, check-box rows to the matrix inside it.
        "aForm.zqb1_3_0.length", "#Question1\"",
        "aForm.zqb1_4_0_0.checked;", "#Question1_4\"",
        "IsFieldEmpty( aForm.zqb1_5_0 )", "#Question1_5\"",
    };
    for (const std::string &name : expected)
        EXPECT_THAT(checks, HasSubstr(name));
    // Nothing refers to the top-level question 0, whose id the members share.
    EXPECT_THAT(checks, Not(HasSubstr("aForm.zqb0")));
    EXPECT_THAT(checks, Not(HasSubstr("#Question0\"")));
}

TEST_F(ChecksTest, NonNumericCountsRaise)
{
    TZqQuestion4 *multi = Required(AddWith(qsMultipleSelect, 2));
    multi->SetString(qpMultiselectCountRequired, "two");
    // A non-numeric count or bound raises EConvertError instead of emitting script text.
    EXPECT_THROW(Checks(multi), EConvertError);
    TZqQuestion4 *number = AddWith(qsNumeric);
    number->SetString(qpMaxValue, "lots");
    EXPECT_THROW(Checks(number), EConvertError);
}

// ---- page parts and text helpers ---------------------------------------------------------------

TEST_F(ChecksTest, EmailCheckUsesTheFieldTheLastPageCarries)
{
    // The stored message is UTF-8, and kLatin1 makes its non-ASCII letter appear as one byte of
    // that code page.
    m_survey->SetLanguageString(spValidationEnterAValue, "Adresse n\xC3\xA9" "cessaire");
    // The e-mail check has a fixed field name and anchor, not a question id, and no numbered
    // label.
    EXPECT_EQ(EmailValidationScript(*m_survey, kLatin1),
              Lines({"", " if (IsFieldEmpty( aForm.zqbemailaddress ))", " {",
                     "  alert( \"Adresse n\xE9" "cessaire\" );",
                     "  window.location=\"#ZqEmailAddress\";",
                     "  ShowFieldError( aForm.zqbemailaddress, \"Adresse n\xE9" "cessaire\" );",
                     "  return( false );", " }", ""}));
}

TEST(PageScript, SkeletonFitsInPlaceOfTheHeadEnd)
{
    const std::string s = PageScriptSkeleton();
    // The skeleton opens a script element holding the <!--ZQBVALIDATIONSCRIPT--> placeholder, and
    // the <!--ZQBVALIDATION--> placeholder sits further in.
    EXPECT_TRUE(s.starts_with("\r\n<script type=\"text/javascript\" language=\"JavaScript\"><!--\r\n"
                      "<!--ZQBVALIDATIONSCRIPT-->\r\n\r\nvar iSkipValidation = 0;\r\n"
                      "var bAlreadySubmitted = false;\r\n"));
    EXPECT_THAT(s, HasSubstr("\r\n  <!--ZQBVALIDATION-->\r\n\r\n"));
    // It ends with "</head>", so it takes the place of the page's head end.
    EXPECT_TRUE(s.ends_with("--></script>\r\n</head>\r\n"));
    EXPECT_TRUE(ValidationLibraryScript().starts_with("\r\nvar sLetters = "));
}

TEST(ScriptText, EscapeForScriptString)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain text", "plain text"},
        {"a\"b'c\\d", "a\\\"b\\'c\\\\d"},
        {"one\r\ntwo", "one\\r\\ntwo"},
        {"</script><!--", "\\x3C/script>\\x3C!--"},
        {"tab\there\x01", "tab\\x09here\\x01"},
        {"1 < 2 <= 3", "1 < 2 <= 3"},
        {"line\xE2\x80\xA8para\xE2\x80\xA9", "line\\u2028para\\u2029"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(EscapeScriptString(in), out) << in;
}

TEST(ScriptText, PlainConvertToPageCodePage)
{
    const std::string text = "caf\xC3\xA9 \xE2\x82\xAC";
    // A character the target code page lacks becomes "?" instead of being dropped.
    EXPECT_EQ(PlainConvert(text, 28591), "caf\xE9 ?");
    EXPECT_EQ(PlainConvert(text, 28605), "caf\xE9 \xA4"); // iso-8859-15 has the euro sign
    // With the third target the text comes back unchanged, and an empty input stays empty.
    EXPECT_EQ(PlainConvert(text, 65001), text);
    EXPECT_EQ(PlainConvert("", 28591), "");
}

} // namespace
