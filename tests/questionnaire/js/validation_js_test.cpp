// The page script and the question checks run in a JavaScript engine: every fragment must
// compile, and the checks must let a filled-in form through and stop a wrong one.

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/text_utils.h"
#include "tests/questionnaire/checks_fixture.h"

namespace {

// Compared with each code page argument. This value decodes page bytes as UTF-8; any other value,
// such as the fixture's kLatin1, decodes them as Latin-1.
constexpr int kUtf8 = 65001;

// One static application object, created on the first call and shared by every Page and
// SyntaxError call, so that a QJSEngine is never built without it.
QCoreApplication &App()
{
    static int argc = 1;
    static char name[] = "validation_js_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Replaces only the first occurrence. When the marker is missing it records a non-fatal test
// failure and returns the text unchanged, so the test goes on and reports its other results.
std::string ReplaceOnce(std::string text, const std::string &what, const std::string &with)
{
    const size_t pos = text.find(what);
    EXPECT_NE(pos, std::string::npos) << what;
    if (pos != std::string::npos)
        text.replace(pos, what.size(), with);
    return text;
}

// The script of a page with the library and these checks in place, as the browser runs it: the
// "<!--" and "-->" lines around it are comments to a browser, which this engine lacks.
std::string PageScript(const std::string &checks)
{
    // Library first, then the checks, each put where its marker sits in the skeleton.
    std::string s = PageScriptSkeleton();
    s = ReplaceOnce(s, "<!--ZQBVALIDATIONSCRIPT-->", ValidationLibraryScript());
    s = ReplaceOnce(s, "<!--ZQBVALIDATION-->", checks);
    const std::string open = "<!--\r\n";
    // Keeps what lies between the first "<!--" line and the "-->" line before the closing script
    // tag, dropping both markers and the CRLF next to each.
    const size_t begin = s.find(open) + open.size();
    const size_t end = s.find("\r\n--></script>");
    return s.substr(begin, end - begin);
}

QString FromPage(const std::string &bytes, int codePage)
{
    // Decodes the bytes the way a browser would read a page in that code page. This lets Latin-1
    // runs test the script as Latin-1 text, not as UTF-8.
    return codePage == kUtf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

// A browser-like global scope: alert() records, window.location records the jump, and the form
// is both the argument of ValidateSurvey and document.MainForm.
const char *const kBrowser =
    "var alerts = [];"
    "function alert( s ) { alerts.push( String( s ) ); }"
    "var window = { location: '' };"
    "var submitted = 0;"
    "var form = { submit: function() { submitted++; }, previouspagebtn: { value: '' } };"
    "var document = { MainForm: form };";

// Each Page owns a fresh engine, so globals, alerts and the submit counter never carry over
// between pages.
class Page {
public:
    explicit Page(const std::string &script, int codePage = kUtf8)
    {
        Eval(kBrowser);
        // An error here fails the test but does not stop it; the page stays usable for later Eval
        // calls.
        const QJSValue r = m_engine.evaluate(FromPage(script, codePage));
        EXPECT_FALSE(r.isError()) << r.toString().toStdString();
    }
    QJSValue Eval(const std::string &js)
    {
        const QJSValue r = m_engine.evaluate(QString::fromStdString(js));
        EXPECT_FALSE(r.isError()) << js << ": " << r.toString().toStdString();
        return r;
    }
    // Returns ValidateSurvey's result as a bool, true when the form may go.
    bool Submit() { return Eval("ValidateSurvey( form )").toBool(); }
    // All alerts in order joined with "|", or "" when none was shown.
    std::string Alerts() { return Eval("alerts.join( '|' )").toString().toStdString(); }
    // After a refused submit this holds the anchor of the failing question, for example
    // "#Question0".
    std::string Jump() { return Eval("window.location").toString().toStdString(); }

private:
    // Members are initialised in declaration order, so this runs App() before m_engine is built.
    QCoreApplication &m_app = App(); // the engine needs it, so it comes first
    QJSEngine m_engine;
};

// The engine's syntax error for Body as the body of a check function; "" when it compiles. The
// body is handed over as a value, so no quoting of ours can hide an error.
std::string SyntaxError(const std::string &body, int codePage)
{
    App();
    QJSEngine engine;
    engine.globalObject().setProperty("body", FromPage(body, codePage));
    // new Function only compiles the body without running it, so a syntax error shows up as an
    // error value and nothing in the checks executes. The prefix declares iCount before the body.
    const QJSValue f = engine.evaluate("new Function( 'aForm', 'var iCount;' + body )");
    return f.isError() ? f.toString().toStdString() : "";
}

class ValidationJs : public ChecksTest {
protected:
    // Display ids are assigned first so that field names and alert numbers follow the questions'
    // positions. The checks of all top-level questions are then concatenated in list order.
    std::string AllChecks(int codePage)
    {
        m_survey->AssignDisplayIDs();
        std::string checks;
        for (int i = 0; i < Questions()->GetCount(); ++i)
            checks += GenerateValidationScript(*Questions()->GetQuestion(i), codePage, -1);
        return checks;
    }
};

// ---- every fragment compiles -------------------------------------------------------------------

struct Variant {
    const char *name;
    std::function<void(TZqQuestion4 *)> apply;
};

// Adds the given number of single-select rows to the matrix, each holding that many responses
// labelled "c" and carrying the same required flag.
void AddMatrixRows(TZqQuestion4 *matrix, int rows, int responses, bool required)
{
    for (int r = 0; r < rows; ++r) {
        TZqQuestion4 *row = AddQuestion(matrix->GetSubQuestions(), qsSingleSelect);
        row->SetBoolean(qpAnswerRequired, required);
        for (int i = 0; i < responses; ++i)
            AddResponse(row, "c");
    }
}

// Builds 2 code pages times 2 numbering settings times 7 variants, 28 documents. Each holds 12
// styles times 3 response counts, 36 top-level questions, and every check script must compile and
// load.
TEST_F(ValidationJs, EveryFragmentCompilesOverStylesAndOptions)
{
    // Texts that would break a script string unescaped.
    const std::string nasty = "It's \"quoted\"\\ \r\nnew line </script> <!-- caf\xC3\xA9 \xE2\x82\xAC";
    const std::vector<Variant> variants = {
        {"plain", [](TZqQuestion4 *) {}},
        {"required", [](TZqQuestion4 *q) { q->SetBoolean(qpAnswerRequired, true); }},
        {"pull-down", [](TZqQuestion4 *q) {
             q->SetBoolean(qpAnswerRequired, true);
             q->SetLayout(qlPullDown);
         }},
        {"options", [&](TZqQuestion4 *q) {
             q->SetBoolean(qpAnswerRequired, true);
             q->SetBoolean(qpIncludeOther, true);
             // The mask itself holds quote and backslash characters, so escaping in the mask check
             // is exercised too.
             q->SetString(qpInputMask, "99-X\"?'\\");
             q->SetInteger(qpMinValue, -3);
             q->SetInteger(qpMaxValue, 7);
             q->SetInteger(qpMultiselectCountRequired, 2);
             q->SetInteger(qpMultiselectCountStyle, 1);
             q->SetInteger(qpLength, 3);
             q->SetBoolean(qpEnableSum, true);
             q->SetDateRelationship(drtOutsideDate1AndDate2);
             q->SetDateTime(qpDate1, EncodeDate(2010, 1, 1));
             q->SetDateTime(qpDate2, EncodeDate(2011, 1, 1));
         }},
        {"min only, between", [](TZqQuestion4 *q) {
             q->SetInteger(qpMinValue, 1);
             q->SetInteger(qpLength, 1);
             q->SetDateRelationship(drtBetweenDate1AndDate2);
             q->SetInteger(qpMultiselectCountStyle, 3);
         }},
        {"after", [](TZqQuestion4 *q) { q->SetDateRelationship(drtOnOrAfterDate1); }},
        {"before", [](TZqQuestion4 *q) {
             q->SetBoolean(qpAnswerRequired, true);
             q->SetDateRelationship(drtOnOrBeforeDate1);
         }},
    };
    const TZqQStyle styles[] = {qsSingleSelect, qsMultipleSelect, qsText, qsDate, qsNumeric, qsHidden,
                                qsHtmlHeader, qsMatrix, qsDataBlock, qsRankOrder, qsPageBreak,
                                qsContainer};
    for (int codePage : {kUtf8, kLatin1}) {
        for (bool suppressed : {false, true}) {
            for (const Variant &v : variants) {
                // A new document for every combination, so questions never pile up across
                // iterations.
                m_survey = TZqSurvey4::CreateNew();
                m_survey->SetBoolean(spSuppressQuestionNumbers, suppressed);
                // Each message ends in the "$value$" placeholder, so the substituted form of every
                // nasty message is compiled as well.
                for (int item : {spValidationUseFormat, spValidationEnterAValue, spValidationRange,
                                 spValidationSelectX, spValidationDateBefore})
                    m_survey->SetLanguageString(item, nasty + " $value$");
                for (TZqQStyle style : styles) {
                    for (int responses : {0, 1, 3}) {
                        TZqQuestion4 *q = AddWith(style, responses);
                        v.apply(q);
                        // Matrices get two required rows. With one response the matrix becomes
                        // multiple-select; with 0 or 3 it is single-select.
                        if (style == qsMatrix) {
                            AddMatrixRows(q, 2, responses, true);
                            q->SetValue("matrix_type[1]", responses == 1 ? "mtMultipleSelect" : "mtSingleSelect",
                                        true, true);
                        } else if (style == qsDataBlock) {
                            for (TZqQStyle field : {qsText, qsDate, qsNumeric}) {
                                if (responses > 0)
                                    v.apply(AddQuestion(q->GetSubQuestions(), field));
                            }
                        } else if (style == qsContainer && responses > 0) {
                            for (TZqQStyle member : {qsSingleSelect, qsMultipleSelect, qsText, qsMatrix,
                                                     qsRankOrder, qsDataBlock}) {
                                TZqQuestion4 *m = AddWith(member, responses, q->GetSubQuestions());
                                v.apply(m);
                                if (member == qsMatrix)
                                    AddMatrixRows(m, 1, responses, true);
                            }
                        }
                    }
                }
                const std::string checks = AllChecks(codePage);
                const std::string where = std::string(v.name) + (suppressed ? ", suppressed" : "") +
                                          (codePage == kUtf8 ? ", utf-8" : ", latin-1");
                // On failure the message shows the combination and the full check text.
                EXPECT_EQ(SyntaxError(checks, codePage), "") << where << "\n" << checks;
                // The whole page script, with the e-mail check after the questions.
                Page page(PageScript(checks + EmailValidationScript(*m_survey, codePage)), codePage);
                EXPECT_EQ(page.Eval("typeof ValidateSurvey").toString(), "function") << where;
            }
        }
    }
}

// With both markers emptied, ValidateSurvey has nothing to check: the first call returns true and
// the second returns false.
TEST(ValidationJsLibrary, WithoutChecksOnlyTheSubmitGuardRemains)
{
    std::string s = PageScriptSkeleton();
    s = ReplaceOnce(s, "<!--ZQBVALIDATIONSCRIPT-->", "");
    s = ReplaceOnce(s, "<!--ZQBVALIDATION-->", "");
    // The 6 is the length of "<!--\r\n", matching the slicing in PageScript.
    const size_t begin = s.find("<!--\r\n") + 6;
    Page page(s.substr(begin, s.find("\r\n--></script>") - begin));
    EXPECT_TRUE(page.Submit());
    EXPECT_FALSE(page.Submit()); // a second press sends nothing
}

// ---- the library ---------------------------------------------------------------------------------

TEST(ValidationJsLibrary, FunctionsBehaveAsPagesExpect)
{
    // The library alone, with no question checks, is enough to call its functions.
    Page page(PageScript(""));
    // The date cases cover the leap rules: 2004 and 2000 accept 29 February, while 2003 and 1900
    // refuse it. Each 30-day month refuses the 31st, and unpadded months, month 13 and slashes are
    // refused.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"ValidateMask( '12-AB', '99-XX' )", true},
        {"ValidateMask( '1', '99' )", false},
        {"ValidateMask( '123', '99' )", true},
        {"ValidateMask( 'a1', '?9' )", true},
        {"ValidateMask( '1A', '9X' )", true},
        {"ValidateMask( 'AA', '9X' )", false},
        {"IsValidDate( '2004-02-29' )", true},
        {"IsValidDate( '2000-02-29' )", true},
        {"IsValidDate( '2003-02-29' )", false},
        {"IsValidDate( '1900-02-29' )", false},
        {"IsValidDate( '2004-2-29' )", false},
        {"IsValidDate( '2004-04-31' )", false},
        {"IsValidDate( '2004-06-31' )", false},
        {"IsValidDate( '2004-09-31' )", false},
        {"IsValidDate( '2004-11-31' )", false},
        {"IsValidDate( '2004-11-30' )", true},
        {"IsValidDate( '2004-12-31' )", true},
        {"IsValidDate( '2004-13-01' )", false},
        {"IsValidDate( '2004/01/01' )", false},
        {"CompareDates( '2011-01-05', styleIsBefore, '2010-02-01' )", false},
        {"CompareDates( '2010-01-31', styleIsBefore, '2010-02-01' )", true},
        {"CompareDates( '2010-02-02', styleIsAfter, '2010-02-01' )", true},
        {"CompareDates( '2010-02-01', styleIsAfter, '2010-02-01' )", false},
        {"CompareDates( '2010-02-01', styleEqualTo, '2010-02-01' )", true},
        {"IsNumberBetween( '5', 1, 5 )", true},
        {"IsNumberBetween( 'five', 1, 5 )", false},
        {"IsNumberBetween( '-1e9', -Infinity, 0 )", true},
        {"IsFieldEmpty( { value: '' } )", true},
        {"IsFieldEmpty( { value: ' ' } )", false},
    };
    for (const auto &[expr, expected] : cases)
        EXPECT_EQ(page.Eval(expr).toBool(), expected) << expr;

    // Two lists share index 2. The first call returns false and resets the later duplicate to 0,
    // as the "2,0,1" that follows shows, so the second call finds them unique.
    page.Eval("var lists = [ { selectedIndex: 2 }, { selectedIndex: 2 }, { selectedIndex: 1 } ];");
    EXPECT_FALSE(page.Eval("IsSelectUnique( lists )").toBool());
    EXPECT_EQ(page.Eval("lists.map( function( l ) { return l.selectedIndex; } ).join()").toString(),
              "2,0,1");
    EXPECT_TRUE(page.Eval("IsSelectUnique( lists )").toBool());
}

// Even with the required text empty, GoPreviousPage submits once, marks the button "clicked" and
// shows no alert.
TEST_F(ValidationJs, PreviousPageSendsWithoutChecks)
{
    Required(AddWith(qsText));
    Page page(PageScript(AllChecks(kUtf8)));
    page.Eval("form.zqb0 = { value: '' };");
    page.Eval("GoPreviousPage( form );");
    EXPECT_EQ(page.Eval("submitted").toInt(), 1);
    EXPECT_EQ(page.Eval("form.previouspagebtn.value").toString(), "clicked");
    EXPECT_EQ(page.Alerts(), "");
}

// The hooks are defined after the page loads and are still called. The pre-hook returns true only
// for the form itself, and a post-hook returning false refuses the submit after running once.
TEST_F(ValidationJs, CustomHooksCanStopTheSubmit)
{
    Page page(PageScript(AllChecks(kUtf8)));
    page.Eval("var post = 0; function CustomPreValidation( f ) { return f === form; }"
              "function CustomPostValidation( f ) { post++; return false; }");
    EXPECT_FALSE(page.Submit());
    EXPECT_EQ(page.Eval("post").toInt(), 1);
}

// ---- checks against a mock form -------------------------------------------------------------------

struct FormCase {
    const char *name;
    const char *fill; // statements setting up form fields
    // When true, the alert must be empty and the jump is not checked.
    bool accepted;
    const char *alert; // expected alert when refused
    const char *jump;
};

// Each case gets a new Page, so alerts, the jump and the submit counter start fresh.
void RunForm(const std::string &script, const std::vector<FormCase> &cases)
{
    for (const FormCase &c : cases) {
        SCOPED_TRACE(c.name);
        Page page(script);
        page.Eval(c.fill);
        EXPECT_EQ(page.Submit(), c.accepted);
        EXPECT_EQ(page.Alerts(), c.accepted ? "" : c.alert);
        if (!c.accepted) {
            EXPECT_EQ(page.Jump(), c.jump);
        }
    }
}

// Questions 0 to 5 become fields zqb0 to zqb5. Alerts number them from 1, and the jump names
// "#Question" plus the position.
TEST_F(ValidationJs, TextMaskRangeAndDateChecks)
{
    Required(AddWith(qsText));                                   // 0: required text
    AddWith(qsText)->SetString(qpInputMask, "999");              // 1: mask
    TZqQuestion4 *number = AddWith(qsNumeric);                   // 2: 1-5
    number->SetInteger(qpMinValue, 1);
    number->SetInteger(qpMaxValue, 5);
    TZqQuestion4 *date = AddWith(qsDate);                        // 3: on or before 2010-06-30
    date->SetDateRelationship(drtOnOrBeforeDate1);
    SetDate(date, qpDate1, 2010, 6, 30);
    TZqQuestion4 *between = AddWith(qsDate);                     // 4: 2010-01-01 .. 2010-12-31
    between->SetDateRelationship(drtBetweenDate1AndDate2);
    SetDate(between, qpDate1, 2010, 1, 1);
    SetDate(between, qpDate2, 2010, 12, 31);
    AddWith(qsNumeric);                                          // 5: no bounds
    const std::string script = PageScript(AllChecks(kUtf8));

    // The baseline fills only the required text. Each fN appends one statement to it, overriding a
    // single field, so each case differs from the baseline in one place.
    const std::string good = "form.zqb0 = { value: 'x' }; form.zqb1 = { value: '' };"
                             "form.zqb2 = { value: '' }; form.zqb3 = { value: '' };"
                             "form.zqb4 = { value: '' }; form.zqb5 = { value: '' };";
    auto with = [&](const std::string &more) { return good + more; };
    const std::string f1 = with("form.zqb1.value = '12';"), f2 = with("form.zqb1.value = '123';"),
                      f3 = with("form.zqb2.value = '6';"), f4 = with("form.zqb2.value = '5';"),
                      f5 = with("form.zqb3.value = '2010-07-01';"),
                      f6 = with("form.zqb3.value = '2010-06-30';"),
                      f7 = with("form.zqb3.value = '30.06.2010';"),
                      f8 = with("form.zqb4.value = '2011-01-01';"),
                      f9 = with("form.zqb4.value = '2009-12-31';"),
                      f10 = with("form.zqb4.value = '2010-12-31';"),
                      f11 = with("form.zqb5.value = '123456';");
    // Date messages name the day past the allowed bound. A bound of 2010-06-30 gives "before
    // 2010-07-01", and 2010-01-01 gives "after 2009-12-31".
    RunForm(script,
            {
                {"required text empty", "form.zqb0 = { value: '' };", false,
                 "1) You must enter a value in the following field", "#Question0"},
                {"all blank but the required text", good.c_str(), true, "", ""},
                {"mask too short", f1.c_str(), false,
                 "2) This field must be entered using the following format: 999", "#Question1"},
                {"mask kept", f2.c_str(), true, "", ""},
                {"number above range", f3.c_str(), false, "3) You must enter a value in the range 1-5",
                 "#Question2"},
                {"number at top of range", f4.c_str(), true, "", ""},
                {"date after its bound", f5.c_str(), false, "4) The date must be before 2010-07-01",
                 "#Question3"},
                {"date on its bound", f6.c_str(), true, "", ""},
                {"date in another format", f7.c_str(), false,
                 "4) This field must be entered using the following format: YYYY-MM-DD", "#Question3"},
                {"date past the second bound", f8.c_str(), false, "5) The date must be before 2011-01-01",
                 "#Question4"},
                {"date before the first bound", f9.c_str(), false, "5) The date must be after 2009-12-31",
                 "#Question4"},
                {"date on the second bound", f10.c_str(), true, "", ""},
                {"number without bounds", f11.c_str(), true, "", ""},
            });
}

TEST_F(ValidationJs, ChoiceAndRankChecks)
{
    TZqQuestion4 *multi = Required(AddWith(qsMultipleSelect, 3)); // 0: at least 2 of 3 + other
    multi->SetBoolean(qpIncludeOther, true);
    multi->SetInteger(qpMultiselectCountRequired, 2);
    multi->SetInteger(qpMultiselectCountStyle, 2);
    Required(AddWith(qsSingleSelect, 1));                        // 1: a group of one button
    TZqQuestion4 *rank = AddWith(qsRankOrder, 3);                // 2: three ranks
    rank->SetInteger(qpLength, 3);
    Required(AddWith(qsSingleSelect, 3))->SetLayout(qlPullDown); // 3: pull-down
    TZqQuestion4 *outside = AddWith(qsDate);                     // 4: outside 2010
    outside->SetDateRelationship(drtOutsideDate1AndDate2);
    SetDate(outside, qpDate1, 2010, 1, 1);
    SetDate(outside, qpDate2, 2010, 12, 31);
    const std::string script = PageScript(AllChecks(kUtf8));

    // Ticks zqb0 and zqb0_1, two boxes that meet the required 2. It gives the three ranks 1, 2 and
    // 0 and picks index 2 from the pull-down.
    const std::string good =
        "form.zqb0 = { checked: true }; form.zqb0_0 = { checked: false };"
        "form.zqb0_1 = { checked: true }; form.zqb0_2 = { checked: false };"
        "form.zqb1 = { checked: true };"
        "form.zqb2_0 = { selectedIndex: 1 }; form.zqb2_1 = { selectedIndex: 2 };"
        "form.zqb2_2 = { selectedIndex: 0 }; form.zqb3 = { selectedIndex: 2 };"
        "form.zqb4 = { value: '' };";
    auto with = [&](const std::string &more) { return good + more; };
    // f3 replaces the lone button with a group of two buttons, one of them ticked, so the check
    // must accept both shapes. Pull-down index 0 counts as no choice.
    const std::string f1 = with("form.zqb0.checked = false;"), f2 = with("form.zqb1.checked = false;"),
                      f3 = with("form.zqb1 = [ { checked: false }, { checked: true } ];"),
                      f4 = with("form.zqb2_2.selectedIndex = 1;"),
                      f5 = with("form.zqb3.selectedIndex = 0;"),
                      f6 = with("form.zqb4.value = '2010-05-05';"),
                      f7 = with("form.zqb4.value = '2011-01-01';");
    RunForm(script,
            {
                {"all answered", good.c_str(), true, "", ""},
                {"one choice short", f1.c_str(), false,
                 "1) You must select at least 2 of the following options", "#Question0"},
                {"single button unticked", f2.c_str(), false,
                 "2) You must select at least one of the following options", "#Question1"},
                {"group ticked", f3.c_str(), true, "", ""},
                {"rank given twice", f4.c_str(), false, "3) The ranks must be unique", "#Question2"},
                {"nothing chosen from the list", f5.c_str(), false,
                 "4) You must select at least one of the following options", "#Question3"},
                {"date inside the excluded range", f6.c_str(), false,
                 "5) The date must be before 2010-01-01 / The date must be after 2010-12-31",
                 "#Question4"},
                {"date outside it", f7.c_str(), true, "", ""},
            });
}

// The message holds a quote, an apostrophe, a backslash, a newline, a closing script tag and
// non-ASCII bytes. It must come back after "1) " exactly as set, under both code pages.
TEST_F(ValidationJs, EscapedTextsReachTheAlertUnchanged)
{
    const std::string text = "It's \"so\"\\ \nthere </script> caf\xC3\xA9";
    m_survey->SetLanguageString(spValidationEnterAValue, text);
    Required(AddWith(qsText));
    for (int codePage : {kUtf8, kLatin1}) {
        Page page(PageScript(AllChecks(codePage)), codePage);
        page.Eval("form.zqb0 = { value: '' };");
        EXPECT_FALSE(page.Submit());
        EXPECT_EQ(page.Alerts(), "1) " + text) << codePage;
    }
}

} // namespace
