#pragma once
// One category of the C library's locale (LC_NUMERIC: a decimal comma; LC_TIME: German day and
// month names) set to German for one scope, as under a German desktop, whose locale the GUI
// toolkit puts in force at start. Where the German locale is not installed it is made from the
// system's locale sources (Debian's "locales") into a private folder. Ok() says whether it is in
// force.

#include <optional>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

class GermanLocale {
public:
    explicit GermanLocale(int category);
    ~GermanLocale();
    GermanLocale(const GermanLocale &) = delete;
    GermanLocale &operator=(const GermanLocale &) = delete;

    bool Ok() const { return m_ok; }

private:
    TempDir m_dir;
    std::optional<ScopedEnv> m_localePath; // LOCPATH, when the locale was made here
    int m_category;
    std::string m_before; // the category's locale before
    bool m_ok = false;
};
