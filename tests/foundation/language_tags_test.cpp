#include "foundation/language_tags.h"

#include <gtest/gtest.h>

namespace {

TEST(LanguageTags, FromIdElseFromName)
{
    struct Case {
        const char *id;
        const char *name;
        const char *tag;
    } cases[] = {
        {"eng", "English", "en"},
        {"en", "", "en"},
        {"fre", "French", "fr"},
        {"fra", "", "fr"},
        {"jpn", "Unicode", "ja"},
        {"ger", "", "de"},
        // Not a language code: the entry's name tells.
        {"jp", "Japanese", "ja"},
        {"custom1", "french", "fr"},
        // Neither tells: no tag rather than a wrong one.
        {"xyz", "Unicode", ""},
        {"", "", ""},
        {"en\"><script>", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LanguageTagOf(c.id, c.name), c.tag) << c.id << " / " << c.name;
}

} // namespace
