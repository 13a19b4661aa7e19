/*
 * Maps a charset name to a Windows code-page number through an XML lookup table, taken from a
 * codepages.xml override when one exists and otherwise from a built-in copy. It also converts
 * UTF-16 text into a code page through ICU. A code-page number becomes an ICU converter through a
 * fixed table, or failing that by trying the "windows-" and "ibm-" spellings. Characters the code
 * page cannot hold become HTML character references, or "?" in the plain variant. Each call opens
 * and closes its own converter, so calls share no converter state.
 */
#include "foundation/codepages.h"

#include "foundation/exceptions.h"
#include "foundation/sys_utils.h"
#include "foundation/text_utils.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace {

const char kOverrideFileName[] = "codepages.xml";

// The table used when no "codepages.xml" is found; same shape as that file.
const char kBuiltInTable[] =
    "<zqcplookup>"
    "<iso-8859-1 cp=\"28591\"/><iso-8859-6 cp=\"28596\"/><iso-8859-4 cp=\"28594\"/>"
    "<iso-8859-2 cp=\"28592\"/><EUC-CN cp=\"51936\"/><euc-cn cp=\"51936\"/><gb2312 cp=\"936\"/>"
    "<hz-gb-2312 cp=\"52936\"/><big5 cp=\"950\"/><iso-8859-5 cp=\"28595\"/><iso-8859-7 cp=\"28597\"/>"
    "<iso-8859-8-i cp=\"38598\"/><iso-8859-8 cp=\"28598\"/><euc-jp cp=\"20932\"/>"
    "<iso-2022-jp cp=\"50220\"/><shift_jis cp=\"932\"/><ks_c_5601-1987 cp=\"949\"/>"
    "<euc-kr cp=\"51949\"/><iso-2022-kr cp=\"50225\"/><iso-8859-3 cp=\"28593\"/>"
    "<iso-8859-15 cp=\"28605\"/><iso-8859-9 cp=\"28599\"/><utf-8 cp=\"65001\"/>"
    "<windows-1258 cp=\"1258\"/><windows-1251 cp=\"1251\"/><windows-1255 cp=\"1255\"/>"
    "</zqcplookup>";

struct CodePageName {
    int codePage;
    const char *converter;
};

// Windows code-page numbers and the ICU converters that encode the same way. 51936 is written
// with the GBK table, as the charset "euc-cn" is read by browsers.
const CodePageName kConverterNames[] = {
    {28591, "ISO-8859-1"},  {28592, "ISO-8859-2"},   {28593, "ISO-8859-3"},  {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},  {28596, "ISO-8859-6"},   {28597, "ISO-8859-7"},  {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},  {28605, "ISO-8859-15"},  {38598, "ISO-8859-8-I"}, {51936, "windows-936"},
    {936, "windows-936"},   {52936, "HZ-GB-2312"},   {950, "windows-950"},   {20932, "EUC-JP"},
    {50220, "ISO-2022-JP"}, {932, "windows-932"},    {949, "windows-949"},   {51949, "EUC-KR"},
    {50225, "ISO-2022-KR"}, {65001, "UTF-8"},
};

// These deleters release the parsed table and each converter on every return and every throw.
struct XmlDocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

struct ConverterClose {
    void operator()(UConverter *conv) const { ucnv_close(conv); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterClose>;

std::string UserConfigFolder()
{
    // XDG_CONFIG_HOME counts only when it is an absolute path; otherwise HOME/.config is used, and
    // with neither set the result is empty and that folder is skipped.
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/')
        return std::string(config) + "/Talquist/";
    const char *home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.config/Talquist/" : std::string();
}

// The override table: the user's own first, then the one installed beside the program.
std::optional<std::string> FindOverrideFile()
{
    // The user's folder is tried first, so a user copy hides an installed one. Folders are joined
    // to the file name without adding a separator, so each must already end in '/'.
    for (const std::string &folder : {UserConfigFolder(), GetModuleDirectory()}) {
        if (folder.empty())
            continue;
        const std::string path = folder + kOverrideFileName;
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec))
            return path;
    }
    return std::nullopt;
}

XmlDocPtr LoadTable()
{
    // NONET keeps the parser from fetching anything over the network. Parse errors are not
    // printed; the null result is checked instead.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    if (const auto path = FindOverrideFile()) {
        XmlDocPtr doc(xmlReadFile(path->c_str(), nullptr, options));
        // An override that is found but cannot be read throws instead of falling back to the
        // built-in table.
        if (!doc || !xmlDocGetRootElement(doc.get()))
            throw Exception("The code-page table \"" + *path + "\" could not be read.");
        return doc;
    }
    return XmlDocPtr(xmlReadMemory(kBuiltInTable, sizeof kBuiltInTable - 1, nullptr, nullptr, options));
}

