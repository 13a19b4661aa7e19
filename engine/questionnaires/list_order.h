#pragma once
// The sort orders of the main window's two questionnaire lists.

#include "engine/questionnaires/local_survey.h"

// Order of two drafts: by title (order 0, case-insensitive) or date saved (any other order).
// Positive when a sorts after b; negated unless `ascending`.
int CompareDrafts(const TLocalLumSurvey &a, const TLocalLumSurvey &b, int draftSortOrder,
                  bool ascending);
// Order of two sent questionnaires: title (0), date sent (1) or replies (any other order).
int CompareSent(const TLocalLumSurvey &a, const TLocalLumSurvey &b, int sentSortOrder,
                bool ascending);
