// The answers document the service sends, parsed whole or fed in pieces of any size as the
// download receives it, into a real answers table (every change rolled back after each input).

#include "engine/answers/results_loader.h"
#include "engine/answers/results_table.h"
#include "fuzz/fuzz_support.h"
#include "platform/answers_table.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace {

TZqQuestion4 *AddQuestion(TZqQuestionList4 *list, TZqQStyle style, int responses = 0)
{
    auto proto = TZqQuestion4::CreateNew();
    proto->SetStyle(style);
    proto->SetBoolean(qpExportField, true);
    TZqQuestion4 *q = list->GetQuestion(list->Add(*proto));
    for (int i = 0; i < responses; ++i) {
        auto response = TZqResponse4::CreateNew();
        response->SetLanguageString(rpHtmlText, "choice " + std::to_string(i));
        q->GetResponses()->Add(*response);
    }
    return q;
}

// One questionnaire with a question of each kind the loader converts differently.
struct Subject {
    std::unique_ptr<TZqSurvey4> survey = TZqSurvey4::CreateNew();
    AnswersTable table;

    Subject()
    {
        TZqQuestionList4 *questions = survey->GetQuestions();
        AddQuestion(questions, qsSingleSelect, 3)->SetBoolean(qpIncludeOther, true);
        AddQuestion(questions, qsMultipleSelect, 3)->SetBoolean(qpIncludeComment, true);
        AddQuestion(questions, qsText)->SetInteger(qpLength, 20);
        AddQuestion(questions, qsDate);
        AddQuestion(questions, qsNumeric);
        AddQuestion(questions, qsHidden);
        AddQuestion(questions, qsRankOrder, 3)->SetInteger(qpLength, 2);
        TZqQuestion4 *box = AddQuestion(questions, qsContainer);
        AddQuestion(box->GetSubQuestions(), qsText);
        AddQuestion(box->GetSubQuestions(), qsSingleSelect, 2);
        survey->SaveToFile(FuzzScratchFolder() + "/answers.zqx");
        table.Create(ResultsTablePath(*survey), ResultTableFields(*survey));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Subject subject;
    if (size == 0)
        return 0;
    // The first byte chooses how the rest arrives: whole, or in pieces of 1 to 128 bytes.
    const std::string xml(reinterpret_cast<const char *>(data) + 1, size - 1);
    const size_t piece = data[0] & 0x7F;
    subject.table.StartTransaction();
    {
        TSAXResultsHandlerDataSet loader(*subject.survey, subject.table, nullptr);
        if (data[0] & 0x80) {
            loader.Parse(xml);
        } else {
            for (size_t at = 0; at < xml.size() && !loader.Failed(); at += piece + 1)
                loader.Feed(xml.data() + at, std::min(piece + 1, xml.size() - at));
            loader.Finish();
        }
    }
    subject.table.Rollback();
    return 0;
}