// The charset's element below the root: an exact match wins over one that differs in case.
xmlNode *FindCharset(xmlNode *Root, const std::string &Name)
{
    const auto *name = reinterpret_cast<const xmlChar *>(Name.c_str());
    xmlNode *caseless = nullptr;
    // Only the first caseless match is kept, and an exact match later in the list still takes
    // precedence over it.
    for (xmlNode *child = Root->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (xmlStrEqual(child->name, name))
            return child;
        if (!caseless && xmlStrcasecmp(child->name, name) == 0)
            caseless = child;
    }
    return caseless;
}

std::string AttributeText(xmlNode *Element, const char *Name)
{
    // xmlGetProp returns a copy the caller must release with xmlFree, so the text is copied into a
    // std::string first.
    xmlChar *value = xmlGetProp(Element, reinterpret_cast<const xmlChar *>(Name));
    if (!value)
        return {};
    std::string text = reinterpret_cast<const char *>(value);
    xmlFree(value);
    return text;
}

bool HasAttribute(xmlNode *Element, const char *Name)
{
    // Unlike AttributeText, this tells an absent attribute from an empty one.
    return xmlHasProp(Element, reinterpret_cast<const xmlChar *>(Name)) != nullptr;
}

// Named references for the characters browsers know by name; all others get numbers.
const char *const kLatin1EntityNames[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",
    "uml",    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",
    "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",  "para",   "middot",
    "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest",
    "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",
    "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",
    "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
    "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

struct NamedEntity {
    UChar32 cp;
    const char *name;
};

const NamedEntity kOtherEntityNames[] = {
    {338, "OElig"},    {339, "oelig"},   {352, "Scaron"},  {353, "scaron"}, {376, "Yuml"},
    {402, "fnof"},     {710, "circ"},    {732, "tilde"},   {8194, "ensp"},  {8195, "emsp"},
    {8201, "thinsp"},  {8204, "zwnj"},   {8205, "zwj"},    {8206, "lrm"},   {8207, "rlm"},
    {8211, "ndash"},   {8212, "mdash"},  {8216, "lsquo"},  {8217, "rsquo"}, {8218, "sbquo"},
    {8220, "ldquo"},   {8221, "rdquo"},  {8222, "bdquo"},  {8224, "dagger"}, {8225, "Dagger"},
    {8226, "bull"},    {8230, "hellip"}, {8240, "permil"}, {8242, "prime"}, {8243, "Prime"},
    {8249, "lsaquo"},  {8250, "rsaquo"}, {8254, "oline"},  {8260, "frasl"}, {8364, "euro"},
    {8482, "trade"},
};

std::string CharacterReference(UChar32 Cp)
{
    // Characters 160 to 255 index the Latin-1 names directly: 233 is index 73, "eacute", which
    // gives "&eacute;".
    if (Cp >= 160 && Cp <= 255)
        return std::string("&") + kLatin1EntityNames[Cp - 160] + ";";
    for (const NamedEntity &entity : kOtherEntityNames)
        if (entity.cp == Cp)
            return std::string("&") + entity.name + ";";
    // Any character without a name becomes a decimal reference, so 1000 gives "&#1000;".
    return "&#" + std::to_string(Cp) + ";";
}

// Writes a character the code page cannot hold as an HTML reference. The reference goes back
// through the converter, so stateful encodings (ISO-2022) shift back to ASCII before it.
void WriteReference(const void *, UConverterFromUnicodeArgs *Args, const UChar *, int32_t,
                    UChar32 CodePoint, UConverterCallbackReason Reason, UErrorCode *Error)
{
    if (Reason > UCNV_IRREGULAR)
        return; // reset, close and clone notifications
    // Half a surrogate pair is not a character; show the replacement character instead.
    const UChar32 cp = Reason == UCNV_UNASSIGNED ? CodePoint : 0xFFFD;
    const std::string reference = CharacterReference(cp);
    // The reference is ASCII, so widening each byte into a UTF-16 unit copies it exactly.
    std::u16string units(reference.begin(), reference.end());
    const UChar *source = units.data();
    *Error = U_ZERO_ERROR;
    // The unassigned-character error is cleared first so conversion continues after the reference;
    // any error from this write is left in Error for ICU.
    ucnv_cbFromUWriteUChars(Args, &source, source + units.size(), 0, Error);
}

ConverterPtr OpenConverter(int CodePage, UErrorCode &Error)
{
    // A table hit returns the converter even when ucnv_open failed, leaving the failure in Error
    // for the caller to check.
    Error = U_ZERO_ERROR;
    for (const CodePageName &entry : kConverterNames)
        if (entry.codePage == CodePage)
            return ConverterPtr(ucnv_open(entry.converter, &Error));
    // The windows-125x family and most other numbers are known to ICU under these spellings.
    for (const char *prefix : {"windows-", "ibm-"}) {
        Error = U_ZERO_ERROR;
        // For example, 1251 is not in the table, so it is tried as "windows-1251" and then as
        // "ibm-1251".
        const std::string name = prefix + std::to_string(CodePage);
        ConverterPtr conv(ucnv_open(name.c_str(), &Error));
        if (U_SUCCESS(Error))
            return conv;
    }
    if (U_SUCCESS(Error))
        Error = U_FILE_ACCESS_ERROR;
    return nullptr;
}

} // namespace

