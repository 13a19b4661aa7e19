/*
 * Tests the HTML summary report built from a survey's answer table. Each test fills the fixture's
 * table with rows, recounts the tallies into the survey, and then checks either the lines that
 * BuildSummaryReportLines returns or the file that BuildSummaryReport writes. SetUp gives the
 * survey a single-select, a multiple-select and a text question, each with an analysis label, and
 * makes the table only after adding them so that their columns exist. Tests that add questions
 * later close and remake the table for the same reason. Checks look up whole lines by exact match,
 * so the report's markup and escaping are fixed character by character.
 */
#include "engine/answers/summary_report.h"

#include "engine/answers/tallies.h"
#include "engine/htmlfiles/editor_html_files.h"
#include "foundation/utf8.h"
#include "tests/engine/answers/answers_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class SummaryReportTest : public AnswersTest {
protected:
    TZqQuestion4 *m_single = nullptr;
    TZqQuestion4 *m_multi = nullptr;
    TZqQuestion4 *m_text = nullptr;

    void SetUp() override
    {
        // The title holds angle brackets so that EmptyTable can check they are escaped in the
        // heading.
        m_survey->SetLanguageString(spTitle, "Team <survey>");
        // A publish time of 14:07 is what the report prints as 02:07 PM in 12-hour form.
        m_survey->SetDateTime(spPublishedDate, EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 0, 0));
        // Tests pick choices by index into this order: 0 Red, 1 Green, 2 Blue, 3 Grey.
        m_single = AddChoiceQuestion(Questions(), qsSingleSelect, "", {"Red", "Green", "Blue", "Grey"});
        m_single->SetString(qpAnalysisText, "Colour");
        m_multi = AddChoiceQuestion(Questions(), qsMultipleSelect, "", {"Tea", "Coffee"});
        m_multi->SetString(qpAnalysisText, "Drinks");
        m_text = AddQuestion(Questions(), qsText);
        m_text->SetString(qpAnalysisText, "Remarks");
        MakeTable();
    }

    // A single-select column stores the chosen choice's ID, so rows are filled with the ID as text
    // rather than with the label.
    std::string Choice(TZqQuestion4 *q, int index) { return std::to_string(q->GetResponses()->GetResponse(index)->GetID()); }

    // The recount comes first so that the report reflects rows added since the last count;
    // sortByCount goes straight to the report builder.
    std::vector<std::string> Lines(bool sortByCount = false)
    {
        RecountTallies(m_table, *m_survey, nullptr);
        return BuildSummaryReportLines(m_table, *m_survey, sortByCount);
    }

    static bool Has(const std::vector<std::string> &lines, const std::string &line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    static size_t IndexOf(const std::vector<std::string> &lines, const std::string &line)
    {
        // Returns lines.size() when the line is absent, so callers assert that the index is below
        // the size before reading it or its neighbours.
        return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
    }
};

TEST_F(SummaryReportTest, EmptyTable)
{
    const auto lines = Lines();
    // The title, sent line, count line and rule always come first, so the report has at least five
    // lines even with no answers.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0].substr(0, 21), "<html><head>\r\n<style>");
    EXPECT_NE(lines[0].find("th.right { font-family: Verdana, Arial, sans-serif; font-size: 9pt; padding: 3pt; "
                            "background-color: Gray; color: White; text-align: right;}</style></head><body>"),
              std::string::npos);
    EXPECT_EQ(lines[1], "<h1>Team &lt;survey&gt;</h1>");
    EXPECT_EQ(lines[2].substr(0, 8), "Sent on ");
    // Only the prefix and the time are fixed; the date between them is not checked.
    EXPECT_EQ(lines[2].substr(lines[2].size() - 16), " at 02:07 PM<br>");
    // With zero rows the plural "responses" is used.
    EXPECT_EQ(lines[3], "At this time <strong>0</strong> responses have been received.<br>");
    EXPECT_EQ(lines[4], "<hr>");
    // With no answers every choice is still listed at 0%, and the Total row shows 0% because
    // Percent gives 0 for a total of 0.
    EXPECT_TRUE(Has(lines, "<tr><td>Red</td><td align=\"right\">0</td><td align=\"right\">0%</td></tr>"));
    EXPECT_TRUE(Has(lines, "<tr><th>Total</th><th class=\"right\">0</th><th class=\"right\">0%</th></tr>"));
    // The text table holds its two heading rows only.
    const size_t heading = IndexOf(lines, "<tr><th>Recipient</th><th>Response</th></tr>");
    ASSERT_LT(heading + 1, lines.size());
    EXPECT_EQ(lines[heading + 1], "</table><br>");
    // The report ends with a blank break line and then the footer line.
    EXPECT_EQ(lines[lines.size() - 2], "<br>");
    EXPECT_EQ(lines.back().substr(0, 35), "<hr>This report was created with <a");
}

