#include "engine/questionnaires/survey_list.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "engine/questionnaires/list_order.h"
#include "engine/settings/main_settings.h"
#include "engine/service/tavlo_service.h"
#include "foundation/utf8.h"
#include "questionnaire/survey.h"

namespace {

// A modification time as a local date-time.
TDateTime LocalDateTime(time_t seconds)
{
    std::tm local{};
    localtime_r(&seconds, &local);
    DateTimeParts parts;
    parts.year = local.tm_year + 1900;
    parts.month = local.tm_mon + 1;
    parts.day = local.tm_mday;
    parts.hour = local.tm_hour;
    parts.minute = local.tm_min;
    parts.second = local.tm_sec;
    return EncodeDateTime(parts);
}

// Whether a file name matches the folder mask "*.zqx", in any letter case: a name that is nothing
// but the extension (".zqx") has none.
bool HasSurveyExtension(const char *name)
{
    const size_t length = std::strlen(name);
    if (length < 5)
        return false;
    const char *ext = name + length - 4;
    if (ext[0] != '.')
        return false;
    return std::tolower(static_cast<unsigned char>(ext[1])) == 'z' &&
           std::tolower(static_cast<unsigned char>(ext[2])) == 'q' &&
           std::tolower(static_cast<unsigned char>(ext[3])) == 'x';
}

// The coarsest step file times are kept in on the file systems a surveys folder may be on: FAT
// keeps two seconds, ext4 with small inodes whole seconds, and even a file system keeping
// nanoseconds stamps them from a clock that moves once a tick. Two saves within one step can
// leave a file every time it had, so only a reading taken a whole step after the file's last
// change is sure to see the next change in its times.
constexpr time_t kTimeStepSeconds = 2;

bool SameTime(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Earlier(const timespec &a, const timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

TFileLook LookOf(const struct stat &st)
{
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
            st.st_mtim, st.st_ctim};
}

timespec SystemWallClock()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

}  // namespace

TSurveyList::TSurveyList(WallClock clock) : m_clock(clock ? std::move(clock) : SystemWallClock)
{
}

std::string ListTitle(const std::string &title)
{
    return title.empty() ? std::string("(Untitled)") : title;
}

void TSurveyList::ClearSurveys(bool all)
{
    std::erase_if(m_items, [all](const Entry &e) { return all || e->DateSent == 0; });
    RebuildIdIndex();
}

int TSurveyList::IndexOfSurveyId(int id) const
{
    // Not through the merge's index: entries are shared with the windows, which may give one an
    // id (a download) after the index was made, and the first entry of an id is the one wanted.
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
    RebuildIdIndex();
    return true;
}

void TSurveyList::Append(Entry entry)
{
    m_byId.emplace(entry->SurveyId, Count()); // the first entry of an id stays the one found
    m_items.push_back(std::move(entry));
}

void TSurveyList::RebuildIdIndex()
{
    m_byId.clear();
    m_byId.reserve(m_items.size());
    for (int i = 0; i < Count(); ++i)
        m_byId.emplace(m_items[i]->SurveyId, i);
}

bool ReadingStillStands(const TFileLook &then, const timespec &readAt, const TFileLook &now, TFileWatchNews news)
{
    // The change time moves with every write and cannot be put back, as the modification time
    // can (touch -r, a program keeping a file's date).
    if (then.Device != now.Device || then.Inode != now.Inode || then.Size != now.Size ||
        !SameTime(then.Modified, now.Modified) || !SameTime(then.Changed, now.Changed))
        return false;
    switch (news) {
    case TFileWatchNews::Changed:
        return false;
    case TFileWatchNews::Quiet:
        return true; // watched since before the reading, and nothing happened to it
    case TFileWatchNews::Unwatched:
    case TFileWatchNews::Failed:
        break;
    }
    // Nothing vouches for the time between: only the times do, once the reading was taken a step
    // after the file's last change (a modification time set ahead counts as one).
    const timespec &last = Earlier(then.Modified, then.Changed) ? then.Changed : then.Modified;
    const timespec confirmedFrom{readAt.tv_sec - kTimeStepSeconds, readAt.tv_nsec};
    return !Earlier(confirmedFrom, last);
}

TSurveyList::FileSnapshot TSurveyList::AddLocalSurvey(const std::string &fileName, const struct stat *looked,
                                                      const timespec &scanStart)
{
    ++m_filesRead;
    FileSnapshot snapshot;
    auto doc = std::make_unique<TZqSurvey4>();
    doc->LoadFromFile(fileName);
    TLocalLumSurvey &data = snapshot.Data;
    data.FileName = fileName;
    data.SurveyUrl = doc->GetString(spSurveyUrl);
    data.Title = ListTitle(doc->GetLanguageString(spTitle));
    data.DateSent = doc->GetDateTime(spPublishedDate);
    data.SurveyId = doc->GetID();
    data.Replies = doc->GetInteger(spTotalResponseCount);
    if (looked) {
        snapshot.Looked = LookOf(*looked);
        snapshot.ReadAt = scanStart;
        data.DateSaved = LocalDateTime(looked->st_mtime);
    }
    MergeFile(data);
    return snapshot;
}

void TSurveyList::MergeFile(const TLocalLumSurvey &data)
{
    const int id = data.SurveyId;
    const auto found = m_byId.find(id);
    if (id == -1 || found == m_byId.end()) {
        Append(std::make_shared<TLocalLumSurvey>(data));
        return;
    }
    TLocalLumSurvey &entry = *m_items[found->second];
    const int replies = std::max(entry.Replies, data.Replies);
    entry.FileName = data.FileName;
    entry.SurveyUrl = data.SurveyUrl;
    entry.Title = data.Title;
    entry.DateSaved = data.DateSaved;
    entry.DateSent = data.DateSent;
    entry.SurveyId = data.SurveyId;
    entry.Replies = replies;
}

void TSurveyList::ScanLocalSurveys(const std::string &surveysFolder, bool all,
                                   std::vector<std::string> &errors)
{
    ClearSurveys(all);
    m_filesRead = 0;
    // Nothing in the folder changed since the last scan: what it read stands, in the same order.
    if (surveysFolder == m_scannedFolder && m_watch.Unchanged(surveysFolder)) {
        for (const FileSnapshot *file : m_scanOrder)
            MergeFile(file->Data);
        return;
    }
    m_scannedFolder = surveysFolder;
    m_scanOrder.clear();
    // Read with the folder open, each file looked at by its name within it: walking the whole
    // path again for every file is most of what an unchanged folder costs where it is not watched.
    DIR *dir = ::opendir(surveysFolder.c_str());
    if (!dir) {
        m_files.clear();
        m_watch.Forget();
        return;
    }
    struct Closer {
        DIR *d;
        ~Closer() { ::closedir(d); }
    } closer{dir};
    const int dirFd = ::dirfd(dir);
    // Taken before the watch hears of anything: a change after it shows in the times of a file
    // read in this scan, or in its watch's next report.
    const timespec scanStart = m_clock();
    m_watch.Watch(surveysFolder, dirFd);
    // The watch vouches only for plain files of this folder that read cleanly, each watched
    // before it is looked at; a link may lead to a file system the watch cannot see.
    bool trusted = true;
    // Files found by this scan are marked with its number; the others are forgotten at its end.
    const uint64_t scan = ++m_scans;
    std::string fileName = surveysFolder + "/";
    const size_t folderLength = fileName.size();
    while (const dirent *item = ::readdir(dir)) {
        const char *name = item->d_name;
        if (!HasSurveyExtension(name) || item->d_type == DT_DIR)
            continue;
        fileName.resize(folderLength);
        fileName += name;
        // A link, even one to a folder that is then skipped, may lead where no watch sees. Every
        // plain file is asked about, even once the scan cannot be trusted, so that none whose
        // watch reported a change is taken from an earlier reading.
        const TFileWatchNews news = item->d_type == DT_REG ? m_watch.WatchFile(dirFd, name) : TFileWatchNews::Unwatched;
        if (item->d_type != DT_REG || news == TFileWatchNews::Failed)
            trusted = false;
        struct stat st {};
        const bool looked = ::fstatat(dirFd, name, &st, 0) == 0;
        if (looked && S_ISDIR(st.st_mode))
            continue;
        if (!looked || st.st_nlink != 1)
            trusted = false;
        auto known = m_files.find(fileName);
        if (known != m_files.end() && looked && S_ISREG(st.st_mode) &&
            ReadingStillStands(known->second.Looked, known->second.ReadAt, LookOf(st), news)) {
            MergeFile(known->second.Data);
            known->second.Scan = scan;
            m_scanOrder.push_back(&known->second);
            continue;
        }
        try {
            FileSnapshot snapshot = AddLocalSurvey(fileName, looked ? &st : nullptr, scanStart);
            snapshot.Scan = scan;
            known = m_files.insert_or_assign(fileName, std::move(snapshot)).first;
            if (looked)
                m_scanOrder.push_back(&known->second); // looked at, so kept past this scan
        } catch (const std::exception &e) {
            errors.push_back(e.what());
            trusted = false;
        }
    }
    // A file that could not be read, or not looked at, is read again next time.
    std::erase_if(m_files,
                  [scan](const auto &file) { return file.second.Scan != scan || file.second.Looked.Size < 0; });
    m_watch.Trust(trusted);
}

void TSurveyList::MergeServerList(const ZqPerson &person, TMainSettings &settings)
{
    // Every account has a sub-account; a reply without one is taken as "nothing published"
    // rather than read past the end of the list.
    if (person.SubAccountList.empty())
        return;
    const ZqSubAccount &sub = person.SubAccountList.front();
    settings.Account.SubAccount = sub.SubAccountId;
    settings.Account.SubAccountIdent = sub.SAIdent;
    settings.QuestionLimit = person.TavloQuestionLimit;
    // The windows may have given an entry an id since the last merge.
    RebuildIdIndex();
    for (const ZqSurveyInfo &info : sub.SurveyInfoList) {
        const auto found = m_byId.find(info.SurveyId);
        int index = found == m_byId.end() ? -1 : found->second;
        if (index == -1) {
            auto entry = std::make_shared<TLocalLumSurvey>();
            entry->SurveyId = info.SurveyId;
            Append(std::move(entry));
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
    SortEntries(drafts, false, order, ascending);
    return drafts;
}

TSurveyList::Entries TSurveyList::SortedSent(int order, bool ascending) const
{
    Entries sent;
    for (const auto &item : m_items) {
        if (item->DateSent != 0)
            sent.push_back(item);
    }
    SortEntries(sent, true, order, ascending);
    return sent;
}
