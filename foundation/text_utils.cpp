/*
 * Provides string helpers for text that may be HTML, CSV or user input: searching, trimming, HTML
 * to plain text and back, CSV field quoting, integer parsing and cutting text for messages.
 * Positions returned by the std::string search functions are 1-based byte offsets with 0 for "not
 * found". FindSubstring folds case by code point through FoldUTF8 when both texts are valid UTF-8
 * and falls back to ASCII folding otherwise. The templated FindFolded and ReplaceFolded serve both
 * the byte and the UTF-16 variants, with the folding function passed in, so one loop handles ASCII
 * and Unicode case. ICU supplies the per-character lower-casing and case folding.
 */
#include "foundation/text_utils.h"

#include "foundation/exceptions.h"
#include "foundation/utf8.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Appends the UTF-8 form of one code point; anything outside Unicode becomes U+FFFD.
void AppendCodePoint(std::string &out, unsigned long cp)
{
    // Zero is replaced too, so a reference such as "&#0;" never puts a NUL into the text.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
        cp = 0xFFFD;
    AppendUTF8(out, static_cast<char32_t>(cp));
}

// The character a reference such as "amp" or "#39" stands for; false when it is not one we know.
bool DecodeReference(const std::string &name, std::string &out)
{
    // Names match exactly and case-sensitively, so "AMP" is not decoded.
    static const std::pair<const char *, const char *> named[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
    for (const auto &[key, value] : named) {
        if (name == key) {
            out += value;
            return true;
        }
    }
    // Anything else must be a numeric reference: "#39" is decimal, "#x27" or "#X27" hexadecimal.
    if (name.size() < 2 || name[0] != '#')
        return false;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string digits = name.substr(hex ? 2 : 1);
    // At most eight digits keeps stoul well inside unsigned long; "#x" with no digits is refused.
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
        return false;
    AppendCodePoint(out, std::stoul(digits, nullptr, hex ? 16 : 10));
    return true;
}

// True for a tag (its text between "<" and ">") that starts or ends a line or a block, so the
// words either side of it must not run together.
bool BreaksTheLine(const std::string &tag)
{
    // Skips a closing slash and spaces, so "/p", "br /" and " div class=x" all yield the bare tag
    // name.
    size_t at = tag.find_first_not_of("/ ");
    std::string name;
    for (; at < tag.size() && std::isalnum(static_cast<unsigned char>(tag[at])); ++at)
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(tag[at])));
    static const char *const blocks[] = {"br", "p", "div", "li", "ul", "ol", "tr", "td", "th", "table",
                                         "h1", "h2", "h3", "h4", "h5", "h6", "blockquote"};
    // Only whole names match, so "pre" or "span" do not count as breaks.
    return std::any_of(std::begin(blocks), std::end(blocks), [&](const char *b) { return name == b; });
}

void ReplaceAll(std::string &S, const std::string &From, const std::string &To)
{
    // Searching resumes after the inserted text, so a replacement that contains From is not
    // replaced again.
    for (size_t pos = S.find(From); pos != std::string::npos; pos = S.find(From, pos + To.size()))
        S.replace(pos, From.size(), To);
}

// Gives -1 for a non-digit, which ParseMagnitude treats as a stray character.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accumulates digits of one base from Pos to the end; false on a stray character, no digits or
// a magnitude above Limit.
bool ParseMagnitude(const std::string &S, size_t Pos, int Base, uint64_t Limit, uint64_t &Result)
{
    // No digits at all, as in "0x" or "-", fails here.
    if (Pos >= S.size())
        return false;
    Result = 0;
    for (; Pos < S.size(); ++Pos) {
        const int digit = HexDigit(S[Pos]);
        if (digit < 0 || digit >= Base)
            return false;
        // Result never exceeds Limit (at most 0xFFFFFFFF) before this step, so multiplying by 16
        // cannot overflow 64 bits.
        Result = Result * Base + digit;
        if (Result > Limit)
            return false;
    }
    return true;
}

