/*
 * Tests the results export: the CSV file written by ExportResultsToCSV, the header and answer
 * lines built for comma or tab delimiters, the copy text for selected rows, and the file name
 * suggested from a title. The fixture builds a questionnaire with many question kinds, including
 * other and comment fields, matrices, a data block, a container, a rank order and one question
 * left out of exports, and fills m_full with an answer for every field. Each test adds rows with
 * AddRow, runs an export and splits the output with SplitLines and SplitCells, so cell counts can
 * be checked against the header. Some tests use fork, file-size limits and back-dated temporary
 * files to check what a killed or failing export leaves behind.
 */
#include "engine/answers/results_export.h"

#include "tests/engine/answers/answers_fixture.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace {

// Cells of one export line: every cell ends with the delimiter; quoted cells may hold it.
std::vector<std::string> SplitCells(const std::string &line, char delimiter)
{
    // A cell keeps its surrounding and doubled quotes, so results compare as they are written in
    // the file, for example "\"x,\"\"y\"\"\"" in EveryCellIsEscaped.
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;
    for (char c : line) {
        // A doubled quote flips the flag twice and leaves it unchanged, so an escaped quote inside
        // a quoted cell does not end the quoting.
        if (c == '"')
            quoted = !quoted;
        if (c == delimiter && !quoted) {
            cells.push_back(cell);
            cell.clear();
        } else {
            cell += c;
        }
    }
    // Each export line ends with the delimiter, so "a,b," gives two cells; any text after the last
    // delimiter is reported here and dropped.
    EXPECT_TRUE(cell.empty()) << "line does not end with a delimiter: " << line;
    return cells;
}

// Splits only on CR LF, so a lone LF stays inside its line; empty text gives no lines, and text
// after the last CR LF is reported and dropped.
std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", from)) {
        lines.push_back(text.substr(from, at - from));
        from = at + 2;
    }
    EXPECT_EQ(from, text.size()) << "text does not end with CR LF";
    return lines;
}

class ResultsExportTest : public AnswersTest {
protected:
    // Keys are the export field names from Field(...), plus the three recipient columns uniqueid,
    // datercvd and remoteip.
    std::map<std::string, std::string> m_full; // an answer to every question
    std::string m_savedLocale;

