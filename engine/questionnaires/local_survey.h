#pragma once
// One questionnaire as the main window's lists know it: a local file, a published copy on the
// service, or both.

#include <string>

#include "foundation/date_stamps.h"

// Hit rectangle of a drawn text link; vertical values relative to the item's top.
struct TLinkRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

struct TLocalLumSurvey {
    std::string FileName;   // full path of the local ".zqx"; empty when only the service has it
    std::string SurveyUrl;  // public address of the published questionnaire
    std::string Title;      // UTF-8; "(Untitled)" when the document has no title
    TDateTime DateSent = 0; // 0 for a draft
    TDateTime DateSaved = 0;
    int Replies = 0;
    int SurveyId = -1;      // the service's id; -1 when never published
    TLinkRect UrlRect;
};