// One code point of valid UTF-8 text in its lower-case form, with where it started in the bytes.
struct FoldedChar {
    // Already lower-cased with u_tolower.
    char32_t cp;
    // Byte offset in the original UTF-8 text, counted from its unlowered code point.
    size_t offset;
};

std::vector<FoldedChar> FoldUTF8(const std::string &S)
{
    std::vector<FoldedChar> out;
    const std::u16string wide = DecodeUTF8(S);
    size_t offset = 0;
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t cp = wide[i];
        // A high surrogate followed by another unit is joined into one supplementary code point.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size()) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back({static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))), offset});
        // The step is the UTF-8 length of the code point before lowering, so offsets stay
        // positions in the original bytes even when lowering changes a character's length.
        offset += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    }
    return out;
}

int FindFolded(const std::string &Sub, const std::string &S)
{
    const std::vector<FoldedChar> sub = FoldUTF8(Sub);
    const std::vector<FoldedChar> text = FoldUTF8(S);
    // An empty Sub is "not found", not a match at the start.
    if (sub.empty() || sub.size() > text.size())
        return 0;
    for (size_t i = 0; i + sub.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < sub.size() && text[i + k].cp == sub[k].cp)
            ++k;
        // Converts the folded match back to a 1-based byte position through the stored offset.
        if (k == sub.size())
            return static_cast<int>(text[i].offset) + 1;
    }
    return 0;
}

std::string AsciiLower(std::string S)
{
    for (char &c : S)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return S;
}

// Returns a 1-based byte position; an empty Sub gives 0.
int FindBytes(const std::string &Sub, const std::string &S)
{
    if (Sub.empty())
        return 0;
    const size_t pos = S.find(Sub);
    return pos == std::string::npos ? 0 : static_cast<int>(pos) + 1;
}

} // namespace

// Returns the 1-based position of the first byte of S that appears anywhere in Delimiters.
int FirstDelimiterPos(const std::string &Delimiters, const std::string &S)
{
    return NthDelimiterPos(Delimiters, S, 1);
}

// For Delimiters ",", S "a,b,c" and N 2, the second comma is at index 3, giving 4; fewer than N
// delimiters gives 0.
int NthDelimiterPos(const std::string &Delimiters, const std::string &S, int N)
{
    if (N < 1)
        return 0;
    for (size_t i = 0; i < S.size(); ++i)
        if (Delimiters.find(S[i]) != std::string::npos && --N == 0)
            return static_cast<int>(i) + 1;
    return 0;
}

