#include "engine/answers/results_export.h"

#include "engine/answers/answer_dates.h"
#include "engine/answers/export_text.h"
#include "engine/questionnaires/local_files.h"
#include "foundation/exceptions.h"
#include "foundation/sys_utils.h"
#include "foundation/text_utils.h"
#include "platform/answers_table.h"
#include "questionnaire/answer_fields.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string lowerAscii(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool endsWith(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// True when Text holds one of the characters; one pass, as cells are checked by the million.
bool holdsAny(const std::string &text, char a, char b, char c)
{
    for (char ch : text)
        if (ch == a || ch == b || ch == c)
            return true;
    return false;
}

// A plain decimal number, as a spreadsheet reads it: a sign, digits with at most one point, an
// exponent. "-5" and "+3.2" are numbers, not formulas.
bool plainNumber(const std::string &text)
{
    size_t i = 0;
    const size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    for (; i < n && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        ++digits;
    if (i < n && text[i] == '.')
        for (++i; i < n && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
            ++digits;
    if (digits == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        const size_t start = i;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i;
        if (i == start)
            return false;
    }
    return i == n;
}

// True for text a spreadsheet would take as a formula (and run) when it opens the file or gets
// it pasted: respondents' text starting with "=", "+", "-" or "@", or with a tab or a carriage
// return (which some spreadsheets skip before reading on). A leading "'" makes the spreadsheet
// show it as text instead.
bool readAsFormula(const std::string &text)
{
    if (text.empty() || text[0] == '\0' || !std::strchr("=+-@\t\r", text[0]))
        return false;
    return !plainNumber(text);
}

bool exported(TZqQuestion4 &question)
{
    return CountsAsQuestion(question.GetStyle());
}

// How a cell is made from its column's value.
enum CellKind {
    ckText,         // the text, escaped
    ckSingleChoice, // a choice id: the choice's export text; unanswered: a blank
    ckChoice,       // a choice id: the choice's export text; unanswered: empty
    ckTick,         // "Y": Yes, else No
    ckOtherTick,    // "Other": Yes, else No
    ckDate,
    ckNumber,
    ckRank,         // a choice id at a rank position: the choice's export text
};

struct CellPlan {
    int Index = -1;  // column in the table; -1 when the table does not keep it
    CellKind Kind = ckText;
    const std::map<int, std::string> *Choices = nullptr; // escaped export texts by choice id
};

// The cells of one row, laid out once from the same column walk as the header, so every cell
// sits under its title whatever the question's style.
class ExportPlan {
public:
    ExportPlan(AnswersTable &table, TZqSurvey4 &survey, const std::string &delimiter)
        : m_delimiter(delimiter), m_empty(EscapeExportText("", delimiter, "") + delimiter)
    {
        m_uniqueId = table.FindField("uniqueid");
        m_received = table.FindField("datercvd");
        m_remote = table.FindField("remoteip");
        TZqQuestionList4 *questions = survey.GetQuestions();
        for (int i = 0; i < questions->GetCount(); ++i) {
            TZqQuestion4 *q = questions->GetQuestion(i);
            if (exported(*q))
                Question(table, *q);
        }
    }

    std::string Line(AnswersTable &table) const
    {
        std::string line;
        AppendLine(table, line);
        return line;
    }

    // Appends the row's cells, each followed by the delimiter, to Out.
    void AppendLine(AnswersTable &table, std::string &out) const
    {
        if (m_uniqueId >= 0)
            AppendEscaped(table.StringRef(m_uniqueId), out);
        else
            AppendEscaped(std::string(), out);
        if (m_received < 0 || table.IsNull(m_received))
            AppendEscaped(std::string(), out);
        else
            AppendEscaped(DateText(table, m_received, FormatShortDateTime), out);
        if (m_remote >= 0)
            AppendEscaped(table.StringRef(m_remote), out);
        else
            AppendEscaped(std::string(), out);
        for (const CellPlan &cell : m_cells)
            AppendCell(table, cell, out);
    }

private:
    // A date as the locale writes it. A cell holding text that is no date (a table changed by
    // another program) is written as that text: the export goes on, and shows what is there.
    static std::string DateText(AnswersTable &table, int index, std::string (*format)(TDateTime))
    {
        TDateTime value = 0;
        return table.TryAsDateTime(index, value) ? format(value) : table.AsString(index);
    }

    // A cell of the answers (respondents' or the service's text), guarded against formulas.
    void AppendEscaped(const std::string &text, std::string &out) const
    {
        if (readAsFormula(text))
            AppendPlain("'" + text, out);
        else
            AppendPlain(text, out);
    }

    // Most cells need no escaping at all, and most of the rest only quoting; the full escaping
    // with its several passes is kept for text holding line breaks or an unusual delimiter.
    void AppendPlain(const std::string &text, std::string &out) const
    {
        if (m_delimiter.size() != 1 || holdsAny(text, '\r', '\n', '\n')) {
            out += EscapeExportText(text, m_delimiter, "");
        } else if (m_delimiter == ",") {
            AppendCSVQuoted(text, true, out);
        } else if (text.find(m_delimiter[0]) == std::string::npos) {
            out += text;
        } else {
            out += EscapeExportText(text, m_delimiter, "");
        }
        out += m_delimiter;
    }

    void AppendChoice(const CellPlan &cell, const std::string &value, bool orNumber, std::string &out) const
    {
        int id = 0;
        if (TryStrToInt(value, id)) {
            const auto found = cell.Choices->find(id);
            if (found != cell.Choices->end()) {
                out += found->second;
                out += m_delimiter;
                return;
            }
        }
        if (orNumber)
            AppendEscaped(value, out);
        else
            out += m_empty;
    }

    void AppendWord(const char *word, std::string &out) const
    {
        out += word;
        out += m_delimiter;
    }

    void AppendCell(AnswersTable &table, const CellPlan &cell, std::string &out) const
    {
        if (cell.Index < 0) {
            out += m_empty;
            return;
        }
        if (cell.Kind == ckDate) {
            if (table.IsNull(cell.Index))
                out += m_empty;
            else
                AppendEscaped(DateText(table, cell.Index, FormatShortDate), out);
            return;
        }
        const std::string &value = table.StringRef(cell.Index);
        switch (cell.Kind) {
        case ckTick: AppendWord(value == "Y" ? "Yes" : "No", out); return;
        case ckOtherTick: AppendWord(value == "Other" ? "Yes" : "No", out); return;
        case ckSingleChoice:
            if (value.empty())
                AppendEscaped(" ", out);
            else
                AppendChoice(cell, value, false, out);
            return;
        case ckChoice:
            if (value.empty())
                out += m_empty;
            else
                AppendChoice(cell, value, false, out);
            return;
        case ckRank:
            if (value.empty())
                out += m_empty;
            else
                AppendChoice(cell, value, true, out);
            return;
        case ckDate:
        case ckNumber:
        case ckText: break;
        }
        AppendEscaped(value, out);
    }

    const std::map<int, std::string> *ChoicesOf(TZqQuestion4 &question)
    {
        auto choices = std::make_unique<std::map<int, std::string>>();
        TZqResponseList4 *responses = question.GetResponses();
        for (int i = 0; i < responses->GetCount(); ++i) {
            TZqResponse4 *r = responses->GetResponse(i);
            (*choices)[r->GetID()] = EscapeExportText(r->GetExportText(), m_delimiter, "");
        }
        m_choiceLists.push_back(std::move(choices));
        return m_choiceLists.back().get();
    }

    void Question(AnswersTable &table, TZqQuestion4 &q)
    {
        const std::string f = QuestionFieldName(q.GetID());
        const std::map<int, std::string> *choices = nullptr;
        for (const TZqAnswerColumn &column : GetAnswerColumns(q, coExport)) {
            CellPlan cell;
            const std::string name = lowerAscii(column.FieldName);
            cell.Index = column.Stored ? table.FindField(name) : -1;
            cell.Kind = KindOf(q, f, name, column.Kind);
            if (cell.Kind == ckSingleChoice || cell.Kind == ckChoice || cell.Kind == ckRank) {
                TZqQuestion4 *owner = ChoiceOwner(q, name);
                cell.Choices = owner == &q ? (choices ? choices : (choices = ChoicesOf(q))) : ChoicesOf(*owner);
            }
            m_cells.push_back(cell);
        }
    }

    // The question whose choices a column's ids name: a container's member, else the question
    // itself.
    static TZqQuestion4 *ChoiceOwner(TZqQuestion4 &q, const std::string &name)
    {
        if (q.GetStyle() != qsContainer)
            return &q;
        TZqQuestion4 *member = q.GetSubQuestions()->FindByID(ParseFieldName(name).SubId1);
        return member ? member : &q;
    }

    static CellKind KindOf(TZqQuestion4 &q, const std::string &f, const std::string &name, TZqAnswerColumnKind kind)
    {
        switch (kind) {
        case ackDate: return ckDate;
        case ackFloat: return ckNumber;
        case ackInteger: return ckRank;
        case ackText:
        case ackMemo: break;
        }
        if (endsWith(name, "comment") || endsWith(name, "other"))
            return ckText;
        switch (q.GetStyle()) {
        case qsSingleSelect: return name == f ? ckSingleChoice : ckText;
        case qsMultipleSelect: return name == f ? ckOtherTick : ckTick;
        case qsMatrix: return q.GetMatrixType() == mtMultipleSelect ? ckTick : ckChoice;
        case qsContainer: {
            // A member's cells follow its own style, under the container's field name.
            TZqQuestion4 *member = ChoiceOwner(q, name);
            if (member == &q)
                return ckText;
            return KindOf(*member, SubFieldName(f, member->GetID()), name, kind);
        }
        case qsText:
        case qsDate:
        case qsNumeric:
        case qsHidden:
        case qsHtmlHeader:
        case qsDataBlock:
        case qsRankOrder:
        case qsPageBreak: return ckText;
        }
        return ckText;  // not reached: a question has one of the styles above
    }

    std::string m_delimiter;
    std::string m_empty; // an empty cell with its delimiter
    int m_uniqueId = -1;
    int m_received = -1;
    int m_remote = -1;
    std::vector<CellPlan> m_cells;
    std::vector<std::unique_ptr<std::map<int, std::string>>> m_choiceLists;
};

// Streams the export into a private file beside the target and moves it into place at the end,
// so a failed export never leaves a half-written file under the chosen name.
class AtomicTextFile {
public:
    explicit AtomicTextFile(const std::string &path) : m_path(path)
    {
        // A fresh name each time (O_EXCL). The export holds respondents' addresses and answers:
        // a new file is the user's alone, and a replaced one keeps its mode, as every save does.
        RemoveStaleTempFiles(path);
        std::random_device random;
        int fd = -1;
        for (int attempt = 0; fd < 0 && attempt < 20; ++attempt) {
            m_tempPath = TempPathBeside(path, "", ".saving-" + std::to_string(random()));
            fd = open(m_tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        struct stat existing {};
        if (fd >= 0 && ::stat(path.c_str(), &existing) == 0)
            ::fchmod(fd, existing.st_mode & 07777);
        if (fd < 0) {
            const int error = errno;
            const std::string failed = m_tempPath;
            m_tempPath.clear();
            throw EFileError("Cannot create file \"" + failed + "\". " + std::strerror(error));
        }
        MarkTempFileInUse(fd);
        m_file = fdopen(fd, "wb");
        if (!m_file) {
            close(fd);
            Discard();
            throw EFileError("Cannot create file \"" + path + "\". " + std::strerror(errno));
        }
    }

    ~AtomicTextFile()
    {
        if (m_file)
            std::fclose(m_file);
        if (!m_tempPath.empty())
            Discard();
    }

    AtomicTextFile(const AtomicTextFile &) = delete;
    AtomicTextFile &operator=(const AtomicTextFile &) = delete;

    void Write(const std::string &text)
    {
        if (std::fwrite(text.data(), 1, text.size(), m_file) != text.size())
            throw EFileError("Cannot write file \"" + m_path + "\". " + std::strerror(errno));
    }

    void Commit()
    {
        // On disk before it takes the chosen name, so a crash never leaves an empty export
        // in place of the previous one.
        int error = std::fflush(m_file) == 0 && fsync(fileno(m_file)) == 0 ? 0 : errno;
        if (std::fclose(m_file) != 0 && error == 0)
            error = errno;
        m_file = nullptr;
        if (error != 0)
            throw EFileError("Cannot write file \"" + m_path + "\". " + std::strerror(error));
        if (std::rename(m_tempPath.c_str(), m_path.c_str()) != 0)
            throw EFileError("Cannot write file \"" + m_path + "\". " + std::strerror(errno));
        m_tempPath.clear();
    }

private:
    void Discard()
    {
        std::remove(m_tempPath.c_str());
        m_tempPath.clear();
    }

    std::string m_path;
    std::string m_tempPath;
    std::FILE *m_file = nullptr;
};

} // namespace

std::string BuildResultsHeaderLine(TZqSurvey4 &Survey, const std::string &Delimiter)
{
    std::string line = "Recipient" + Delimiter + "DateReceived" + Delimiter + "IPAddress" + Delimiter;
    TZqQuestionList4 *questions = Survey.GetQuestions();
    for (int i = 0; i < questions->GetCount(); ++i) {
        TZqQuestion4 *q = questions->GetQuestion(i);
        if (!exported(*q))
            continue;
        // The titles of BuildExportHeader, for every question whatever its export flag: the
        // flag belongs to the author and an export must not change the document.
        for (const TZqAnswerColumn &column : GetAnswerColumns(*q, coExport))
            line += QuoteCSVField(column.Title, true, "") + Delimiter;
    }
    return line;
}

std::string BuildResultsAnswerLine(AnswersTable &Table, TZqSurvey4 &Survey, const std::string &Delimiter)
{
    return ExportPlan(Table, Survey, Delimiter).Line(Table);
}

namespace {

constexpr int kProgressEveryRows = 500;

void report(const TRowProgress &progress, int done, int total)
{
    if (progress && (done % kProgressEveryRows == 0 || done == total))
        progress(done, total);
}

} // namespace

std::string BuildResultsCopyText(AnswersTable &Table, TZqSurvey4 &Survey, const std::vector<int64_t> &Selected,
                                 const TRowProgress &Progress)
{
    const std::string tab = "\t";
    std::string text = BuildResultsHeaderLine(Survey, tab) + "\r\n";
    const ExportPlan plan(Table, Survey, tab);
    const int total = static_cast<int>(Selected.size());
    int done = 0;
    for (int64_t bookmark : Selected) {
        if (Table.GotoBookmark(bookmark)) {
            plan.AppendLine(Table, text);
            text += "\r\n";
        }
        report(Progress, ++done, total);
    }
    return text;
}

std::string CSVExportPath(const std::string &FileName)
{
    return ChangeFileExt(FileName, ".csv");
}

std::string ExportResultsToCSV(AnswersTable &Table, TZqSurvey4 &Survey, const std::string &FileName,
                               const TRowProgress &Progress)
{
    const std::string path = CSVExportPath(FileName);
    const std::string comma = ",";
    AtomicTextFile file(path);
    std::string buffer = BuildResultsHeaderLine(Survey, comma) + "\r\n";
    const ExportPlan plan(Table, Survey, comma);
    const int total = Table.RecordCount();
    int done = 0;
    for (Table.First(); !Table.Eof(); Table.Next()) {
        plan.AppendLine(Table, buffer);
        buffer += "\r\n";
        report(Progress, ++done, total);
        if (buffer.size() >= (1u << 20)) {
            file.Write(buffer);
            buffer.clear();
        }
    }
    file.Write(buffer);
    file.Commit();
    return path;
}

std::string SuggestedExportFile(const std::string &Folder, const std::string &Title)
{
    std::string name;
    for (char c : Title) {
        const unsigned char u = static_cast<unsigned char>(c);
        name += (u < 0x20 || std::strchr("/\\:*?\"<>|", c)) ? '_' : c;
    }
    // A leading dot would hide the file; blanks at either end are easily lost.
    const size_t first = name.find_first_not_of(" .");
    const size_t last = name.find_last_not_of(" .");
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    if (name.empty())
        name = "answers";
    return Folder + "/" + name + ".csv";
}
