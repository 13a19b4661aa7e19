#pragma once
// Lets a failing comparison of settings name each field and its value, so the field that differs
// can be read off (gtest would otherwise show the struct's bytes).

#include <iomanip>
#include <ostream>

#include "engine/settings/smtp_settings.h"

inline void PrintTo(const SmtpSettings &smtp, std::ostream *os)
{
    *os << "{Server " << std::quoted(smtp.Server) << ", Port " << smtp.Port << ", SslMode " << smtp.SslMode
        << ", AuthRequired " << std::boolalpha << smtp.AuthRequired << std::noboolalpha << ", AccountName "
        << std::quoted(smtp.AccountName) << ", Password " << std::quoted(smtp.Password) << ", EmailAddress "
        << std::quoted(smtp.EmailAddress) << ", FullName " << std::quoted(smtp.FullName) << ", CaFile "
        << std::quoted(smtp.CaFile) << "}";
}
