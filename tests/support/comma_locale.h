#pragma once
// The C library's numbers written with a decimal comma, as under a German desktop, for one
// scope. Where the German locale is not installed it is made from the system's locale sources
// (Debian's "locales") into a private folder. Ok() says whether the comma is in force.

#include <string>

#include "tests/support/temp_dir.h"

class CommaDecimalLocale {
public:
    CommaDecimalLocale();
    ~CommaDecimalLocale();
    CommaDecimalLocale(const CommaDecimalLocale &) = delete;
    CommaDecimalLocale &operator=(const CommaDecimalLocale &) = delete;

    bool Ok() const { return m_ok; }

private:
    TempDir m_dir;
    std::string m_numbers;     // LC_NUMERIC before
    std::string m_localePath;  // LOCPATH before
    bool m_hadLocalePath = false;
    bool m_ok = false;
};