    void SetUp() override
    {
        // The default ICU locale is saved for TearDown and set to en_US, so output that depends on
        // the default locale matches the golden file on every machine.
        m_savedLocale = uloc_getDefault();
        UErrorCode status = U_ZERO_ERROR;
        uloc_setDefault("en_US", &status);

        // The golden file is compared byte for byte, so changing the questions added here, their
        // order or their settings changes the expected export.
        TZqQuestion4 *single = AddChoiceQuestion(Questions(), qsSingleSelect, "Colour", {"Red", "Green"});
        single->SetBoolean(qpIncludeOther, true);
        single->SetBoolean(qpIncludeComment, true);
        single->SetInteger(qpOtherLength, 20);
        single->SetInteger(qpCommentLength, 20);
        TZqQuestion4 *multi = AddChoiceQuestion(Questions(), qsMultipleSelect, "Drinks", {"Tea", "Coffee", "Milk"});
        multi->SetBoolean(qpIncludeOther, true);
        multi->SetBoolean(qpIncludeComment, true);
        multi->SetInteger(qpOtherLength, 20);
        multi->SetInteger(qpCommentLength, 20);
        AddQuestion(Questions(), qsHtmlHeader, "Header");
        TZqQuestion4 *text = AddQuestion(Questions(), qsText, "Remarks");
        TZqQuestion4 *date = AddQuestion(Questions(), qsDate, "Born");
        TZqQuestion4 *number = AddQuestion(Questions(), qsNumeric, "Age");
        TZqQuestion4 *hidden = AddQuestion(Questions(), qsHidden);
        hidden->SetString(qpDataName, "Source");
        TZqQuestion4 *matrix = AddMatrix(Questions(), mtSingleSelect, "Service", {"Speed", "Care"}, {"Bad", "Good"});
        matrix->SetBoolean(qpIncludeComment, true);
        matrix->SetInteger(qpCommentLength, 20);
        TZqQuestion4 *grid = AddMatrix(Questions(), mtMultipleSelect, "Seen", {"Mon", "Tue"}, {"AM", "PM"});
        TZqQuestion4 *block = AddQuestion(Questions(), qsDataBlock, "Contact");
        TZqQuestion4 *city = AddQuestion(block->GetSubQuestions(), qsText, "City");
        TZqQuestion4 *since = AddQuestion(block->GetSubQuestions(), qsDate, "Since");
        AddChoiceQuestion(block->GetSubQuestions(), qsSingleSelect, "Kind", {"A"});
        TZqQuestion4 *rank = AddChoiceQuestion(Questions(), qsRankOrder, "Pick", {"Sun", "Sea", "Snow"});
        rank->SetInteger(qpLength, 2);
        TZqQuestion4 *box = AddQuestion(Questions(), qsContainer, "Box");
        TZqQuestion4 *inner = AddMatrix(box->GetSubQuestions(), mtSingleSelect, "Inner", {"Row"}, {"No", "Yes"});
        TZqQuestion4 *note = AddQuestion(box->GetSubQuestions(), qsText, "Note");
        TZqQuestion4 *likes = AddChoiceQuestion(box->GetSubQuestions(), qsMultipleSelect, "Likes", {"Cats", "Dogs"});
        TZqQuestion4 *size = AddChoiceQuestion(box->GetSubQuestions(), qsSingleSelect, "Size", {"Small", "Large"});
        // The header and the page break get no entry in m_full.
        AddQuestion(Questions(), qsPageBreak);
        // The author left this one out of exports; exporting must neither skip nor change it.
        TZqQuestion4 *last = AddChoiceQuestion(Questions(), qsSingleSelect, "Last", {"One"});
        last->SetBoolean(qpExportField, false);
        // MakeTable comes after the questionnaire is complete.
        MakeTable();

        // id gives the ID of a question's i-th response as text, used both as a stored answer and,
        // behind "_", as a field-name suffix; row gives a question's i-th subquestion, a matrix
        // row.
        auto id = [](TZqQuestion4 *q, int i) { return std::to_string(q->GetResponses()->GetResponse(i)->GetID()); };
        auto row = [](TZqQuestion4 *m, int i) { return m->GetSubQuestions()->GetQuestion(i); };
        // Single selects store the chosen response ID; multiple selects store Y or N per response
        // and "Other" in the base field; matrix rows store a column ID; rank places "_0" and "_1"
        // store response IDs; the text answer holds a CR LF.
        m_full = {
            {"uniqueid", "ann@example.com"},
            {"datercvd", "2024-03-05 14:07:09"},
            {"remoteip", "2001:db8::1"},
            {Field(single), id(single, 1)},
            {Field(single, "Other"), "pink, really"},
            {Field(single, "Comment"), "said \"hi\""},
            {Field(multi, "_" + id(multi, 0)), "N"},
            {Field(multi, "_" + id(multi, 1)), "Y"},
            {Field(multi, "_" + id(multi, 2)), "N"},
            {Field(multi), "Other"},
            {Field(multi, "Other"), "juice"},
            {Field(multi, "Comment"), "none"},
            {Field(text), "line one\r\nline two"},
            {Field(date), "1990-07-01"},
            {Field(number), "42.5"},
            {Field(hidden), "mail"},
            {Field(matrix, "Comment"), "ok"},
            {Field(matrix, row(matrix, 0)), id(matrix, 1)},
            {Field(matrix, row(matrix, 1)), id(matrix, 0)},
            {Field(grid, row(grid, 0), "_" + id(grid, 1)), "Y"},
            {Field(grid, row(grid, 1), "_" + id(grid, 0)), "Y"},
            {Field(block, city), "Oslo"},
            {Field(block, since), "2020-01-02"},
            {Field(rank, "_0"), id(rank, 2)},
            {Field(rank, "_1"), id(rank, 0)},
            {Field(box, inner, "_" + std::to_string(row(inner, 0)->GetID())), id(inner, 1)},
            {Field(box, note), "boxed"},
            {Field(box, likes, "_" + id(likes, 1)), "Y"},
            {Field(box, size), id(size, 1)},
            {Field(last), id(last, 0)},
        };
        // Cleared so that the export itself can be checked not to mark the survey as modified.
        m_survey->SetModified(false);
    }