// Every byte up to and including space counts as blank, control characters included.
std::string TrimBlanks(const std::string &S)
{
    size_t first = 0, last = S.size();
    while (first < last && static_cast<unsigned char>(S[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(S[last - 1]) <= ' ')
        --last;
    return S.substr(first, last - first);
}

int FindLastSubstring(const std::string &Sub, const std::string &S)
{
    // Blank-only input on either side gives 0 even when it occurs literally.
    if (TrimBlanks(Sub).empty() || TrimBlanks(S).empty())
        return 0;
    const size_t pos = S.rfind(Sub);
    return pos == std::string::npos ? 0 : static_cast<int>(pos) + 1;
}

std::string StripHTMLTags(const std::string &S)
{
    std::string out;
    out.reserve(S.size());
    size_t pos = 0;
    while (pos < S.size()) {
        const size_t open = S.find('<', pos);
        // Text before the next "<" is copied; with no "<" left the rest is copied whole.
        out.append(S, pos, open == std::string::npos ? std::string::npos : open - pos);
        if (open == std::string::npos)
            break;
        const size_t close = S.find('>', open + 1);
        // A "<" with no ">" after it drops all the remaining text.
        if (close == std::string::npos)
            break;
        pos = close + 1;
    }
    return out;
}

std::string HtmlToPlainText(const std::string &html)
{
    std::string text;
    bool blank = false;
    // Collapses every run of spaces, tabs and line breaks into one space; nothing is written
    // before the first visible byte or after the last.
    auto put = [&](const std::string &piece) {
        for (char c : piece) {
            const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
            if (space) {
                // Blanks at the very start are dropped because text is still empty.
                blank = !text.empty();
                continue;
            }
            // The pending space is written only when another visible byte follows, so no trailing
            // space is left.
            if (blank)
                text += ' ';
            blank = false;
            text += c;
        }
    };
    for (std::size_t i = 0; i < html.size();) {
        const char c = html[i];
        if (c == '<') {
            const std::size_t end = html.find('>', i);
            if (end == std::string::npos)
                break; // an unfinished tag shows nothing of itself
            // A block tag acts as whitespace, so "<p>a</p><p>b</p>" becomes "a b" rather than
            // "ab".
            if (BreaksTheLine(html.substr(i + 1, end - i - 1)))
                put(" ");
            i = end + 1;
            continue;
        }
        if (c == '&') {
            const std::size_t end = html.find(';', i);
            std::string decoded;
            // The ";" must come within twelve bytes of "&"; an unknown or overlong reference falls
            // through and the "&" is kept as a literal byte.
            if (end != std::string::npos && end - i <= 12 &&
                DecodeReference(html.substr(i + 1, end - i - 1), decoded)) {
                put(decoded);
                i = end + 1;
                continue;
            }
        }
        put(std::string(1, c));
        ++i;
    }
    return text;
}

// Escapes the five markup characters; the apostrophe only when asked, as "&#39;".
std::string HTMLEncode(const std::string &S, bool EscapeApostrophe)
{
    std::string out;
    out.reserve(S.size());
    for (char c : S) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += EscapeApostrophe ? "&#39;" : "'"; break;
        default: out += c;
        }
    }
    return out;
}

// N below 1 gives an empty string.
std::string RepeatString(const std::string &S, int N)
{
    std::string out;
    if (N < 1)
        return out;
    out.reserve(S.size() * static_cast<size_t>(N));
    for (int i = 0; i < N; ++i)
        out += S;
    return out;
}

void AppendCSVQuoted(const std::string &Text, bool Quote, std::string &Out)
{
    // Double the quotes directly: a value that itself contains "&quote;" must come out unchanged.
    const bool enclose = Quote && Text.find_first_of("\" ,") != std::string::npos;
    // Enclosing happens only when Quote is set and the text holds a quote, space or comma.
    if (enclose)
        Out += '"';
    size_t from = 0;
    // Each quote is copied and then doubled: He said "hi" becomes He said ""hi"".
    for (size_t quote; (quote = Text.find('"', from)) != std::string::npos; from = quote + 1) {
        Out.append(Text, from, quote + 1 - from);
        Out += '"';
    }
    Out.append(Text, from, std::string::npos);
    if (enclose)
        Out += '"';
}

// An empty value stays empty even when Quote is set.
std::string QuoteCSVField(const std::string &Value, bool Quote, const std::string &CommaReplacement)
{
    if (Value.empty())
        return {};
    std::string text = Value;
    // Carriage returns and line feeds are replaced one by one, so "\r\n" becomes two "&CR;"
    // markers and the field stays on one line.
    ReplaceAll(text, "\r", "&CR;");
    ReplaceAll(text, "\n", "&CR;");
    // Commas are replaced before quoting, so the enclose decision sees the replaced text.
    if (!CommaReplacement.empty())
        ReplaceAll(text, ",", CommaReplacement);
    std::string out;
    out.reserve(text.size() + 2);
    AppendCSVQuoted(text, Quote, out);
    return out;
}