int GetCodePageFromCharset(const std::string &Name)
{
    const std::string name = TrimBlanks(Name);
    // A name with an embedded NUL would be cut short by the C-string comparisons below, so it gets
    // the default.
    if (name.empty() || name.find('\0') != std::string::npos)
        return kDefaultCodePage;
    // ISO-8859-1, in any letter case, is answered without reading the table.
    if (xmlStrcasecmp(reinterpret_cast<const xmlChar *>(name.c_str()),
                      reinterpret_cast<const xmlChar *>("iso-8859-1")) == 0)
        return kDefaultCodePage;
    // The table is found and parsed anew on every call, and a bad override file makes this throw.
    const XmlDocPtr table = LoadTable();
    xmlNode *root = xmlDocGetRootElement(table.get());
    xmlNode *charset = root ? FindCharset(root, name) : nullptr;
    // An unknown charset, or an element without a cp attribute, gives the default; a cp that is
    // present goes to StrToInt as written.
    if (!charset || !HasAttribute(charset, "cp"))
        return kDefaultCodePage;
    return StrToInt(AttributeText(charset, "cp"));
}

// Gives ICU's own name for the converter the number opens, or an empty string when none opens.
std::string CodePageToConverterName(int CodePage)
{
    UErrorCode error = U_ZERO_ERROR;
    ConverterPtr conv = OpenConverter(CodePage, error);
    if (!conv || U_FAILURE(error))
        return {};
    const char *name = ucnv_getName(conv.get(), &error);
    return U_SUCCESS(error) && name ? name : "";
}

namespace {

// Converts Text into the code page; characters it cannot hold become HTML character references
// or, without References, "?".
std::string ConvertInto(const std::u16string &Text, int CodePage, bool References)
{
    // Empty text returns before any converter is opened, so even an unknown code page gives an
    // empty result here instead of an exception.
    if (Text.empty())
        return {};
    UErrorCode error = U_ZERO_ERROR;
    ConverterPtr conv = OpenConverter(CodePage, error);
    if (!conv || U_FAILURE(error))
        throw Exception(std::string("Failed to create the Conversion object instance: ") +
                        u_errorName(error));
    // No look-alike substitutions: a character is either in the code page or is replaced.
    ucnv_setFallback(conv.get(), false);
    // With references, WriteReference handles each unassigned or illegal unit; otherwise ICU
    // writes "?" in its place.
    if (References)
        ucnv_setFromUCallBack(conv.get(), WriteReference, nullptr, nullptr, nullptr, &error);
    else
        ucnv_setSubstChars(conv.get(), "?", 1, &error);
    // Room for UTF-8 or double-byte text; references can need more, handled below.
    std::string out(Text.size() * 4 + 16, '\0');
    const auto *source = reinterpret_cast<const UChar *>(Text.data());
    const auto sourceLength = static_cast<int32_t>(Text.size());
    // The first buffer holds four bytes per unit plus 16, so 10 units get 56 bytes. A reference
    // such as "&#1000;" takes 7 bytes for one unit, so text with many references can overflow it.
    int32_t written = ucnv_fromUChars(conv.get(), out.data(), static_cast<int32_t>(out.size()),
                                      source, sourceLength, &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
        // References and shift sequences can outgrow the first guess; ICU has told us the size.
        error = U_ZERO_ERROR;
        // On overflow ICU returns the full length needed, and the converter is reset so the retry
        // starts from its initial shift state.
        ucnv_resetFromUnicode(conv.get());
        // One extra byte leaves room for the NUL that ICU appends when it fits; the resize below
        // drops it.
        out.assign(static_cast<size_t>(written) + 1, '\0');
        written = ucnv_fromUChars(conv.get(), out.data(), static_cast<int32_t>(out.size()), source,
                                  sourceLength, &error);
    }
    if (U_FAILURE(error))
        throw Exception(std::string("Failed To Convert String: ") + u_errorName(error));
    out.resize(static_cast<size_t>(written));
    return out;
}

} // namespace

std::string ConvertFromUnicode(const std::u16string &Text, int CodePage)
{
    // Characters the code page cannot hold come out as references such as "&euro;".
    return ConvertInto(Text, CodePage, true);
}

std::string ConvertFromUnicodePlain(const std::u16string &Text, int CodePage)
{
    return ConvertInto(Text, CodePage, false);
}