TEST_F(SummaryReportTest, OneAnswerAndChoiceTables)
{
    // A multiple-select answer takes one column per choice, named after the field plus "_" and the
    // choice ID, holding "Y" when ticked; uniqueid is the recipient shown in text tables.
    AddRow({{"uniqueid", "ann@example.com"}, {Field(m_single), Choice(m_single, 1)},
            {Field(m_multi, "_" + Choice(m_multi, 0)), "Y"}, {Field(m_multi, "_" + Choice(m_multi, 1)), "Y"},
            {Field(m_text), "Fine"}});
    const auto lines = Lines();
    // A single row switches the wording to the singular "response has".
    EXPECT_EQ(lines[3], "At this time <strong>1</strong> response has been received.<br>");
    EXPECT_TRUE(Has(lines, "<tr><th>Colour<br><small>(Select only one)</small></th><th>Total<br>Count</th>"
                           "<th>% of<br>Total</th></tr>"));
    EXPECT_TRUE(Has(lines, "<tr><td>Green</td><td align=\"right\">1</td><td align=\"right\">100%</td></tr>"));
    EXPECT_TRUE(Has(lines, "<tr><th>Total</th><th class=\"right\">1</th><th class=\"right\">100%</th></tr>"));
    // Multiple select: every ticked choice counts, percentages may pass 100 in sum, no Total row.
    EXPECT_TRUE(Has(lines, "<tr><th>Drinks<br><small>(Select all that apply)</small></th><th>Total<br>Count</th>"
                           "<th>% of<br>Total</th></tr>"));
    // Coffee is the last choice and the table closes on the very next line, which shows the
    // multiple-select table has no Total row.
    const size_t coffee = IndexOf(lines, "<tr><td>Coffee</td><td align=\"right\">1</td><td align=\"right\">100%</td></tr>");
    ASSERT_LT(coffee + 1, lines.size());
    EXPECT_EQ(lines[coffee + 1], "</table><br>");
    EXPECT_TRUE(Has(lines, "<tr><th colspan=\"2\">Remarks<br><small>(Text input)</small></th></tr>"));
    EXPECT_TRUE(Has(lines, "<tr><td>ann@example.com</td><td>Fine</td></tr>"));
}

TEST_F(SummaryReportTest, PercentagesAndSortByCount)
{
    // Choice indexes give Red 1, Green 2, Blue 5 and Grey 5, for a total of 13 rows.
    const int picks[] = {1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 0};
    for (int pick : picks)
        AddRow({{Field(m_single), Choice(m_single, pick)}});
    // Collects, in order of appearance, the names of lines that start a row of the single-select
    // table.
    auto rowsOf = [](const std::vector<std::string> &lines) {
        std::vector<std::string> names;
        for (const std::string &line : lines)
            for (const char *name : {"Red", "Green", "Blue", "Grey"})
                if (line.rfind(std::string("<tr><td>") + name + "</td>", 0) == 0)
                    names.push_back(name);
        return names;
    };
    const auto plain = Lines(false);
    // Without sorting, rows follow the choices' own order whatever their counts.
    EXPECT_EQ(rowsOf(plain), (std::vector<std::string>{"Red", "Green", "Blue", "Grey"}));
    // 2 of 13 is 15.38%, 5 of 13 is 38.46%.
    EXPECT_TRUE(Has(plain, "<tr><td>Green</td><td align=\"right\">2</td><td align=\"right\">15%</td></tr>"));
    EXPECT_TRUE(Has(plain, "<tr><td>Blue</td><td align=\"right\">5</td><td align=\"right\">38%</td></tr>"));
    const auto sorted = Lines(true);
    // Sorted by count in descending order, Blue and Grey tie at 5 and keep their choice order,
    // then Green with 2 and Red with 1.
    EXPECT_EQ(rowsOf(sorted), (std::vector<std::string>{"Blue", "Grey", "Green", "Red"}));
}

TEST_F(SummaryReportTest, RespondentTextIsEscaped)
{
    AddRow({{"uniqueid", "<b>x</b>"}, {Field(m_text), "<script>alert(\"hi\")</script> & more"}});
    const auto lines = Lines();
    EXPECT_TRUE(Has(lines, "<tr><td>&lt;b&gt;x&lt;/b&gt;</td><td>&lt;script&gt;alert(&quot;hi&quot;)&lt;/script&gt; "
                           "&amp; more</td></tr>"));
    // No line anywhere may contain a raw script tag.
    for (const std::string &line : lines)
        EXPECT_EQ(line.find("<script>"), std::string::npos) << line;
}

