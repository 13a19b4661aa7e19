/*
 * Implements a string-keyed map whose buckets are unbalanced binary search trees ordered by the
 * traits' Compare. Locate returns the address of the link where a key sits or would be attached,
 * so Add and Find share one descent. Nodes are created through NewNode and freed through
 * DisposeNode, which subclasses may override. SetSize rebuilds the table by collecting every
 * entry, clearing and re-adding them, so stored Data pointers survive a resize.
 */
#include "foundation/hash_list.h"

#include <algorithm>
#include <utility>

// Each byte shifts the hash up four bits. When the top four bits fill, they are folded into bits
// 4..7 and cleared, which keeps the result below 2^28. For "AB": 0x41, then 0x410 + 0x42 = 0x452.
uint32_t HashString(const std::string &S)
{
    uint32_t h = 0;
    for (char c : S) {
        h = (h << 4) + static_cast<uint8_t>(c);
        const uint32_t g = h & 0xF0000000u;
        if (g != 0)
            h = (h ^ (g >> 24)) & 0x0FFFFFFFu;
    }
    return h;
}

uint32_t TCaseSensitiveTraits::Hash(const std::string &Key) const { return HashString(Key); }

int TCaseSensitiveTraits::Compare(const std::string &Key1, const std::string &Key2) const
{
    // std::string compares bytes as unsigned values, a proper prefix first.
    const int c = Key1.compare(Key2);
    // std::string::compare may return any magnitude; this clamps it to -1, 0 or 1.
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

THashListTraits *GetCaseSensitiveTraits()
{
    // A function-local static, built on first call and shared by every caller.
    static TCaseSensitiveTraits traits;
    return &traits;
}

// A list always has at least one bucket: with none there would be nothing to hash into.
THashList::THashList(THashListTraits *Traits, int32_t Size) : m_traits(Traits)
{
    SetSize(std::max<int32_t>(1, Size));
}

THashList::~THashList()
{
    // Frees the nodes only; the values the Data pointers refer to stay with their owners.
    Clear();
}

THashNode *THashList::NewNode() { return new THashNode; }

void THashList::DisposeNode(THashNode *Node) { delete Node; }

THashNode **THashList::Locate(const std::string &Key)
{
    // Example: with 7 buckets, "AB" hashes to 0x452 = 1106, and 1106 % 7 = 0, so its tree hangs
    // from bucket 0. The walk goes left for smaller keys and right for larger ones, and stops at a
    // matching node or at an empty link.
    THashNode **link = &m_buckets[m_traits->Hash(Key) % m_buckets.size()];
    while (*link != nullptr) {
        const int c = m_traits->Compare(Key, (*link)->Key);
        if (c == 0)
            break;
        link = c < 0 ? &(*link)->Left : &(*link)->Right;
    }
    return link;
}

void THashList::Add(const std::string &Key, void *Data)
{
    // After SetSize(0) there are no buckets, and the modulo in Locate would divide by zero. Add
    // restores one bucket, and Find returns false instead.
    if (m_buckets.empty())
        SetSize(1);
    THashNode **link = Locate(Key);
    // The check runs before any allocation, so a duplicate leaves the list unchanged.
    if (*link != nullptr)
        throw EHashList("Duplicate hash list entry: " + Key);
    THashNode *node = NewNode();
    node->Key = Key;
    node->Data = Data;
    *link = node;
    ++m_count;
}

bool THashList::Find(const std::string &Key, void *&Data) const
{
    if (m_buckets.empty())
        return false;
    // Locate is non-const only because it returns a writable link; here it is only read.
    THashNode *node = *const_cast<THashList *>(this)->Locate(Key);
    if (node == nullptr)
        return false;
    Data = node->Data;
    return true;
}

// Iterative, because a bucket filled with keys in sorted order is as deep as it is long.
void THashList::DisposeTree(THashNode *Root)
{
    // Both children are pushed before the node is disposed, because reading its links after the
    // delete would be invalid. Root must be non-null.
    std::vector<THashNode *> stack{Root};
    while (!stack.empty()) {
        THashNode *node = stack.back();
        stack.pop_back();
        if (node->Left != nullptr)
            stack.push_back(node->Left);
        if (node->Right != nullptr)
            stack.push_back(node->Right);
        DisposeNode(node);
    }
}

void THashList::Clear()
{
    for (THashNode *&root : m_buckets) {
        if (root != nullptr)
            DisposeTree(root);
        // Empties the bucket slot so the buckets stay allocated for reuse.
        root = nullptr;
    }
    m_count = 0;
}

void THashList::SetSize(int32_t NewSize)
{
    // A negative size is treated as 0.
    NewSize = std::max<int32_t>(0, NewSize);
    // This is the first sizing, from the constructor, so there are no entries to move.
    if (m_buckets.empty()) {
        m_buckets.assign(static_cast<size_t>(NewSize), nullptr);
        return;
    }
    if (NewSize == 0) {
        if (m_count != 0)
            throw EHashList("HashList: must be empty to set size to zero");
        m_buckets = {};
        return;
    }
    std::vector<std::pair<std::string, void *>> entries;
    entries.reserve(static_cast<size_t>(m_count));
    // Collects every entry in walk order before Clear frees the nodes that hold them.
    IterateMethod(nullptr, [&entries](void *, const std::string &key, void *&data) {
        entries.emplace_back(key, data);
        return true;
    });
    Clear();
    m_buckets.assign(static_cast<size_t>(NewSize), nullptr);
    // Re-adding cannot raise a duplicate error, because the keys came from one list and so are
    // distinct.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        Add(it->first, it->second);
}

void THashList::Iterate(void *UserData, THashListCallback Callback)
{
    // Wraps the plain function pointer so both entry points share one walk.
    IterateMethod(UserData, THashListMethod(Callback));
}

void THashList::IterateMethod(void *UserData, const THashListMethod &Callback)
{
    std::vector<THashNode *> stack;
    for (THashNode *root : m_buckets) {
        if (root != nullptr)
            stack.push_back(root);
        while (!stack.empty()) {
            THashNode *node = stack.back();
            stack.pop_back();
            // A false return ends the whole walk, including any buckets not yet visited. Data is
            // passed by reference into the node, so a callback can replace the stored value.
            if (!Callback(UserData, node->Key, node->Data))
                return;
            // Right is pushed before Left, so Left is popped first: each node is visited, then its
            // left subtree, then its right.
            if (node->Right != nullptr)
                stack.push_back(node->Right);
            if (node->Left != nullptr)
                stack.push_back(node->Left);
        }
    }
}
