/*
 * Builds and answers a column lookup. The constructor copies the definitions, numbers each by its
 * position, and adds it to the hash list under its lower-cased name, with a pointer into the
 * copied vector as the data. Both lookups find that pointer: one returns its Index, the other a
 * copy.
 */
#include "foundation/db_fields.h"

namespace {

std::string AsciiLower(std::string S)
{
    for (char &c : S)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return S;
}

} // namespace

TZqDBFieldsIterater::TZqDBFieldsIterater(const std::vector<TDBFieldDef> &Fields)
    : m_fieldDefs(Fields),
      m_fieldHash(std::make_unique<THashList>(GetCaseSensitiveTraits(),
                                              static_cast<int32_t>(Fields.size() * 8)))
{
    for (size_t i = 0; i < m_fieldDefs.size(); ++i) {
        TDBFieldDef &def = m_fieldDefs[i];
        def.Index = static_cast<int32_t>(i);
        // Keys are lower-cased here, but lookups search the name exactly as given, so only
        // lower-case names are found.
        m_fieldHash->Add(AsciiLower(def.Name), &def);
    }
    m_fieldCount = static_cast<int32_t>(m_fieldDefs.size());
}

TZqDBFieldsIterater::~TZqDBFieldsIterater() = default;

int32_t TZqDBFieldsIterater::GetFieldIndex(const std::string &Name) const
{
    void *data = nullptr;
    if (!m_fieldHash->Find(Name, data))
        throw Exception("DB Field: " + Name + " not found");
    return static_cast<const TDBFieldDef *>(data)->Index;
}

bool TZqDBFieldsIterater::FindField(const std::string &Name, TDBFieldDef &Def) const
{
    void *data = nullptr;
    if (!m_fieldHash->Find(Name, data))
        return false;
    Def = *static_cast<const TDBFieldDef *>(data);
    return true;
}
