#pragma once
// The model behind the main window's two lists: every questionnaire known from the surveys folder
// or from the account on the web service, merged by server id.

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/questionnaires/local_survey.h"
#include "platform/folder_watch.h"

struct ZqPerson;
struct TMainSettings;

// What a scan sees of a file without reading it: enough to tell one state of the file from another.
struct TFileLook {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = -1;  // -1: the file could not be looked at
    timespec Modified{};
    timespec Changed{}; // the inode's change time, which no program can set back
};

// Whether a reading of a file may stand in for reading it again: the file looked as `then` to the
// scan that read it, which began at `readAt`, it looks as `now`, and its watch says `news` of the
// time between.
bool ReadingStillStands(const TFileLook &then, const timespec &readAt, const TFileLook &now, TFileWatchNews news);

class TSurveyList {
public:
    // The time now, by the clock file times are kept by.
    using WallClock = std::function<timespec()>;

    // `clock` stands in for the system's in tests.
    explicit TSurveyList(WallClock clock = {});

    // Entries are shared with the list widgets that show them: a list may still paint its entries
    // (a refresh waits on the network and pumps events) after the model has dropped them.
    using Entry = std::shared_ptr<TLocalLumSurvey>;
    using Entries = std::vector<Entry>;

    const Entries &Items() const { return m_items; }
    int Count() const { return static_cast<int>(m_items.size()); }
    TLocalLumSurvey &operator[](int index) { return *m_items.at(index); }

    // Removes every entry when `all`, else every draft.
    void ClearSurveys(bool all);
    // Index of the first entry with this server id; -1 when none. An id that an entry was given
    // from outside the list is found too.
    int IndexOfSurveyId(int id) const;
    // Index of `entry`; -1 when it is not (or no longer) in the list.
    int IndexOf(const TLocalLumSurvey *entry) const;
    // Removes and frees one entry; false when it is not in the list.
    bool Remove(const TLocalLumSurvey *entry);

    // ClearSurveys(all), then reads every "*.zqx" of the folder into the model: a new entry for
    // a draft or an unknown id, else the entry of that id takes the file's data and keeps the
    // larger reply count. A file that cannot be read is skipped and its error added to `errors`,
    // so one damaged file does not hide the others. A file read by an earlier scan is not read
    // again while that reading can be vouched for: its size, times and place on the disk are
    // unchanged, and either its watch reported nothing since or the reading was taken clearly
    // after the file's last change. When the folder is watched and nothing in it changed since
    // the last scan, no file is looked at at all.
    void ScanLocalSurveys(const std::string &surveysFolder, bool all, std::vector<std::string> &errors);
    // How many files the last scan read (the others it took from earlier readings).
    int FilesReadByLastScan() const { return m_filesRead; }
    // Merges the account's published questionnaires: takes the first sub-account's name, number
    // and the question limit into `settings`, then creates or updates one entry per
    // questionnaire. An account without sub-accounts changes nothing.
    void MergeServerList(const ZqPerson &person, TMainSettings &settings);

    // The drafts, ordered as the drafts list shows them.
    Entries SortedDrafts(int order, bool ascending) const;
    // The sent questionnaires, ordered as the sent list shows them.
    Entries SortedSent(int order, bool ascending) const;

private:
    // What one questionnaire file gave when it was read, and how the file looked then.
    struct FileSnapshot {
        TFileLook Looked;
        timespec ReadAt{};     // when the scan that read the file began
        TLocalLumSurvey Data;  // the fields a file fills, Replies included
        uint64_t Scan = 0;    // the last scan that found the file
    };

    // Reads one questionnaire file into the model (MergeFile) and gives what it read, with what
    // the scan saw of the file before reading (`looked`; null when it could not look, and the
    // file is read again next time); raises the loader's error.
    FileSnapshot AddLocalSurvey(const std::string &fileName, const struct stat *looked, const timespec &scanStart);
    // Merges a file's data: a new entry for a draft or an unknown id, else the entry of that id
    // takes the file's data and keeps the larger reply count.
    void MergeFile(const TLocalLumSurvey &data);
    void Append(Entry entry);
    void RebuildIdIndex();

    WallClock m_clock;
    Entries m_items;
    // Server id -> index of the first entry with it, made again by every clear and merge: the
    // windows may give an entry an id in between.
    std::unordered_map<int, int> m_byId;
    // Path -> what the last scan read there.
    std::unordered_map<std::string, FileSnapshot> m_files;
    uint64_t m_scans = 0;
    int m_filesRead = 0;
    // The folder the last scan read, what it kept of its files in the order read (elements of
    // m_files, which stay where they are as the map grows), and the watch that tells whether
    // anything in it changed since.
    std::string m_scannedFolder;
    std::vector<const FileSnapshot *> m_scanOrder;
    TFolderWatch m_watch;
};

// The title a list shows: the document's, or "(Untitled)" when empty.
std::string ListTitle(const std::string &title);
