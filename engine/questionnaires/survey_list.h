#pragma once
// The model behind the main window's two lists: every questionnaire known from the surveys folder
// or from the account on the web service, merged by server id.

#include <memory>
#include <string>
#include <vector>

#include "engine/questionnaires/local_survey.h"

struct ZqPerson;
struct TMainSettings;

class TSurveyList {
public:
    // Entries are shared with the list widgets that show them: a list may still paint its entries
    // (a refresh waits on the network and pumps events) after the model has dropped them.
    using Entry = std::shared_ptr<TLocalLumSurvey>;
    using Entries = std::vector<Entry>;

    const Entries &Items() const { return m_items; }
    int Count() const { return static_cast<int>(m_items.size()); }
    TLocalLumSurvey &operator[](int index) { return *m_items.at(index); }

    // Removes every entry when `all`, else every draft.
    void ClearSurveys(bool all);
    // Index of the first entry with this server id; -1 when none.
    int IndexOfSurveyId(int id) const;
    // Index of `entry`; -1 when it is not (or no longer) in the list.
    int IndexOf(const TLocalLumSurvey *entry) const;
    // Removes and frees one entry; false when it is not in the list.
    bool Remove(const TLocalLumSurvey *entry);

    // Reads one questionnaire file into the model: a new entry for a draft or an unknown id,
    // else the entry of that id takes the file's data and keeps the larger reply count.
    // Throws the loader's error when the file cannot be read.
    void AddLocalSurvey(const std::string &fileName);
    // ClearSurveys(all), then AddLocalSurvey for every "*.zqx" of the folder. A file that cannot
    // be read is skipped and its error added to `errors`, so one damaged file does not hide the
    // others.
    void ScanLocalSurveys(const std::string &surveysFolder, bool all, std::vector<std::string> &errors);
    // Merges the account's published questionnaires: takes the first sub-account's name, number
    // and the question limit into `settings`, then creates or updates one entry per
    // questionnaire. An account without sub-accounts changes nothing.
    void MergeServerList(const ZqPerson &person, TMainSettings &settings);

    // The drafts, ordered as the drafts list shows them.
    Entries SortedDrafts(int order, bool ascending) const;
    // The sent questionnaires, ordered as the sent list shows them.
    Entries SortedSent(int order, bool ascending) const;

private:
    Entries m_items;
};

// The title a list shows: the document's, or "(Untitled)" when empty.
std::string ListTitle(const std::string &title);
