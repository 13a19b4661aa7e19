#pragma once
// Conversions between Qt's strings and the engine's: a std::string holds UTF-8 text, a
// std::u16string UTF-16 text. Every window and Qt stand-in converts through these, so that one
// rule decides what happens to text that is not well formed.

#include <QString>

#include <string>

// UTF-8 text, all of it (a NUL inside is kept); each byte that is not well-formed UTF-8 becomes
// U+FFFD.
inline QString QStringFromUtf8(const std::string &utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// A NUL-terminated UTF-8 text (a literal or a C string) up to its first NUL; nullptr gives an
// empty string. Bad bytes become U+FFFD as above.
inline QString QStringFromUtf8(const char *utf8)
{
    return QString::fromUtf8(utf8, -1);
}

// UTF-16 text as it stands, code unit for code unit (a lone surrogate is kept).
inline QString QStringFromUtf16(const std::u16string &utf16)
{
    return QString::fromStdU16String(utf16);
}

// UTF-16 text whose line breaks, "\r\n" or a lone "\r" as the program's texts and files have
// them, become "\n": what labels, message boxes and screen readers understand ("\r" would be
// read out as it stands).
inline QString QStringWithPlainLineBreaks(const std::u16string &utf16)
{
    QString plain = QStringFromUtf16(utf16);
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return plain;
}

// The UTF-8 form of `text`; a lone surrogate, which UTF-8 cannot hold, becomes "?".
inline std::string Utf8FromQString(const QString &text)
{
    return text.toStdString();
}

// The UTF-16 form of `text`, code unit for code unit.
inline std::u16string Utf16FromQString(const QString &text)
{
    return text.toStdU16String();
}
