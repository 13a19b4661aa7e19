/*
 * Sets one locale category to de_DE.UTF-8 for the object's life. When the locale is missing,
 * localedef builds it into the temporary folder, and m_localePath holds LOCPATH on that folder.
 */
#include "tests/support/german_locale.h"

#include <clocale>
#include <cstdlib>

namespace {

const char kGerman[] = "de_DE.UTF-8";

}  // namespace

GermanLocale::GermanLocale(int category) : m_category(category)
{
    const char *before = std::setlocale(category, nullptr);
    m_before = before ? before : "C";
    m_ok = std::setlocale(category, kGerman) != nullptr;
    if (!m_ok) {
        const std::string made = m_dir.path().string();
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + made + "/" + kGerman + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            m_localePath.emplace("LOCPATH", made);
            m_ok = std::setlocale(category, kGerman) != nullptr;
        }
    }
}

GermanLocale::~GermanLocale()
{
    // Restores the locale name saved before, or "C" when setlocale gave none.
    std::setlocale(m_category, m_before.c_str());
}
