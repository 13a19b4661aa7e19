// Counting a questionnaire's questions.

#include "engine/questionnaires/question_count.h"

#include <gtest/gtest.h>

#include "questionnaire/question.h"
#include "questionnaire/survey.h"

namespace {

TEST(CountQuestions, SkipsOnlyHtmlHeaders)
{
    std::unique_ptr<TZqSurvey4> doc = TZqSurvey4::CreateNew();
    EXPECT_EQ(CountQuestions(*doc), 0);
    // Two HTML headers still count as no questions.
    for (TZqQStyle style : {qsHtmlHeader, qsHtmlHeader}) {
        std::unique_ptr<TZqQuestion4> q = TZqQuestion4::CreateNew();
        q->SetStyle(style);
        doc->GetQuestions()->Add(*q);
    }
    EXPECT_EQ(CountQuestions(*doc), 0);
    // A page break counts like any question, so the two headers plus these three give 3.
    for (TZqQStyle style : {qsPageBreak, qsText, qsMatrix}) {
        std::unique_ptr<TZqQuestion4> q = TZqQuestion4::CreateNew();
        q->SetStyle(style);
        doc->GetQuestions()->Add(*q);
    }
    EXPECT_EQ(CountQuestions(*doc), 3);
}

} // namespace
