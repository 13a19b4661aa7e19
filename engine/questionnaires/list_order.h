#pragma once
// The sort orders of the main window's two questionnaire lists.

#include <memory>
#include <vector>

#include "engine/questionnaires/local_survey.h"

// Order of two drafts: by title (order 0, case-insensitive) or date saved (any other order).
// Positive when a sorts after b; negated unless `ascending`.
int CompareDrafts(const TLocalLumSurvey &a, const TLocalLumSurvey &b, int draftSortOrder,
                  bool ascending);
// Order of two sent questionnaires: title (0), date sent (1) or replies (any other order).
int CompareSent(const TLocalLumSurvey &a, const TLocalLumSurvey &b, int sentSortOrder,
                bool ascending);

// Orders entries stably as CompareSent (`sent`) or CompareDrafts would, with each title's
// case-folded form made once instead of at every comparison.
void SortEntries(std::vector<std::shared_ptr<TLocalLumSurvey>> &entries, bool sent, int sortOrder,
                 bool ascending);
