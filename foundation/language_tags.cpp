#include "foundation/language_tags.h"

#include <unicode/locid.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <cctype>

namespace {

bool IsAsciiLetters(const std::string &text)
{
    if (text.empty())
        return false;
    for (unsigned char c : text)
        if (!std::isalpha(c) || c >= 0x80)
            return false;
    return true;
}

// A language ICU can name has an English display name other than its own code.
bool IsKnownLanguage(const icu::Locale &locale)
{
    icu::UnicodeString display;
    locale.getDisplayLanguage(icu::Locale::getEnglish(), display);
    std::string name;
    display.toUTF8String(name);
    return !locale.isBogus() && *locale.getLanguage() != '\0' && name != locale.getLanguage();
}

// "en", "fr", "zh-Hant": the canonical tag of a locale.
std::string TagOf(const icu::Locale &locale)
{
    char tag[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_toLanguageTag(locale.getName(), tag, sizeof tag, true, &status);
    if (U_FAILURE(status) || length <= 0)
        return {};
    return std::string(tag, static_cast<size_t>(length));
}

std::string LowerAscii(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string LanguageTagOf(const std::string &languageId, const std::string &languageName)
{
    // Only a bare language code: ids are short codes, and anything else is not worth guessing.
    if (IsAsciiLetters(languageId) && languageId.size() <= 3) {
        const icu::Locale locale = icu::Locale::createCanonical(languageId.c_str());
        if (IsKnownLanguage(locale))
            return TagOf(locale);
    }
    const std::string wanted = LowerAscii(languageName);
    if (wanted.empty())
        return {};
    for (const char *const *code = uloc_getISOLanguages(); *code; ++code) {
        const icu::Locale locale(*code);
        icu::UnicodeString display;
        locale.getDisplayLanguage(icu::Locale::getEnglish(), display);
        std::string name;
        display.toUTF8String(name);
        if (LowerAscii(name) == wanted)
            return TagOf(locale);
    }
    return {};
}