    void TearDown() override
    {
        UErrorCode status = U_ZERO_ERROR;
        uloc_setDefault(m_savedLocale.c_str(), &status);
    }

    // Reads the expected CSV bytes; an empty TAVLO_SOURCE_DIR counts as unset.
    std::string Golden()
    {
        // From the source tree: TAVLO_SOURCE_DIR when the environment sets it, else beside this file.
        const char *source = std::getenv("TAVLO_SOURCE_DIR");
        const std::filesystem::path data = source && *source
                                               ? std::filesystem::path(source) / "tests/engine/answers/data"
                                               : std::filesystem::path(__FILE__).parent_path() / "data";
        return ReadFileBytes((data / "results_export.csv").string());
    }
};

TEST_F(ResultsExportTest, CsvMatchesGoldenFileAndEveryCellSitsUnderItsTitle)
{
    AddRow(m_full);
    // This row leaves every question field empty, so the golden file also covers rows with blank
    // cells.
    AddRow({{"uniqueid", "bob"}, {"remoteip", "10.0.0.1"}}); // answered nothing
    // The name is given without an extension, and the returned path has ".csv" added.
    const std::string path = ExportResultsToCSV(m_table, *m_survey, m_dir.file("answers"));
    EXPECT_EQ(path, m_dir.file("answers.csv"));
    const std::string csv = ReadFileBytes(path);
    EXPECT_EQ(csv, Golden());

    const auto lines = SplitLines(csv);
    ASSERT_EQ(lines.size(), 3u);
    // The header fixes the cell count; every answer line, including the empty one, must match it,
    // so each cell sits under its title.
    const size_t titles = SplitCells(lines[0], ',').size();
    for (const std::string &line : lines)
        EXPECT_EQ(SplitCells(line, ',').size(), titles) << line;
    EXPECT_FALSE(m_survey->Modified());
    // The last question's qpExportField is still false after the export.
    EXPECT_FALSE(Questions()->GetQuestion(Questions()->GetCount() - 1)->GetBoolean(qpExportField));
}

TEST_F(ResultsExportTest, AnExportLargerThanTheWriteBufferHoldsEveryRowOnce)
{
    // A little past the export's 1 MiB buffer, so that it is handed to the file and reused.
    const int rows = 5600;
    m_table.StartTransaction();
    for (int i = 0; i < rows; ++i) {
        std::map<std::string, std::string> values = m_full;
        values["uniqueid"] = "id" + std::to_string(i) + "@example.com";
        AddRow(values);
    }
    m_table.Commit();
    const std::string csv = ReadFileBytes(ExportResultsToCSV(m_table, *m_survey, m_dir.file("big")));
    // 1u << 20 is 1048576 bytes, so the file really did pass the buffer size.
    ASSERT_GT(csv.size(), 1u << 20);
    const auto lines = SplitLines(csv);
    ASSERT_EQ(lines.size(), static_cast<size_t>(rows) + 1);
    std::map<std::string, int> seen;
    for (size_t i = 1; i < lines.size(); ++i)
        ++seen[lines[i].substr(0, lines[i].find(','))];
    // With rows + 1 lines and rows distinct ids, no row is missing or duplicated.
    EXPECT_EQ(seen.size(), static_cast<size_t>(rows));
    // Samples ids 0, 997, ... 4985, six rows spread across the buffer boundary.
    for (int i = 0; i < rows; i += 997)
        EXPECT_EQ(seen["id" + std::to_string(i) + "@example.com"], 1) << i;
}

