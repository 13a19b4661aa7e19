#pragma once
// Questionnaire files as the lists find them in a surveys folder.

#include <string>

#include "foundation/date_stamps.h"
#include "questionnaire/survey.h"

// Writes one questionnaire file: id -1 makes a draft, any other id a published one (published on
// 4 March 2024).
inline void WriteSurvey(const std::string &fileName, int id, const std::string &title, int replies = 0,
                        const std::string &url = "")
{
    auto doc = TZqSurvey4::CreateNew();
    doc->SetID(id);
    doc->SetLanguageString(spTitle, title);
    doc->SetString(spSurveyUrl, url);
    doc->SetInteger(spTotalResponseCount, replies);
    if (id != -1)
        doc->SetDateTime(spPublishedDate, EncodeDate(2024, 3, 4));
    doc->SaveToFile(fileName);
}
