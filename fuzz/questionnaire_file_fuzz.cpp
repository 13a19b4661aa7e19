// A questionnaire file as it reaches the user (plain XML, or compressed), loaded as the program
// loads one, then walked as the lists and the answers table read it.

#include "engine/answers/results_table.h"
#include "fuzz/fuzz_support.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"

#include <cstdint>
#include <exception>
#include <fstream>
#include <string>

namespace {

void Walk(TZqQuestionList4 *questions, int depth)
{
    if (!questions || depth > 8)
        return;
    for (int i = 0; i < questions->GetCount(); ++i) {
        TZqQuestion4 *q = questions->GetQuestion(i);
        q->GetStyle();
        q->GetString(qpExportText);
        q->GetInteger(qpLength);
        if (TZqResponseList4 *responses = q->GetResponses())
            for (int r = 0; r < responses->GetCount(); ++r)
                responses->GetResponse(r)->GetString(rpAnalysisText);
        Walk(q->GetSubQuestions(), depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string file = FuzzScratchFolder() + "/input.zqx";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    try {
        auto survey = TZqSurvey4::CreateNew();
        survey->LoadFromFile(file);
        survey->GetLanguageString(spTitle);
        Walk(survey->GetQuestions(), 0);
        ResultTableFields(*survey);
    } catch (const std::exception &) {
        // A file that is refused with a message is handled.
    }
    return 0;
}
