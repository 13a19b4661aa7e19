#pragma once
// A string-keyed dictionary with a fixed number of buckets, each bucket an unbalanced binary
// search tree. The list stores one pointer per key and never frees what the pointers point to;
// owners free their values (for example with FreeHashData) before freeing the list.

#include "foundation/exceptions.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Raised for duplicate keys and for emptying the buckets of a filled list.
class EHashList : public Exception {
public:
    using Exception::Exception;
};

// ELF hash of the bytes of S (always below 2^28; the empty string hashes to 0).
uint32_t HashString(const std::string &S);

// Hashing and ordering strategy of a hash list.
class THashListTraits {
public:
    virtual ~THashListTraits() = default;
    virtual uint32_t Hash(const std::string &Key) const = 0;
    // Negative, 0 or positive as Key1 orders before, equal to or after Key2.
    virtual int Compare(const std::string &Key1, const std::string &Key2) const = 0;
};

// HashString and ordinal, case-sensitive byte comparison.
class TCaseSensitiveTraits : public THashListTraits {
public:
    uint32_t Hash(const std::string &Key) const override;
    int Compare(const std::string &Key1, const std::string &Key2) const override;
};

// The shared case-sensitive traits every hash list of the program uses.
THashListTraits *GetCaseSensitiveTraits();

// One tree node of a bucket.
struct THashNode {
    std::string Key;
    void *Data = nullptr;
    THashNode *Left = nullptr;
    THashNode *Right = nullptr;
};

// Called for each entry; may change Data (the stored value changes); false stops the walk.
using THashListCallback = bool (*)(void *UserData, const std::string &Key, void *&Data);
using THashListMethod = std::function<bool(void *UserData, const std::string &Key, void *&Data)>;

class THashList {
public:
    // Traits are not owned. A Size below 1 still gets one bucket.
    THashList(THashListTraits *Traits, int32_t Size);
    virtual ~THashList();
    THashList(const THashList &) = delete;
    THashList &operator=(const THashList &) = delete;

    // Raises EHashList "Duplicate hash list entry: <key>" when Key is present; the list is unchanged.
    void Add(const std::string &Key, void *Data);
    // True with Data set when Key is present; false with Data untouched otherwise.
    bool Find(const std::string &Key, void *&Data) const;
    // Drops every entry (not the values); the buckets stay.
    void Clear();
    // Rehashes every entry into NewSize buckets. 0 frees the buckets, which a filled list refuses
    // with EHashList "HashList: must be empty to set size to zero".
    void SetSize(int32_t NewSize);
    // Visits the entries bucket by bucket, each tree node before its left and right subtrees.
    void Iterate(void *UserData, THashListCallback Callback);
    void IterateMethod(void *UserData, const THashListMethod &Callback);

    int32_t Count() const { return m_count; }
    int32_t BucketCount() const { return static_cast<int32_t>(m_buckets.size()); }

protected:
    virtual THashNode *NewNode();
    virtual void DisposeNode(THashNode *Node);

private:
    THashNode **Locate(const std::string &Key);
    void DisposeTree(THashNode *Root);

    std::vector<THashNode *> m_buckets;
    int32_t m_count = 0;
    THashListTraits *m_traits;
};

// A ready-made callback that deletes the T that Data points to and sets Data to null.
template <class T>
bool FreeHashData(void *, const std::string &, void *&Data)
{
    delete static_cast<T *>(Data);
    Data = nullptr;
    return true;
}