// Each special character alone: a text without the others must be escaped all the same.
TEST_F(SummaryReportTest, EachSpecialCharacterIsEscapedOnItsOwn)
{
    // Each text holds just one of the four special characters, and each must still be replaced by
    // its entity.
    const std::pair<std::string, std::string> cases[] = {
        {"<img src=x onerror=alert(1)", "&lt;img src=x onerror=alert(1)"},
        {"a > b", "a &gt; b"},
        {"Tom & Jerry", "Tom &amp; Jerry"},
        {"say \"hi\"", "say &quot;hi&quot;"},
    };
    for (const auto &[text, escaped] : cases) {
        // Closing and remaking the table starts each case with no rows, so only this case's answer
        // is listed.
        m_table.Close();
        MakeTable();
        AddRow({{"uniqueid", text}, {Field(m_text), text}});
        EXPECT_TRUE(Has(Lines(), "<tr><td>" + escaped + "</td><td>" + escaped + "</td></tr>")) << text;
    }
}

TEST_F(SummaryReportTest, QuestionAndChoiceLabelsAreEscaped)
{
    // Question and choice labels are escaped the same way as respondent text.
    m_single->SetString(qpAnalysisText, "Price < 10 & more");
    m_single->GetResponses()->GetResponse(0)->SetString(rpAnalysisText, "<i>cheap</i>");
    m_text->SetString(qpAnalysisText, "Why \"so\"?");
    const auto lines = Lines();
    EXPECT_TRUE(Has(lines, "<tr><th>Price &lt; 10 &amp; more<br><small>(Select only one)</small></th>"
                           "<th>Total<br>Count</th><th>% of<br>Total</th></tr>"));
    EXPECT_TRUE(Has(lines, "<tr><td>&lt;i&gt;cheap&lt;/i&gt;</td><td align=\"right\">0</td><td align=\"right\">0%</td></tr>"));
    EXPECT_TRUE(Has(lines, "<tr><th colspan=\"2\">Why &quot;so&quot;?<br><small>(Text input)</small></th></tr>"));
}

TEST_F(SummaryReportTest, ContainerMembersAppearUnderTheContainersHeading)
{
    // A container question groups its members under one heading in the report.
    TZqQuestion4 *container = AddQuestion(Questions(), qsContainer);
    container->SetString(qpAnalysisText, "About you");
    TZqQuestion4 *age = AddChoiceQuestion(container->GetSubQuestions(), qsSingleSelect, "", {"Young", "Old"});
    age->SetString(qpAnalysisText, "Age");
    TZqQuestion4 *note = AddQuestion(container->GetSubQuestions(), qsText);
    note->SetString(qpAnalysisText, "Note");
    // The table is remade so that columns for the container's members exist.
    m_table.Close();
    MakeTable();
    // Member answers are stored under a field built from both the container and the member; choice
    // index 1 of age is Old.
    AddRow({{"uniqueid", "a"}, {Field(container, age), Choice(age, 1)}, {Field(container, note), "hello"}});
    AddRow({{"uniqueid", "b"}, {Field(container, age), Choice(age, 1)}});

    const auto lines = Lines();
    const size_t heading = IndexOf(lines, "<p><strong>About you</strong></p>");
    ASSERT_LT(heading, lines.size());
    // Both rows chose Old, so 2 of 2 gives 100%.
    const size_t ageRow = IndexOf(lines, "<tr><td>Old</td><td align=\"right\">2</td><td align=\"right\">100%</td></tr>");
    const size_t noteRow = IndexOf(lines, "<tr><td>a</td><td>hello</td></tr>");
    EXPECT_LT(heading, ageRow);
    EXPECT_LT(ageRow, noteRow);
    EXPECT_LT(noteRow, lines.size());
    // Respondent b left the note empty, yet the text table still lists b with an empty answer
    // cell.
    EXPECT_TRUE(Has(lines, "<tr><td>b</td><td></td></tr>"));
}

// Containers inside containers come from files and from the service: the text answers of any
// depth are listed, and a document nested past all reason still gets its report.
TEST_F(SummaryReportTest, TextQuestionsInsideNestedContainersAreListed)
{
    struct Case {
        int depth;
        bool listed;
    };
    // Sixteen containers deep is the deepest the report shows.
    for (const Case c : {Case{2, true}, Case{5, true}, Case{16, true}, Case{17, false}, Case{40, false}}) {
        m_table.Close();
        // Clearing the questions lets each case build its own chain of containers from scratch.
        Questions()->Clear();
        TZqQuestionList4 *list = Questions();
        std::string field;
        for (int level = 0; level < c.depth; ++level) {
            TZqQuestion4 *container = AddQuestion(list, qsContainer);
            // The field name starts from the outermost container and gains "_" plus each inner
            // container's ID; at depth 2 it is Field(outer) + "_" + inner ID, and then the note's
            // ID is appended.
            field = field.empty() ? Field(container) : field + "_" + std::to_string(container->GetID());
            list = container->GetSubQuestions();
        }
        TZqQuestion4 *note = AddQuestion(list, qsText);
        note->SetString(qpAnalysisText, "Deep note");
        field += "_" + std::to_string(note->GetID());
        MakeTable();
        AddRow({{"uniqueid", "a"}, {field, "from the depths"}});

        const auto lines = Lines();
        EXPECT_EQ(Has(lines, "<tr><td>a</td><td>from the depths</td></tr>"), c.listed) << c.depth;
        // Past the limit exactly one line reports the nesting as too deep, and within the limit
        // none does.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string &l) { return l.find("nested too deeply") != std::string::npos; }),
                  c.listed ? 0 : 1)
            << c.depth;
        // At every depth the report still ends with its footer.
        EXPECT_NE(lines.back().find("This report was created with"), std::string::npos) << c.depth;
    }
}

