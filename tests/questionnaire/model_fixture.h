#pragma once
// Small builders for questionnaire tests: a new document with pinned time and version, and
// one-line helpers that add questions and responses the way the editor does (prototype, add,
// free the prototype).

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "questionnaire/question.h"
#include "questionnaire/sources.h"
#include "questionnaire/survey.h"

// 2024-03-05 14:07:09 local time.
inline TDateTime PinnedNow()
{
    return EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0);
}

inline const char *PinnedVersion()
{
    return "tavlo_9.8.7.6";
}

// Adds a question of Style to List; Export becomes its export text when given.
inline TZqQuestion4 *AddQuestion(TZqQuestionList4 *list, TZqQStyle style, const std::string &exportText = "")
{
    auto proto = TZqQuestion4::CreateNew();
    proto->SetStyle(style);
    proto->SetBoolean(qpExportField, true);
    if (!exportText.empty())
        proto->SetString(qpExportText, exportText);
    return list->GetQuestion(list->Add(*proto));
}

// Adds a response whose HTML text is Html.
inline TZqResponse4 *AddResponse(TZqQuestion4 *q, const std::string &html)
{
    auto proto = TZqResponse4::CreateNew();
    proto->SetLanguageString(rpHtmlText, html);
    TZqResponseList4 *list = q->GetResponses();
    return list->GetResponse(list->Add(*proto));
}

class ModelTest : public ::testing::Test {
protected:
    ScopedModelSources m_sources{PinnedNow(), PinnedVersion()};
    std::unique_ptr<TZqSurvey4> m_survey = TZqSurvey4::CreateNew();

    TZqQuestionList4 *Questions() { return m_survey->GetQuestions(); }
    TZqQuestion4 *Add(TZqQStyle style, const std::string &exportText = "")
    {
        return AddQuestion(Questions(), style, exportText);
    }
};
