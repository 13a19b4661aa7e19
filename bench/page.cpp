// Times the generation of one answer-form page for a 200-question questionnaire of mixed styles,
// with the question stylesheet compiled once beforehand. Prints one line per run, then how long
// adding 2,500 and 10,000 questions to an empty questionnaire takes (the time should grow with
// the count, not its square), the quickest of the first five timed runs ("page_best_ms=") and,
// last, "page_ms=<median milliseconds>".

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "questionnaire/html_page.h"
#include "questionnaire/question.h"
#include "questionnaire/question_render.h"
#include "questionnaire/survey.h"

namespace {

std::string TemplatesDir()
{
    if (const char *source = std::getenv("TAVLO_SOURCE_DIR"); source && *source)
        return std::string(source) + "/Templates/";
    const std::filesystem::path beside = TemplatesFolder();
    if (std::filesystem::exists(beside / "QuestionRendering.xslt"))
        return beside.string();
    return (std::filesystem::path(__FILE__).parent_path().parent_path() / "Templates").string() + "/";
}

std::unique_ptr<TZqQuestion4> Question(TZqQStyle style, int n, int responses)
{
    auto q = TZqQuestion4::CreateNew();
    q->SetStyle(style);
    q->SetLanguageString(qpHtmlText, "Question <b>" + std::to_string(n) + "</b>: how do you feel about it?");
    for (int r = 0; r < responses; ++r) {
        auto response = TZqResponse4::CreateNew();
        response->SetLanguageString(rpHtmlText, "Answer " + std::to_string(r + 1));
        q->GetResponses()->Add(*response);
    }
    return q;
}

// Twenty kinds of question, ten times over; required answers and masks so the checks are made too.
void Fill(TZqSurvey4 &survey)
{
    TZqQuestionList4 &list = *survey.GetQuestions();
    for (int n = 0; n < 200; ++n) {
        std::unique_ptr<TZqQuestion4> q;
        switch (n % 10) {
        case 0: q = Question(qsSingleSelect, n, 5); q->SetBoolean(qpIncludeOther, true); break;
        case 1: q = Question(qsSingleSelect, n, 8); q->SetLayout(qlPullDown); break;
        case 2: q = Question(qsMultipleSelect, n, 6); q->SetInteger(qpColumnCount, 2); break;
        case 3: q = Question(qsText, n, 0); q->SetInteger(qpLength, 40); q->SetString(qpInputMask, "99-XX"); break;
        case 4: q = Question(qsDate, n, 0); break;
        case 5: q = Question(qsNumeric, n, 0); q->SetInteger(qpMaxValue, 100); break;
        case 6: q = Question(qsRankOrder, n, 4); q->SetInteger(qpLength, 4); break;
        case 7: q = Question(qsHtmlHeader, n, 0); break;
        default: q = Question(qsMatrix, n, 5); break;
        }
        q->SetBoolean(qpAnswerRequired, n % 3 == 0);
        TZqQuestion4 *added = list.GetQuestion(list.Add(*q));
        if (added->GetStyle() == qsMatrix)
            for (int row = 0; row < 4; ++row) {
                auto r = Question(qsSingleSelect, row, 5);
                r->SetBoolean(qpAnswerRequired, true);
                added->GetSubQuestions()->Add(*r);
            }
    }
}

// Seconds to add Count text questions, one after another, as the editor adds them.
double SecondsToAdd(int Count)
{
    auto survey = TZqSurvey4::CreateNew();
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < Count; ++n)
        survey->GetQuestions()->Add(*Question(qsText, n, 0));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    auto survey = TZqSurvey4::CreateNew();
    Fill(*survey);
    const std::string templates = TemplatesDir();
    auto sheet = TZqQuestionStylesheet::Cached(templates + "QuestionRendering.xslt");

    std::vector<double> times;
    size_t size = 0;
    for (int run = 0; run < 11; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const std::string page =
            GenerateHTML(*survey, true, templates + "Display/", false, sheet.get(), "", 0, nullptr, false, false);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        size = page.size();
        if (run > 0) // the first run warms caches
            times.push_back(took.count());
        std::printf("run %d: %.2f ms, %zu bytes\n", run, took.count(), size);
    }
    const double few = SecondsToAdd(2500);
    const double many = SecondsToAdd(10000);
    std::printf("add_questions: 2500 in %.2f s, 10000 in %.2f s (x%.1f for 4 times as many)\n", few, many,
                many / few);
    // The quickest of the first five timed runs: the figure a busy machine disturbs least.
    std::printf("page_best_ms=%.2f\n", *std::min_element(times.begin(), times.begin() + 5));
    std::sort(times.begin(), times.end());
    std::printf("page_ms=%.2f\n", times[times.size() / 2]);
    return 0;
}
