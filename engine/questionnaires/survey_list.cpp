#include "engine/questionnaires/survey_list.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "engine/questionnaires/list_order.h"
#include "engine/settings/main_settings.h"
#include "engine/service/tavlo_service.h"
#include "foundation/utf8.h"
#include "questionnaire/survey.h"

namespace {

// Modification time of a file as a local date-time; 0 when it cannot be read.
TDateTime FileModificationTime(const std::string &fileName)
{
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0)
        return 0;
    std::tm local{};
    localtime_r(&st.st_mtime, &local);
    DateTimeParts parts;
    parts.year = local.tm_year + 1900;
    parts.month = local.tm_mon + 1;
    parts.day = local.tm_mday;
    parts.hour = local.tm_hour;
    parts.minute = local.tm_min;
    parts.second = local.tm_sec;
    return EncodeDateTime(parts);
}

void FillFromDocument(TLocalLumSurvey &entry, TZqSurvey4 &doc, const std::string &fileName)
{
    entry.FileName = fileName;
    entry.SurveyUrl = doc.GetString(spSurveyUrl);
    entry.Title = ListTitle(doc.GetLanguageString(spTitle));
    entry.DateSaved = FileModificationTime(fileName);
    entry.DateSent = doc.GetDateTime(spPublishedDate);
    entry.SurveyId = doc.GetID();
}

}  // namespace

std::string ListTitle(const std::string &title)
{
    return title.empty() ? std::string("(Untitled)") : title;
}

void TSurveyList::ClearSurveys(bool all)
{
    for (int i = Count() - 1; i >= 0; --i) {
        if (all || m_items[i]->DateSent == 0)
            m_items.erase(m_items.begin() + i);
    }
}

int TSurveyList::IndexOfSurveyId(int id) const
{
    for (int i = 0; i < Count(); ++i) {
        if (m_items[i]->SurveyId == id)
            return i;
    }
    return -1;
}

int TSurveyList::IndexOf(const TLocalLumSurvey *entry) const
{
    for (int i = 0; i < Count(); ++i) {
        if (m_items[i].get() == entry)
            return i;
    }
    return -1;
}

bool TSurveyList::Remove(const TLocalLumSurvey *entry)
{
    const int index = IndexOf(entry);
    if (index < 0)
        return false;
    m_items.erase(m_items.begin() + index);
    return true;
}

void TSurveyList::AddLocalSurvey(const std::string &fileName)
{
    auto doc = std::make_unique<TZqSurvey4>();
    doc->LoadFromFile(fileName);
    const int id = doc->GetID();
    const int index = IndexOfSurveyId(id);
    const int replies = doc->GetInteger(spTotalResponseCount);
    if (index == -1 || id == -1) {
        auto entry = std::make_shared<TLocalLumSurvey>();
        FillFromDocument(*entry, *doc, fileName);
        entry->Replies = replies;
        m_items.push_back(std::move(entry));
        return;
    }
    TLocalLumSurvey &entry = *m_items[index];
    FillFromDocument(entry, *doc, fileName);
    entry.Replies = std::max(entry.Replies, replies);
}

void TSurveyList::ScanLocalSurveys(const std::string &surveysFolder, bool all,
                                   std::vector<std::string> &errors)
{
    namespace fs = std::filesystem;
    ClearSurveys(all);
    std::error_code ec;
    fs::directory_iterator it(surveysFolder, ec);
    if (ec)
        return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const fs::path &path = it->path();
        // The folder mask "*.zqx" matches the extension in any letter case.
        std::string ext = path.extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext != ".zqx" || it->is_directory(ec))
            continue;
        try {
            AddLocalSurvey(surveysFolder + "/" + path.filename().string());
        } catch (const std::exception &e) {
            errors.push_back(e.what());
        }
    }
}

void TSurveyList::MergeServerList(const ZqPerson &person, TMainSettings &settings)
{
    // Every account has a sub-account; a reply without one is taken as "nothing published"
    // rather than read past the end of the list.
    if (person.SubAccountList.empty())
        return;
    const ZqSubAccount &sub = person.SubAccountList.front();
    settings.SubAccount = sub.SubAccountId;
    settings.SubAccountIdent = sub.SAIdent;
    settings.QuestionLimit = person.TavloQuestionLimit;
    for (const ZqSurveyInfo &info : sub.SurveyInfoList) {
        int index = IndexOfSurveyId(info.SurveyId);
        if (index == -1) {
            auto entry = std::make_shared<TLocalLumSurvey>();
            entry->SurveyId = info.SurveyId;
            m_items.push_back(std::move(entry));
            index = Count() - 1;
        }
        TLocalLumSurvey &entry = *m_items[index];
        entry.Title = info.Title;  // the service's text arrives as UTF-8 already
        entry.DateSent = XsdDateTimeToDateTime(info.DateCreated);
        entry.Replies = info.ResponseCount;
        entry.SurveyUrl = info.SurveyUrl;
    }
}

TSurveyList::Entries TSurveyList::SortedDrafts(int order, bool ascending) const
{
    Entries drafts;
    for (const auto &item : m_items) {
        if (item->DateSent == 0)
            drafts.push_back(item);
    }
    std::stable_sort(drafts.begin(), drafts.end(), [&](const Entry &a, const Entry &b) {
        return CompareDrafts(*a, *b, order, ascending) < 0;
    });
    return drafts;
}

TSurveyList::Entries TSurveyList::SortedSent(int order, bool ascending) const
{
    Entries sent;
    for (const auto &item : m_items) {
        if (item->DateSent != 0)
            sent.push_back(item);
    }
    std::stable_sort(sent.begin(), sent.end(), [&](const Entry &a, const Entry &b) {
        return CompareSent(*a, *b, order, ascending) < 0;
    });
    return sent;
}