TEST_F(ResultsExportTest, EmptyTableGivesHeaderOnlyAndExtensionIsReplaced)
{
    // A given ".txt" extension is replaced, not kept in front of ".csv".
    const std::string path = ExportResultsToCSV(m_table, *m_survey, m_dir.file("answers.txt"));
    EXPECT_EQ(path, m_dir.file("answers.csv"));
    const auto lines = SplitLines(ReadFileBytes(path));
    ASSERT_EQ(lines.size(), 1u);
    // The first 33 characters are the three fixed recipient titles, each followed by a comma.
    EXPECT_EQ(lines[0].substr(0, 33), "Recipient,DateReceived,IPAddress,");
}

TEST_F(ResultsExportTest, HeadersHoldTheQuestionsPlainText)
{
    // What the question editor stores: a paragraph followed by a line end.
    TZqQuestion4 *drinks = Questions()->GetQuestion(1);
    drinks->SetString(qpExportText, "");
    drinks->SetLanguageString(qpHtmlText, "<p>How would you rate</p>\n");
    const std::string header = BuildResultsHeaderLine(*m_survey, ",");
    EXPECT_EQ(header.find("&CR;"), std::string::npos) << header;
    EXPECT_NE(header.find("\"How would you rate:Tea\","), std::string::npos) << header;
    EXPECT_NE(header.find("\"How would you rate:OtherText\","), std::string::npos) << header;
}

TEST_F(ResultsExportTest, ExportRemovesWhatAKilledExportLeftBehind)
{
    // The name has the form the export gives its temporary files; it is back-dated an hour, like
    // one left by an earlier, killed run.
    const std::string left = m_dir.file("answers.csv.saving-1234567");
    WriteFileBytes(left, std::string(4096, 'x'));
    const std::time_t hourAgo = std::time(nullptr) - 3600;
    const utimbuf times{hourAgo, hourAgo};
    ::utime(left.c_str(), &times);
    ExportResultsToCSV(m_table, *m_survey, m_dir.file("answers.csv"));
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_TRUE(std::filesystem::exists(m_dir.file("answers.csv")));
}

TEST_F(ResultsExportTest, AnExportMayTakeTheLongestNameTheFileSystemAllows)
{
    // 251 characters plus ".csv" make a 255-character name, the usual limit for one name;
    // exporting twice makes the second run replace the first.
    const std::string file = m_dir.file(std::string(251, 'a') + ".csv");
    ExportResultsToCSV(m_table, *m_survey, file);
    ExportResultsToCSV(m_table, *m_survey, file);
    EXPECT_TRUE(std::filesystem::exists(file));
    int entries = 0;
    for (const auto &entry : std::filesystem::directory_iterator(m_dir.path()))
        entries += entry.path().extension() == ".csv" ? 1 : 0;
    // Exactly one .csv entry means the second export left no extra file with that extension beside
    // the target.
    EXPECT_EQ(entries, 1);
}

// An export killed half-way (here by the file-size limit, whose signal ends the process) leaves
// its temporary file behind; however long the chosen name, the next export recognises it.
TEST_F(ResultsExportTest, WhatAKilledExportOfTheLongestNameLeftIsRemovedByTheNext)
{
    const std::string file = m_dir.file(std::string(251, 'a') + ".csv");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child gets no core files and a file-size limit of zero, and SIGXFSZ is reset to its
        // default so the export's first write ends the child by that signal; reaching _exit means
        // the export wrote nothing.
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        setrlimit(RLIMIT_FSIZE, &none);
        std::signal(SIGXFSZ, SIG_DFL);
        ExportResultsToCSV(m_table, *m_survey, file);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(m_dir.path()))
        if (entry.path().filename().string().rfind("aaa", 0) == 0) // beside the questionnaire's files
            left.push_back(entry.path().string());
    // The target itself is never written, so the one match is the temporary file.
    ASSERT_EQ(left.size(), 1u);
    const std::time_t hourAgo = std::time(nullptr) - 3600;
    const utimbuf times{hourAgo, hourAgo};
    ::utime(left.front().c_str(), &times);

    // The second export runs in the parent, without the limit, and must remove the back-dated
    // file.
    ExportResultsToCSV(m_table, *m_survey, file);
    EXPECT_FALSE(std::filesystem::exists(left.front())) << left.front();
    EXPECT_TRUE(std::filesystem::exists(file));
}