// Accepts leading spaces, an optional sign, and hex with "$", "x" or "0x"; any trailing byte, a
// space included, rejects.
bool TryStrToInt(const std::string &S, int &Value)
{
    size_t pos = 0;
    while (pos < S.size() && S[pos] == ' ')
        ++pos;
    bool negative = false;
    if (pos < S.size() && (S[pos] == '+' || S[pos] == '-'))
        negative = S[pos++] == '-';
    int base = 10;
    if (pos < S.size() && (S[pos] == '$' || S[pos] == 'x' || S[pos] == 'X')) {
        base = 16;
        ++pos;
    } else if (pos + 1 < S.size() && S[pos] == '0' && (S[pos + 1] == 'x' || S[pos + 1] == 'X')) {
        base = 16;
        pos += 2;
    }
    // Hex spells the full 32 bits (so "$FFFFFFFF" is -1); decimal must stay in range.
    const uint64_t limit = base == 16 ? 0xFFFFFFFFull : negative ? 0x80000000ull : 0x7FFFFFFFull;
    uint64_t magnitude = 0;
    // Decimal limits give "-2147483648" but reject "2147483648"; hex accepts up to 0xFFFFFFFF
    // whatever the sign.
    if (!ParseMagnitude(S, pos, base, limit, magnitude))
        return false;
    const auto bits = static_cast<uint32_t>(magnitude);
    // Negation is done in unsigned arithmetic, so "-1" gives 0xFFFFFFFF, that is -1, and
    // "-$80000000" gives INT_MIN without overflow.
    Value = static_cast<int32_t>(negative ? 0u - bits : bits);
    return true;
}

bool IsInteger(const std::string &S)
{
    int value = 0;
    return TryStrToInt(S, value);
}

// Throws EConvertError naming the text when TryStrToInt fails.
int StrToInt(const std::string &S)
{
    int value = 0;
    if (!TryStrToInt(S, value))
        throw EConvertError("'" + S + "' is not a valid integer value");
    return value;
}

int FindSubstring(const std::string &Sub, const std::string &S, bool CaseSensitive)
{
    if (CaseSensitive)
        return FindBytes(Sub, S);
    // Unicode folding needs valid UTF-8 on both sides; any invalid byte makes both texts fall back
    // to folding ASCII letters only.
    if (IsValidUTF8(Sub) && IsValidUTF8(S))
        return FindFolded(Sub, S);
    return FindBytes(AsciiLower(Sub), AsciiLower(S));
}

std::string ReplaceLineBreaks(const std::string &S)
{
    std::string text = S;
    // "\r\n" is replaced first so a Windows line break becomes one space rather than two.
    ReplaceAll(text, "\r\n", " ");
    ReplaceAll(text, "\r", " ");
    ReplaceAll(text, "\n", " ");
    return text;
}

// Compares byte for byte with only ASCII letters folded; different lengths never match.
bool SameText(const std::string &A, const std::string &B)
{
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (A.size() != B.size())
        return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (lower(A[i]) != lower(B[i]))
            return false;
    return true;
}

namespace {

char FoldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

char16_t FoldAsciiUnit(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

// Simple case folding, one code unit for one, so that positions in a folded text are positions
// in the original; surrogates stay as they are.
char16_t FoldUnicodeUnit(char16_t c)
{
    // u_foldCase maps one unit to one unit here, so folding never changes a string's length.
    return c < 0xD800 || c > 0xDFFF ? static_cast<char16_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT)) : c;
}

// Pages run to hundreds of kilobytes and are searched many times, so this stays a plain loop
// without copies or locale calls.
template <class String, class Fold>
size_t FindFolded(const String &S, const String &Search, size_t From, Fold fold)
{
    // Returns npos when Search is empty or longer than S; a From past the last possible start also
    // gives npos as the loop does not run.
    if (Search.empty() || S.size() < Search.size())
        return String::npos;
    // The first folded unit of Search is computed once so most positions are rejected with one
    // comparison.
    const auto first = fold(Search[0]);
    const size_t last = S.size() - Search.size();
    for (size_t i = From; i <= last; ++i) {
        if (fold(S[i]) != first)
            continue;
        size_t k = 1;
        while (k < Search.size() && fold(S[i + k]) == fold(Search[k]))
            ++k;
        if (k == Search.size())
            return i;
    }
    return String::npos;
}

