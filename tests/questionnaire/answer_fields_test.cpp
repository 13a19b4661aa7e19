/*
 * Tests how answer field names are mapped to questions and how recorded answers are used.
 * ParseFieldName splits a name into a question id and up to two sub ids. FindQuestionByField
 * resolves a name against the document's question tree and can cache what it finds; that cache
 * must be emptied whenever a question list changes. ProcessResultDataPiping replaces markers in
 * page text with earlier answers read from a results XML document. Other cases cover the allowed
 * address list, content flags that can come from stored settings, hidden-input insertion, the two
 * encoders and the counter reset.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/codepages.h"
#include "foundation/xml_dom.h"
#include "questionnaire/answer_fields.h"
#include "tests/questionnaire/model_fixture.h"

namespace {

// Each row gives a name and the three ids expected, with -1 for any part missing. The rows show
// that the prefix matches in either case and that a trailing Comment or Other is ignored. An empty
// first sub id leaves SubId1 at -1 while the second is still read ("zqb12__5"), and parts after
// the second sub id are dropped. A name without the prefix still gives its digits ("12_3"), and a
// number too large for an int gives -1 everywhere.
TEST(FieldNames, Parse)
{
    struct Case {
        std::string name;
        int q, s1, s2;
    };
    const std::vector<Case> cases = {
        {"zqb7", 7, -1, -1},          {"ZQB7_2_9", 7, 2, 9},      {"zqb12_3_4", 12, 3, 4},
        {"zqb12Comment", 12, -1, -1}, {"zqb12Other", 12, -1, -1}, {"zqb12_3Other", 12, 3, -1},
        {"zqb12__5", 12, -1, 5},      {"zqbComment", -1, -1, -1}, {"", -1, -1, -1},
        {"zqb1_2_3_4", 1, 2, 3},      {"12_3", 12, 3, -1},
        {"zqb99999999999", -1, -1, -1},
    };
    for (const Case &c : cases) {
        const TZqFieldIds ids = ParseFieldName(c.name);
        EXPECT_EQ(ids.QuestionId, c.q) << c.name;
        EXPECT_EQ(ids.SubId1, c.s1) << c.name;
        EXPECT_EQ(ids.SubId2, c.s2) << c.name;
    }
}

// Builds a small tree in which each top-level index is the number used in a field name: a text
// question at 0, a data block at 1 holding one numeric field, a container at 2 holding a matrix,
// and a matrix at 3.
class FieldLookupTest : public ModelTest {
protected:
    // The order matters because each Add appends, which fixes the index a question is named by.
    // CacheIsEmptiedWhenQuestionsChange calls this again on a new document and relies on the same
    // layout.
    void SetUp() override
    {
        m_text = Add(qsText);                                          // 0
        m_block = Add(qsDataBlock);                                    // 1
        m_field = AddQuestion(m_block->GetSubQuestions(), qsNumeric); // 1_0
        m_container = Add(qsContainer);                                // 2
        m_member = AddQuestion(m_container->GetSubQuestions(), qsMatrix);
        m_matrix = Add(qsMatrix);                                      // 3
    }

    // Used by tests that only need the found flag and the question; the parsed ids go into locals
    // and are dropped.
    bool Find(const std::string &name, bool useCache, TZqQuestion4 *&q)
    {
        int id = 0, s1 = 0, s2 = 0;
        return m_survey->FindQuestionByField(name, useCache, id, s1, s2, q);
    }

    TZqQuestion4 *m_text = nullptr, *m_block = nullptr, *m_field = nullptr, *m_container = nullptr,
                 *m_member = nullptr, *m_matrix = nullptr;
};

// The rows show that how a name resolves depends on the target's style. A data block is reached
// only through one of its fields, so "zqb1" fails, and "zqb1_5" fails because the block has no
// sixth field. A container resolves to itself for a sub id it lacks ("zqb2_9") but goes down into
// its member for "zqb2_0_1". A matrix accepts two sub ids, and a name with no digits fails.
TEST_F(FieldLookupTest, ResolvesByStyle)
{
    struct Case {
        std::string name;
        TZqQuestion4 *expected; // null: not found
    };
    const std::vector<Case> cases = {
        {"zqb0", m_text},        {"zqb0Comment", m_text}, {"zqb1_0", m_field},  {"zqb1_5", nullptr},
        {"zqb1", nullptr},       {"zqb2_0_1", m_member},  {"zqb2_9", m_container},
        {"zqb3_4_1", m_matrix},  {"zqb9", nullptr},       {"zqbOther", nullptr},
    };
    for (const Case &c : cases) {
        TZqQuestion4 *q = nullptr;
        // The found flag is checked for every row, but the question is compared only for rows that
        // expect one.
        EXPECT_EQ(Find(c.name, false, q), c.expected != nullptr) << c.name;
        if (c.expected) {
            EXPECT_EQ(q, c.expected) << c.name;
        }
    }

    // Checks apart from the rows that the parsed ids come back through the out parameters:
    // "zqb3_4_1" gives 3, 4 and 1.
    int id = 0, s1 = 0, s2 = 0;
    TZqQuestion4 *q = nullptr;
    ASSERT_TRUE(m_survey->FindQuestionByField("zqb3_4_1", false, id, s1, s2, q));
    EXPECT_EQ(id, 3);
    EXPECT_EQ(s1, 4);
    EXPECT_EQ(s2, 1);
}

// With useCache true, a successful lookup stores one record per name: repeating "zqb1_0" keeps the
// count at 1, and the record holds the data-block field with sub id 0. A failed lookup ("zqb1_5")
// adds no record, and a lookup with useCache false empties the cache.
TEST_F(FieldLookupTest, CacheKeepsResolvedNames)
{
    TZqQuestion4 *first = nullptr, *second = nullptr;
    ASSERT_TRUE(Find("zqb1_0", true, first));
    ASSERT_TRUE(Find("zqb1_0", true, second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(m_survey->FieldCacheCount(), 1);
    const TZqQuestionCache *record = m_survey->FindCachedField("zqb1_0");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Question, m_field);
    EXPECT_EQ(record->SubId1, 0);

    TZqQuestion4 *none = nullptr;
    EXPECT_FALSE(Find("zqb1_5", true, none));
    EXPECT_EQ(m_survey->FieldCacheCount(), 1);

    EXPECT_TRUE(Find("zqb0", false, first));
    EXPECT_EQ(m_survey->FieldCacheCount(), 0);
}

// The cache points at question objects; every change to a question list must empty it, or a
// cached lookup hands out a freed question (the sanitizer build catches that).
TEST_F(FieldLookupTest, CacheIsEmptiedWhenQuestionsChange)
{
    // Each entry changes a question list in a different way: a top-level delete, a delete inside
    // the data block, a clear, replacing one question's XML, replacing the whole document's XML,
    // and a move. Each is tried against a freshly filled cache.
    const std::vector<std::pair<const char *, std::function<void()>>> changes = {
        {"delete top-level", [&] { Questions()->Delete(0); }},
        {"delete data-block field", [&] { m_block->GetSubQuestions()->Delete(0); }},
        {"clear", [&] { Questions()->Clear(); }},
        {"replace block xml", [&] { m_block->SetXML(u"<question id=\"1\" style=\"qsDataBlock\"/>"); }},
        {"replace document xml", [&] { m_survey->SetXML(m_survey->GetXML()); }},
        {"move", [&] { Questions()->Move(0, 1); }},
    };
    // Each round starts from a new document and runs SetUp again, because the previous change
    // altered or removed the questions the members point at.
    for (const auto &[what, change] : changes) {
        m_survey = TZqSurvey4::CreateNew();
        SetUp();
        TZqQuestion4 *q = nullptr;
        // Two names are cached, one reached through the data block and one at the top level, so
        // the count check below proves both were removed.
        ASSERT_TRUE(Find("zqb1_0", true, q));
        ASSERT_TRUE(Find("zqb0", true, q));
        change();
        EXPECT_EQ(m_survey->FieldCacheCount(), 0) << what;
        EXPECT_EQ(m_survey->FindCachedField("zqb1_0"), nullptr) << what;
        // Whether "zqb1_0" still resolves depends on the change made. When it does, the question
        // returned must come from a fresh lookup and be a numeric field.
        if (Find("zqb1_0", true, q)) {
            EXPECT_EQ(q->GetStyle(), qsNumeric) << what;
        }
    }
}

TEST_F(ModelTest, AllowedAddresses)
{
    TZqXMLStrings *list = m_survey->GetIPAddressList();
    EXPECT_FALSE(m_survey->IsIPAddressAllowed("1.2.3.4")); // empty list

    list->Add("1.2.3.4");
    list->Add("10.1.");
    list->Add("192.168");
    list->Add(" 172.16.0.9 ");
    list->Add("2001:db8:");
    list->Add("");
    const std::vector<std::pair<std::string, bool>> cases = {
        {"1.2.3.4", true},      {"11.2.3.45", false},   {"1.2.3.45", false},  {"10.1.2.3", true},
        {"110.1.2.3", false},   {"192.168.0.1", true},  {"192.1680.0.1", false}, {"172.16.0.9", true},
        {"2001:db8::1", true},  {"2001:db80::1", false}, {"", false},          {"8.8.8.8", false},
    };
    for (const auto &[address, allowed] : cases)
        EXPECT_EQ(m_survey->IsIPAddressAllowed(address), allowed) << address;
}

// The three flags are worked out from the question tree until spChContent is set. From then on the
// stored spCh values are returned, even when they disagree with the tree.
TEST_F(ModelTest, ContentTests)
{
    EXPECT_FALSE(m_survey->HasRequiredAnswers());
    EXPECT_FALSE(m_survey->HasValidationChecks());
    EXPECT_FALSE(m_survey->HasRankOrder());

    // A date two levels down does not count; one level down does.
    TZqQuestion4 *container = Add(qsContainer);
    TZqQuestion4 *block = AddQuestion(container->GetSubQuestions(), qsDataBlock);
    TZqQuestion4 *deep = AddQuestion(block->GetSubQuestions(), qsDate);
    EXPECT_FALSE(m_survey->HasValidationChecks());
    // Unlike the date's check, a required answer counts at any depth: the flag on the date two
    // levels down turns HasRequiredAnswers on.
    deep->SetBoolean(qpAnswerRequired, true);
    EXPECT_TRUE(m_survey->HasRequiredAnswers());
    // An input mask on a text question one level down counts as a validation check.
    AddQuestion(container->GetSubQuestions(), qsText)->SetString(qpInputMask, "999");
    EXPECT_TRUE(m_survey->HasValidationChecks());
    Add(qsRankOrder);
    EXPECT_TRUE(m_survey->HasRankOrder());

    // Stored results win once chcontent is set.
    m_survey->SetBoolean(spChContent, true);
    m_survey->SetBoolean(spChRequired, false);
    m_survey->SetBoolean(spChValidation, false);
    m_survey->SetBoolean(spChRankOrder, true);
    EXPECT_FALSE(m_survey->HasRequiredAnswers());
    EXPECT_FALSE(m_survey->HasValidationChecks());
    EXPECT_TRUE(m_survey->HasRankOrder());
}

// Sets up a single-select at 0 whose third response is given id 3, so answers are matched by
// response id and not by position. It also adds a text question at 1, a rank-order at 2 with one
// response, and a data block at 3 with one numeric field.
class PipingTest : public ModelTest {
protected:
    void SetUp() override
    {
        TZqQuestion4 *single = Add(qsSingleSelect); // 0
        AddResponse(single, "Zero");
        AddResponse(single, "One");
        AddResponse(single, "Three & <b>bold</b>");
        single->GetResponses()->GetResponse(2)->SetID(3);
        Add(qsText);                                // 1
        TZqQuestion4 *rank = Add(qsRankOrder);      // 2
        AddResponse(rank, "First");
        TZqQuestion4 *block = Add(qsDataBlock);     // 3
        AddQuestion(block->GetSubQuestions(), qsNumeric);
    }

    // Wraps the answer elements in a root element, loads them as the results document and pipes
    // into the copy of text held by value. The replaced copy is returned.
    std::string Pipe(std::string text, const std::string &answers, bool urlEncode = false, int codePage = 65001)
    {
        XmlDocumentPtr results = CreateDOMDocument();
        EXPECT_TRUE(results->LoadXML("<r>" + answers + "</r>"));
        m_survey->ProcessResultDataPiping(text, codePage, results, urlEncode);
        return text;
    }
};

// Markers match in either case, and each one is replaced. A select answer is a response id,
// trailing spaces are ignored, and the response text is HTML-escaped. "other" takes the text of
// the zqb0Other field instead. An unknown id, a missing or blank answer, an unknown question or a
// marker without a number leaves the marker as it was. A text answer's value is escaped once. A
// rank-order takes the response id for its own marker and free text for its sub id, and a
// data-block field gives its value.
TEST_F(PipingTest, PutsEarlierAnswersIn)
{
    struct Case {
        std::string text, answers, expected;
    };
    const std::vector<Case> cases = {
        {"You chose <!--zqbr0-->.", "<v n=\"zqb0\">3</v>", "You chose Three &amp; &lt;b&gt;bold&lt;/b&gt;."},
        {"<!--ZQBR0--> and <!--zqbr0-->", "<v n=\"zqb0\">1</v>", "One and One"},
        {"[<!--zqbr0-->]", "<v n=\"zqb0\">1  </v>", "[One]"},
        {"[<!--zqbr0-->]", "<v n=\"zqb0\"> 7 </v>", "[<!--zqbr0-->]"},
        {"[<!--zqbr0-->]", "<v n=\"zqb0\">other</v><v n=\"zqb0Other\">Mine \"own\"</v>",
         "[Mine &quot;own&quot;]"},
        {"[<!--zqbr0-->]", "<v n=\"zqb0\">maybe</v>", "[<!--zqbr0-->]"},
        {"[<!--zqbr1-->]", "<v n=\"zqb1\">a &lt; b</v>", "[a &lt; b]"},
        {"[<!--zqbr1-->]", "", "[<!--zqbr1-->]"},
        {"[<!--zqbr1-->]", "<v n=\"zqb1\">   </v>", "[<!--zqbr1-->]"},
        {"[<!--zqbr2-->|<!--zqbr2_1-->]", "<v n=\"zqb2\">0</v><v n=\"zqb2_1\">free</v>", "[First|free]"},
        {"[<!--zqbr3_0-->]", "<v n=\"zqb3_0\">42</v>", "[42]"},
        {"[<!--zqbr9-->]", "<v n=\"zqb9\">x</v>", "[<!--zqbr9-->]"},
        {"[<!--zqbrx-->]", "", "[<!--zqbrx-->]"},
        {"no markers", "<v n=\"zqb1\">x</v>", "no markers"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Pipe(c.text, c.answers), c.expected) << c.text << " " << c.answers;
}

// With urlEncode the answer is percent-encoded with spaces as plus signs. Which bytes are escaped
// depends on the code page passed in, so the same answer comes out differently under
// kDefaultCodePage.
TEST_F(PipingTest, EncodesForTheTarget)
{
    EXPECT_EQ(Pipe("?a=<!--zqbr1-->", "<v n=\"zqb1\">caf\xC3\xA9 &amp; co</v>", true), "?a=caf%C3%A9+%26+co");
    EXPECT_EQ(Pipe("?a=<!--zqbr1-->", "<v n=\"zqb1\">caf\xC3\xA9</v>", true, kDefaultCodePage), "?a=caf%E9");
    // A character the page's code page lacks arrives as a character reference, escaped once.
    EXPECT_EQ(Pipe("<!--zqbr1-->", "<v n=\"zqb1\">\xE2\x82\xAC &lt;</v>", false, kDefaultCodePage),
              "&euro; &lt;");
}

// The input is inserted just before each closing form tag, found in either case and written back
// as lower-case "</form>". A page with no form tag, including an empty one, is left unchanged. The
// value is HTML-escaped, so a quote in it cannot end the VALUE attribute.
TEST(PageText, InsertHiddenInput)
{
    struct Case {
        std::string page, name, value, expected;
    };
    const std::vector<Case> cases = {
        {"", "a", "b", ""},
        {"<p>no form</p>", "a", "b", "<p>no form</p>"},
        {"<form>x</form><FORM>y</FORM>", "surveyid", "12",
         "<form>x<INPUT TYPE=\"HIDDEN\" NAME=\"surveyid\" VALUE=\"12\">\r\n</form>"
         "<FORM>y<INPUT TYPE=\"HIDDEN\" NAME=\"surveyid\" VALUE=\"12\">\r\n</form>"},
        {"</form>", "pqip", "\"><script>", "<INPUT TYPE=\"HIDDEN\" NAME=\"pqip\" VALUE=\"&quot;&gt;&lt;script&gt;\">\r\n</form>"},
    };
    // Each case is taken by value because InsertHiddenInput rewrites the page in place.
    for (Case c : cases) {
        InsertHiddenInput(c.page, c.name, c.value);
        EXPECT_EQ(c.page, c.expected);
    }
}

// HTTPEncode leaves letters, digits and *@._-$!'() as they are and turns a space into a plus sign.
// It percent-encodes every other byte, including the plus sign itself (%2B) and the tilde.
// HTMLEncode escapes the ampersand, the angle brackets and the double quote but not the single
// quote.
TEST(PageText, Encoders)
{
    EXPECT_EQ(HTTPEncode("aZ09*@._-$!'() +&=/\xC3\xA9~"), "aZ09*@._-$!'()+%2B%26%3D%2F%C3%A9%7E");
    EXPECT_EQ(HTMLEncode("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
    EXPECT_EQ(HTMLEncode(""), "");
}

TEST(Counters, Reset)
{
    TZqAddResults4 r;
    r.Added = 3;
    r.DupEmail = 1;
    r.Errors = 2;
    r.Reset();
    // The seven counters are checked through their sum, which is zero only when Reset has left
    // none of them positive.
    EXPECT_EQ(r.Added + r.DupEmail + r.DupIp + r.IpBlocked + r.DupUniqueId + r.NoRemoteAddr + r.Errors, 0);
}

} // namespace