// Makes every write to a file fail with EFBIG while it lives, as a full disk or quota would:
// unlike folder permissions, the file-size limit holds for root too.
class FileWritesFail {
public:
    FileWritesFail()
    {
        // Only the soft limit is lowered and the hard one kept, so the destructor can raise it
        // back; SIGXFSZ is ignored so a write returns EFBIG instead of ending the process.
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = m_saved;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FileWritesFail()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    // Copies are deleted so the saved limit and handler are restored exactly once.
    FileWritesFail(const FileWritesFail &) = delete;
    FileWritesFail &operator=(const FileWritesFail &) = delete;

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = SIG_DFL;
};

TEST_F(ResultsExportTest, FailedExportLeavesPreviousFile)
{
    AddRow(m_full);
    const std::string target = m_dir.file("answers.csv");
    WriteFileBytes(target, "previous");
    // Directory entries are counted before the export, so any temporary file left after the
    // failure would show as an extra entry.
    const auto before = std::distance(std::filesystem::directory_iterator(m_dir.path()),
                                      std::filesystem::directory_iterator());
    {
        // The limit holds only inside this block; the destructor restores it before the target is
        // read back.
        FileWritesFail failing;
        EXPECT_THROW(ExportResultsToCSV(m_table, *m_survey, target), EFileError);
    }
    EXPECT_EQ(ReadFileBytes(target), "previous");
    // The half-written temporary file is gone too.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()),
                            std::filesystem::directory_iterator()), before);
}

TEST_F(ResultsExportTest, ANewExportIsPrivateAndAReplacedOneKeepsItsMode)
{
    AddRow(m_full);
    // Under umask 022 a new file would be readable by all; the fresh export must still be 0600,
    // while the replaced file keeps its 0640.
    const mode_t previous = ::umask(022); // the usual one, which leaves new files readable by all
    const std::string fresh = ExportResultsToCSV(m_table, *m_survey, m_dir.file("fresh.csv"));
    const std::string shared = m_dir.file("shared.csv");
    WriteFileBytes(shared, "old");
    ::chmod(shared.c_str(), 0640);
    ExportResultsToCSV(m_table, *m_survey, shared);
    ::umask(previous);
    const auto mode = [](const std::string &file) { return std::filesystem::status(file).permissions(); };
    EXPECT_EQ(mode(fresh), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(mode(shared), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                std::filesystem::perms::group_read);
}

TEST_F(ResultsExportTest, UnwritableTargetRaises)
{
    // The parent folder does not exist, so the export raises EFileError.
    EXPECT_THROW(ExportResultsToCSV(m_table, *m_survey, m_dir.file("missing/answers.csv")), EFileError);
}

TEST_F(ResultsExportTest, CopyHoldsSelectedRowsAsTabSeparatedText)
{
    std::vector<int64_t> rows;
    for (const char *who : {"a", "b,c", "d", "e", "f"}) {
        auto values = m_full;
        values["uniqueid"] = who;
        rows.push_back(AddRow(values));
    }
    // rows[1] and rows[3] are "b,c" and "e"; only those two follow the header, in that order.
    const std::string text = BuildResultsCopyText(m_table, *m_survey, {rows[1], rows[3]});
    const auto lines = SplitLines(text);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 33), "Recipient\tDateReceived\tIPAddress\t");
    const auto cells = SplitCells(lines[1], '\t');
    EXPECT_EQ(cells.size(), SplitCells(lines[0], '\t').size());
    // With tab as delimiter the comma needs no quoting, and the CR LF in the text answer becomes
    // &CR;&LF;.
    EXPECT_EQ(cells[0], "b,c"); // unquoted in the copy
    EXPECT_EQ(SplitCells(lines[2], '\t')[0], "e");
    EXPECT_NE(lines[1].find("\tline one&CR;&LF;line two\t"), std::string::npos);
    // After copying, the table is left on the last selected row.
    EXPECT_EQ(m_table.Bookmark(), rows[3]);
}