// The browser shows the file and the report e-mail window starts from it: both must read back
// the lines as they were built.
TEST_F(SummaryReportTest, WritesUtf8FileBesideTheDocument)
{
    // Non-ASCII letters check that the file keeps the UTF-8 bytes of the lines.
    AddRow({{"uniqueid", "zoë"}, {Field(m_text), "naïve"}});
    RecountTallies(m_table, *m_survey, nullptr);
    // A longer old file shows that writing replaces the whole file rather than overwriting only
    // its start.
    WriteFileBytes(m_dir.file("surveyrpt.htm"), "old report that is longer than nothing");
    const std::string path = BuildSummaryReport(m_table, *m_survey, false);
    EXPECT_EQ(path, m_dir.file("surveyrpt.htm"));
    const std::string bytes = ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 3u);
    // The file starts with the UTF-8 byte order mark.
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    std::string expected;
    for (const std::string &line : BuildSummaryReportLines(m_table, *m_survey, false))
        expected += line + "\r\n";
    EXPECT_EQ(bytes.substr(3), expected);
    EXPECT_NE(expected.find("<tr><td>zoë</td><td>naïve</td></tr>\r\n"), std::string::npos);
    // Reading the file back through the editor's decoder and re-encoding it must give the same
    // text.
    EXPECT_EQ(EncodeUTF8(DecodeEditorHtmlFile(bytes)), expected);
}

// A text table lists every answer up to 2,000; past that the first 2,000 and how many more
// there are and where to read them.
TEST_F(SummaryReportTest, LongTextTablesListTheFirstAnswersAndSayHowManyMore)
{
    struct Case {
        int rows;
        const char *closing; // the row after the last listed answer; null: the table just ends
    };
    const Case cases[] = {
        {2000, nullptr},
        {2001, "<tr><td colspan=\"2\"><em>1 more answer is not listed in this report. Every answer is shown "
               "under Detailed Responses in the answers window, and Export to CSV file saves them all.</em></td></tr>"},
        {2003, "<tr><td colspan=\"2\"><em>3 more answers are not listed in this report. Every answer is shown "
               "under Detailed Responses in the answers window, and Export to CSV file saves them all.</em></td></tr>"},
    };
    // rows is kept across cases, so each case adds only the rows needed to reach its own total.
    int rows = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rows);
        // Each case's batch of inserts is made in one transaction and committed before the count.
        m_table.StartTransaction();
        for (; rows < c.rows; ++rows)
            AddRow({{"uniqueid", "r" + std::to_string(rows)}, {Field(m_text), "answer " + std::to_string(rows)}});
        m_table.Commit();
        const auto lines = Lines();
        const size_t first = IndexOf(lines, "<tr><td>r0</td><td>answer 0</td></tr>");
        const size_t last = IndexOf(lines, "<tr><td>r1999</td><td>answer 1999</td></tr>");
        ASSERT_LT(last + 2, lines.size());
        // The first 2,000 answers sit on consecutive lines, from r0 through r1999.
        EXPECT_EQ(last - first, 1999u);
        EXPECT_FALSE(Has(lines, "<tr><td>r2000</td><td>answer 2000</td></tr>"));
        if (c.closing) {
            // The closing note gives the count past 2,000, in the singular for 1 and the plural
            // otherwise.
            EXPECT_EQ(lines[last + 1], c.closing);
            EXPECT_EQ(lines[last + 2], "</table><br>");
        } else {
            EXPECT_EQ(lines[last + 1], "</table><br>");
        }
    }
}

TEST_F(SummaryReportTest, UnwritableReportRaises)
{
    // A directory with the report's name cannot be opened for writing, so BuildSummaryReport must
    // throw EFileError.
    std::filesystem::create_directory(m_dir.file("surveyrpt.htm"));
    EXPECT_THROW(BuildSummaryReport(m_table, *m_survey, false), EFileError);
}

} // namespace
