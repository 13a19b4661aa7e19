/*
 * Counts the questions whose style passes CountsAsQuestion, walking the survey's question list
 * once by index.
 */
#include "engine/questionnaires/question_count.h"

#include "questionnaire/survey.h"

int CountQuestions(TZqSurvey4 &survey)
{
    TZqQuestionList4 *questions = survey.GetQuestions();
    int count = 0;
    for (int i = 0; i < questions->GetCount(); ++i) {
        if (CountsAsQuestion(questions->GetQuestion(i)->GetStyle()))
            ++count;
    }
    return count;
}