// Occurrences are found in S as it stood, so a replacement holding Search is not replaced again.
template <class String, class Fold>
void ReplaceFolded(String &S, const String &Search, const String &Replacement, Fold fold)
{
    // Nothing is copied when there is no match at all.
    size_t pos = FindFolded(S, Search, 0, fold);
    if (pos == String::npos)
        return;
    String out;
    size_t last = 0;
    while (pos != String::npos) {
        out.append(S, last, pos - last);
        out += Replacement;
        // The next search starts after the whole match, so matches never overlap: "aaa" with "aa"
        // replaced once leaves the final "a".
        last = pos + Search.size();
        pos = FindFolded(S, Search, last, fold);
    }
    out.append(S, last, String::npos);
    S = std::move(out);
}

} // namespace

// Only ASCII letters are folded, so the result is a byte index into S, or npos.
size_t FindIgnoringCase(const std::string &S, const std::string &Search, size_t From)
{
    return FindFolded(S, Search, From, FoldAscii);
}

void ReplaceAllIgnoringCase(std::string &S, const std::string &Search, const std::string &Replacement)
{
    ReplaceFolded(S, Search, Replacement, FoldAscii);
}

// Every unit keeps its place, so indices into the folded copy are indices into S.
std::u16string FoldCase(std::u16string S)
{
    for (char16_t &c : S)
        c = FoldUnicodeUnit(c);
    return S;
}

size_t FindIgnoringCase(const std::u16string &S, const std::u16string &Search, TCaseFolding Folding,
                        size_t From)
{
    switch (Folding) {
    case TCaseFolding::Ascii: return FindFolded(S, Search, From, FoldAsciiUnit);
    case TCaseFolding::Unicode: return FindFolded(S, Search, From, FoldUnicodeUnit);
    }
    // Reached only for a value outside the two enumerators.
    return std::u16string::npos;
}

std::u16string ReplaceAllIgnoringCase(std::u16string S, const std::u16string &Search,
                                      const std::u16string &Replacement, TCaseFolding Folding)
{
    switch (Folding) {
    case TCaseFolding::Ascii: ReplaceFolded(S, Search, Replacement, FoldAsciiUnit); break;
    case TCaseFolding::Unicode: ReplaceFolded(S, Search, Replacement, FoldUnicodeUnit); break;
    }
    return S;
}

// The result can be up to three bytes longer than MaxBytes, because the marker is appended after
// the cut.
std::string CutForMessage(const std::string &Text, size_t MaxBytes)
{
    if (Text.size() <= MaxBytes)
        return Text;
    // Back over the continuation bytes of a character the cut would split. Only the cut itself
    // is looked at: text from outside need not be well-formed, and a stray byte earlier on must
    // not shorten what the user gets to read.
    size_t lead = MaxBytes;
    // At most three steps back, the most a UTF-8 character can need, and never past the start.
    for (int back = 0; back < 3 && lead > 0 && (static_cast<unsigned char>(Text[lead]) & 0xC0) == 0x80; ++back)
        --lead;
    // Only a lead byte whose character reaches past the cut moves it; continuation bytes with no
    // such lead before them are stray ones, kept like any other byte.
    const unsigned char first = static_cast<unsigned char>(Text[lead]);
    // The lead byte's high bits give the character length: 0xF0 and above 4, 0xE0 3, 0xC0 2,
    // anything else 1.
    const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    // Example: an "é" (2 bytes) at offsets 3 and 4 with MaxBytes 4 backs lead to 3; 3 + 2 > 4, so
    // the cut moves to 3 and the whole character goes.
    const size_t end = lead < MaxBytes && lead + length > MaxBytes ? lead : MaxBytes;
    // The three-byte marker is appended even when the cut lands at position 0.
    return Text.substr(0, end) + "\xE2\x80\xA6";
}