TEST_F(ResultsExportTest, EveryCellIsEscaped)
{
    auto values = m_full;
    values["uniqueid"] = "x,\"y\"";
    values["remoteip"] = "10.0.0.1, 10.0.0.2";
    AddRow(values);
    // BuildResultsAnswerLine reads the current row, so the table is moved to it first.
    m_table.First();
    const auto cells = SplitCells(BuildResultsAnswerLine(m_table, *m_survey, ","), ',');
    EXPECT_EQ(cells[0], "\"x,\"\"y\"\"\"");
    // Cell 2 is the IPAddress column; it is quoted because it holds the comma delimiter, and with
    // tab as delimiter it is left as typed.
    EXPECT_EQ(cells[2], "\"10.0.0.1, 10.0.0.2\"");
    const auto tabbed = SplitCells(BuildResultsAnswerLine(m_table, *m_survey, "\t"), '\t');
    EXPECT_EQ(tabbed[2], "10.0.0.1, 10.0.0.2");
}

TEST_F(ResultsExportTest, TextASpreadsheetWouldRunIsExportedAsText)
{
    // Each case gives a typed value and the cell expected for it in the comma-separated file; text
    // starting with +, =, @, - or a tab gets a leading apostrophe unless it is a number or date.
    const struct {
        const char *typed;
        const char *cell; // in the comma-separated file
    } cases[] = {
        {"+cmd|' /C calc'!A0", "\"'+cmd|' /C calc'!A0\""},
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"-2+3", "'-2+3"},
        {"\tA1", "'\tA1"},
        // Numbers and dates are what they look like, and stay so.
        {"-5", "-5"},
        {"+3.2", "+3.2"},
        {"-.5E3", "-.5E3"},
        {"1990-07-01", "1990-07-01"},
        {"a=b", "a=b"},
        {"-", "'-"},
    };
    for (const auto &c : cases) {
        auto values = m_full;
        // Question 3 is Remarks, the text question; the same value also goes into the recipient's
        // address to check that column too.
        values[Field(Questions()->GetQuestion(3))] = c.typed;
        values["remoteip"] = c.typed;
        AddRow(values);
    }
    const auto lines = SplitLines(ReadFileBytes(ExportResultsToCSV(m_table, *m_survey, m_dir.file("answers"))));
    ASSERT_EQ(lines.size(), std::size(cases) + 1);
    const auto titles = SplitCells(lines[0], ',');
    // The Remarks column is found by its title rather than by a fixed position.
    const size_t remarks = std::find(titles.begin(), titles.end(), "Remarks") - titles.begin();
    ASSERT_LT(remarks, titles.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto cells = SplitCells(lines[i + 1], ',');
        EXPECT_EQ(cells[remarks], cases[i].cell) << cases[i].typed;
        EXPECT_EQ(cells[2], cases[i].cell) << "the address too: " << cases[i].typed;
    }

    // Text pasted into a spreadsheet runs as well.
    m_table.First();
    const auto tabbed = SplitCells(BuildResultsAnswerLine(m_table, *m_survey, "\t"), '\t');
    // The tab-separated line keeps the apostrophe but drops the quotes.
    EXPECT_EQ(tabbed[remarks], "'+cmd|' /C calc'!A0");
}

} // namespace

namespace {

// SuggestedExportFile joins the folder and the title with ".csv"; characters such as : / " ? and
// line breaks become "_", leading and trailing spaces and dots are trimmed, UTF-8 is kept, and a
// title left empty gives "answers".
TEST(SuggestedExportFile, TitleBecomesTheFileName)
{
    const struct {
        const char *title;
        const char *file;
    } cases[] = {
        {"Summer Fair", "/docs/Summer Fair.csv"},
        {"Caf\xC3\xA9 survey", "/docs/Caf\xC3\xA9 survey.csv"},
        {"Q&A: 1/2 \"best\"?", "/docs/Q&A_ 1_2 _best__.csv"},
        {"line\nbreak\ttab", "/docs/line_break_tab.csv"},
        {"  .hidden.  ", "/docs/hidden.csv"},
        {"", "/docs/answers.csv"},
        {" . ", "/docs/answers.csv"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SuggestedExportFile("/docs", c.title), c.file) << c.title;
}

}  // namespace
