#pragma once
// Where a service double started by hand keeps its accounts and published questionnaires, so a
// restart (to serve other answers, say) goes on with the same ids: a folder holding "state.xml"
// (accounts, questionnaire records, the next id) and one "<id>.zqx" per questionnaire, as
// published. The folder is locked while a double uses it. What is read back is checked and
// bounded: a damaged or oversized file is reported by name, never half loaded.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/service_double.h"

// Everything a double keeps between runs.
struct ServiceDoubleRecords {
    std::vector<ServiceDouble::Account> Accounts;
    std::map<int, ServiceDouble::Published> Published;
    int NextId = 1001;
};

class ServiceDoubleStore {
public:
    // The largest file the double reads: far beyond any questionnaire or its answers.
    static constexpr long long kMaxFileBytes = 64LL * 1024 * 1024;

    // Makes the folder when it is missing and locks it; throws std::runtime_error naming the
    // folder when it cannot be made or another double holds it.
    explicit ServiceDoubleStore(std::string folder);
    ~ServiceDoubleStore();
    ServiceDoubleStore(const ServiceDoubleStore &) = delete;
    ServiceDoubleStore &operator=(const ServiceDoubleStore &) = delete;

    const std::string &Folder() const { return m_folder; }
    // What the folder holds (empty records in a new folder); throws std::runtime_error naming
    // the damaged file.
    ServiceDoubleRecords Load() const;
    // Replaces what the folder holds; throws std::runtime_error when a file cannot be written,
    // in which case the state file still holds the records saved before.
    void Save(const ServiceDoubleRecords &records) const;

private:
    std::string m_folder;
    int m_lock = -1;
    mutable std::set<int> m_written;  // the ids whose document file is in place
};

// The whole file; throws std::runtime_error naming it when it cannot be read or is larger than
// ServiceDoubleStore::kMaxFileBytes (a stray device or a wrong file, say).
std::string ReadBounded(const std::string &path);
