/*
 * Puts LC_NUMERIC under de_DE.UTF-8 for the object's life. When setlocale refuses that name,
 * localedef builds the locale into the object's temporary folder and LOCPATH is pointed there. The
 * destructor puts back the saved LC_NUMERIC and LOCPATH.
 */
#include "tests/support/comma_locale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace {

const char kGerman[] = "de_DE.UTF-8";

bool CommaInForce()
{
    const lconv *conventions = std::localeconv();
    return conventions && std::strcmp(conventions->decimal_point, ",") == 0;
}

}  // namespace

CommaDecimalLocale::CommaDecimalLocale()
{
    const char *numbers = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, since the next setlocale call may overwrite the string this one returned.
    m_numbers = numbers ? numbers : "C";
    if (const char *path = std::getenv("LOCPATH")) {
        m_hadLocalePath = true;
        m_localePath = path;
    }
    if (!std::setlocale(LC_NUMERIC, kGerman)) {
        const std::string made = m_dir.path().string();
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + made + "/" + kGerman + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            ::setenv("LOCPATH", made.c_str(), 1);
            std::setlocale(LC_NUMERIC, kGerman);
        }
    }
    // Ok rests on the decimal point actually in force, not on what setlocale answered.
    m_ok = CommaInForce();
}

CommaDecimalLocale::~CommaDecimalLocale()
{
    std::setlocale(LC_NUMERIC, m_numbers.c_str());
    if (m_hadLocalePath)
        ::setenv("LOCPATH", m_localePath.c_str(), 1);
    else
        ::unsetenv("LOCPATH");
}
