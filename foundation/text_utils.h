#pragma once
// Routines on the program's 8-bit strings (UTF-8 text as bytes), and finding and replacing without
// regard to case in UTF-16 text. Positions of the Delphi-style routines are 1-based and 0 means
// "not found", so results can be fed straight into 1-based copy/delete arithmetic.

#include <string>

// Position of the first byte of S that is one of the bytes of Delimiters; 0 if none.
int FirstDelimiterPos(const std::string &Delimiters, const std::string &S);
// Position of the N-th byte of S that is one of the bytes of Delimiters; 0 when there are fewer or N < 1.
int NthDelimiterPos(const std::string &Delimiters, const std::string &S, int N);
// Position of the last occurrence of Sub in S (case-sensitive); 0 when either is empty or blank.
int FindLastSubstring(const std::string &Sub, const std::string &S);
// S without anything from a "<" up to and including the next ">"; an unclosed "<" drops the rest.
std::string StripHTMLTags(const std::string &S);
// What a reader of the HTML fragment sees: tags dropped, character references decoded, every
// run of white space (line ends included) as one blank, none at either end.
std::string HtmlToPlainText(const std::string &html);
// "&", "<", ">" and the double quote as "&amp;", "&lt;", "&gt;" and "&quot;", and with
// EscapeApostrophe the apostrophe as "&#39;" too: text made safe inside an element or a quoted
// attribute.
std::string HTMLEncode(const std::string &S, bool EscapeApostrophe = false);
// S concatenated N times; empty for N < 1.
std::string RepeatString(const std::string &S, int N);
// One field of a comma-separated export: line breaks become "&CR;", commas optionally replaced,
// double quotes doubled, and the field enclosed in quotes when Quote is set and it needs them.
std::string QuoteCSVField(const std::string &Value, bool Quote, const std::string &CommaReplacement);
// The quoting of one comma-separated cell, appended to Out: double quotes doubled, and the cell
// enclosed in double quotes when Quote is set and it holds a blank, a comma or a double quote.
void AppendCSVQuoted(const std::string &Text, bool Quote, std::string &Out);
// True when the whole text is a 32-bit integer: optional leading blanks, a sign, then decimal
// digits or hex digits after "$" / "0x" / "x".
bool IsInteger(const std::string &S);
// Parses S as IsInteger accepts it; false (Value untouched) otherwise.
bool TryStrToInt(const std::string &S, int &Value);
// Parses S as IsInteger accepts it; raises EConvertError "'S' is not a valid integer value".
int StrToInt(const std::string &S);
// Position of Sub in S; without CaseSensitive, letters are compared by their lower-case form
// (Unicode-aware for valid UTF-8). The result is a byte position in S.
int FindSubstring(const std::string &Sub, const std::string &S, bool CaseSensitive);
// Each CR LF pair, then each remaining CR or LF, becomes one space.
std::string ReplaceLineBreaks(const std::string &S);
// The most of a text from outside (a service's fault, a server's reply) that a message shows.
constexpr size_t kMaxMessageTextBytes = 1000;
// Text from outside cut to a readable length for a message: at most MaxBytes bytes, never
// splitting a UTF-8 character, followed by "…" when anything was cut; shorter text unchanged.
std::string CutForMessage(const std::string &Text, size_t MaxBytes = kMaxMessageTextBytes);
// S without leading and trailing spaces and control characters (bytes up to 0x20).
std::string TrimBlanks(const std::string &S);

// True when A and B are equal with ASCII letter case ignored (identifiers, names, keys).
bool SameText(const std::string &A, const std::string &B);
// Byte offset (0-based) of Search in S at or after From, ASCII letter case ignored;
// std::string::npos when absent or when Search is empty.
size_t FindIgnoringCase(const std::string &S, const std::string &Search, size_t From = 0);
// Every occurrence of Search in S, ASCII letter case ignored, replaced by Replacement.
// Occurrences are found in S as it stood, so a replacement holding Search is not replaced again;
// an empty Search changes nothing. Only ASCII letters fold, as the text may be in any code page.
void ReplaceAllIgnoringCase(std::string &S, const std::string &Search, const std::string &Replacement);

// ---- UTF-16 text ----

// Which letters a comparison without regard to case takes as equal.
enum class TCaseFolding {
    // Only A-Z with a-z: markers and tags, where any other character must match exactly.
    Ascii,
    // Every letter by its simple case folding, one code unit for one: names people typed, so that
    // "Ä" matches "ä" and "I" matches "i", while "ß" does not match "SS" and the Turkish dotted
    // "İ" matches only itself.
    Unicode,
};
// S with every code unit folded as TCaseFolding::Unicode folds it; positions stay the same.
std::u16string FoldCase(std::u16string S);
// Offset (0-based) of Search in S at or after From, letters folded as Folding says;
// std::u16string::npos when absent or when Search is empty.
size_t FindIgnoringCase(const std::u16string &S, const std::u16string &Search, TCaseFolding Folding,
                        size_t From = 0);
// S with every occurrence of Search, letters folded as Folding says, replaced by Replacement;
// found as ReplaceAllIgnoringCase above finds them.
std::u16string ReplaceAllIgnoringCase(std::u16string S, const std::u16string &Search,
                                      const std::u16string &Replacement, TCaseFolding Folding);
