/*
 * Gives an XML element an object face: each property is text at a path below the element, and
 * typed setters and getters turn values into that text and back. An object is built empty, then
 * attached to an element, either an existing one or the root of a freshly parsed document; each
 * attach clears the value cache and fires OnNodeChanged. Reads may go through a mutex-guarded
 * cache keyed by the exact path text. Writes can raise the Modified flag up the chain of owners.
 * Files pass through a zlib stream when compressed, and a file load is checked for size and root
 * name before it replaces the element.
 */
#include "foundation/xml_object.h"

#include "foundation/stream.h"
#include "foundation/text_utils.h"
#include "foundation/utf8.h"
#include "foundation/xml_object_list.h"
#include "foundation/zlib_streams.h"

#include <unicode/ucnv.h>

#include <charconv>

namespace {

// Used both as the zlib streams' buffer size and as the size of Pump's stack buffer, so each Read
// yields at most 32768 bytes.
constexpr int32_t kZlibBufferSize = 32768;

// Wording for text parsed in memory; SerializeForFile's re-parse check reuses it.
std::string TextParseMessage(const XmlParseError &error)
{
    return "Error Loading XML: Line=" + std::to_string(error.Line) + " Pos=" +
           std::to_string(error.LinePos) + " " + error.Reason;
}

std::string FileParseMessage(const XmlParseError &error)
{
    return "Error reading XML file Line: " + std::to_string(error.Line) + " Pos: " +
           std::to_string(error.LinePos) + " " + error.Reason;
}

// 8-bit text of the Windows Western code page, as UTF-8: the reading used for documents that
// are not UTF-8.
std::string AnsiToUtf8(const std::string &text)
{
    // ICU reports failure through status, and each call only acts while status holds no failure,
    // so the open and the conversion are checked in turn.
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open("windows-1252", &status);
    if (U_FAILURE(status))
        throw Exception(std::string("Cannot convert ANSI text: ") + u_errorName(status));
    // One UTF-16 unit per input byte suffices for this single-byte code page; the extra unit
    // leaves room for the terminator ICU writes when there is space.
    std::u16string wide(text.size() + 1, u'\0');
    int32_t length = ucnv_toUChars(converter, wide.data(), static_cast<int32_t>(wide.size()),
                                   text.data(), static_cast<int32_t>(text.size()), &status);
    ucnv_close(converter);
    if (U_FAILURE(status))
        throw Exception(std::string("Cannot convert ANSI text: ") + u_errorName(status));
    // Cuts the buffer to the units actually produced, dropping the terminator and spare space.
    wide.resize(static_cast<size_t>(length));
    return EncodeUTF8(wide);
}

// Runs Data through a zlib filter and returns everything it yields; Limit (when not 0) is the
// most the result may hold.
std::string Pump(TStream &filter, std::uint64_t Limit = 0)
{
    std::string out;
    char buffer[kZlibBufferSize];
    for (;;) {
        // A Read of 0 or less ends the stream.
        int64_t n = filter.Read(buffer, sizeof buffer);
        if (n <= 0)
            break;
        // The check runs before appending, so the result never exceeds Limit; a 0 Limit, as
        // Compress passes, means no bound.
        if (Limit != 0 && out.size() + static_cast<std::uint64_t>(n) > Limit)
            throw EStreamError("The file expands to more than " + ByteSizeText(Limit) +
                               "; tavlo reads files of at most " + ByteSizeText(Limit) + " here.");
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

std::string Expand(const std::string &compressed)
{
    // The expanded size is bounded by the same figure as the stored file, which keeps a small file
    // that inflates hugely from filling memory.
    TMemoryStream source(compressed);
    TzLibDecompressionStream filter(&source, false, kZlibBufferSize, true);
    return Pump(filter, kMaxDocumentFileBytes);
}

void CheckRootElement(const XmlNode &root, const std::string &expected)
{
    // A null root counts as an empty name, so it fails any non-empty expected name; an empty
    // expected name accepts every root.
    const std::string name = root ? root.NodeName() : std::string();
    if (!expected.empty() && name != expected)
        throw Exception("The file's root element is <" + name + ">, not <" + expected + ">.");
}

std::string Compress(const std::string &plain)
{
    TMemoryStream source(plain);
    TzLibCompressingStream filter(&source, false, zlibLevelBest, kZlibBufferSize, true);
    return Pump(filter);
}

// The general number form with "." as separator whatever the locale: up to 15 significant
// digits, an exponent as "E-5" / "E20" when the number is very large or small.
std::string FloatToText(double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    // to_chars writes a lower-case 'e' exponent with a sign and at least two digits; without one
    // the text is returned unchanged.
    size_t e = text.find('e');
    if (e == std::string::npos)
        return text;
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+'))
        exponent.erase(0, 1);
    // Strips leading zeros but keeps the last digit: "1e-05" gives exponent "05", becomes "5", and
    // the result is "1E-5"; "1e+20" gives "1E20"; "00" keeps "0".
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    return mantissa + "E" + (negative ? "-" : "") + exponent;
}

} // namespace

TZqXMLObject::TZqXMLObject()
{
    // Also reserves room for ten entries, enough for small objects without regrowth.
    InitValueCache();
}

TZqXMLObject::~TZqXMLObject()
{
    ClearValueCache();
}

// ---------------------------------------------------------------------------------------------
// Attaching

void TZqXMLObject::AttachNode(TZqXMLObjectHelper *owner, const XmlNode &node)
{
    // Cached values belong to the old element, so the cache is emptied before the new node is set;
    // the event fires last, on a fully set object.
    InitValueCache();
    m_owner = owner;
    m_node = node;
    FireNodeChanged();
}

void TZqXMLObject::AttachFromWideXML(const std::u16string &xml, TZqXMLObjectHelper *owner)
{
    XmlDocumentPtr doc = CreateDOMDocument();
    if (!doc->LoadXML(xml))
        throw EZqXMLObjectParseError(TextParseMessage(doc->ParseError()));
    AttachNode(owner, doc->DocumentElement());
}

void TZqXMLObject::AttachFromXML(TZqXMLObjectHelper *owner, const std::string &xml)
{
    XmlDocumentPtr doc = CreateDOMDocument();
    // UTF-8 first; text that is not UTF-8, or does not parse as such, is read as ANSI text,
    // whose error is the one reported.
    if (!IsValidUTF8(xml) || !doc->LoadXML(xml)) {
        if (!doc->LoadXML(AnsiToUtf8(xml)))
            throw EZqXMLObjectParseError(TextParseMessage(doc->ParseError()));
    }
    AttachNode(owner, doc->DocumentElement());
}

void TZqXMLObject::AttachInList(TZqXMLObjectHelper *owner, TZqXMLObjectList *list, const XmlNode &node)
{
    m_ownerList = list;
    AttachNode(owner, node);
}

void TZqXMLObject::FireNodeChanged()
{
    if (OnNodeChanged)
        OnNodeChanged();
}

std::string TZqXMLObject::GetPropertyPath(int) const
{
    return std::string();
}

// ---------------------------------------------------------------------------------------------
// Values

std::string TZqXMLObject::GetValue(const std::string &path, bool useCache) const
{
    if (!useCache)
        return GetXMLValue(m_node, path, std::string());
    std::string value;
    if (GetCachedValue(path, value))
        return value;
    // A miss stores the value read, even an empty one, so a repeated read of a missing path runs
    // no query either.
    value = GetXMLValue(m_node, path, std::string());
    PutCachedValue(path, value);
    return value;
}

void TZqXMLObject::SetValue(const std::string &path, const std::string &value, bool flagModified,
                            bool useCache)
{
    // What the write would store; an equal non-empty value is left alone.
    std::string stored = ZqStripInvalidXMLCharacters(value);
    // An equal non-empty value leaves the XML, the cache and the Modified flag untouched; an empty
    // value is always written.
    if (!stored.empty() && stored == GetXMLValue(m_node, path, std::string()))
        return;
    AddXMLNode(m_node, path, value);
    if (useCache)
        PutCachedValue(path, stored);
    else
        RefreshCachedValue(path, stored);
    if (flagModified)
        SetModified(true);
}

std::string TZqXMLObject::LanguagePrefix() const
{
    // For language "en", path "title[1]" becomes "language_items[1]/language[@id='en']/title[1]".
    return "language_items[1]/language[@id='" + GetLanguage() + "']/";
}

std::string TZqXMLObject::GetLanguageValue(const std::string &path) const
{
    return GetValue(LanguagePrefix() + path, true);
}

void TZqXMLObject::SetLanguageValue(const std::string &path, const std::string &value)
{
    std::string language = GetLanguage();
    // A language element carrying this id is added first when none exists, so the prefixed path
    // written next falls under it.
    if (!m_node.SelectSingleNode("language_items[1]/language[@id='" + language + "']"))
        AddXMLNode(m_node, "language_items[1]/language[*]/@id", language);
    SetValue(LanguagePrefix() + path, value, true, true);
}

// ---------------------------------------------------------------------------------------------
// Typed properties

std::string TZqXMLObject::GetString(int index) const
{
    return GetValue(GetPropertyPath(index) + "[1]", true);
}

void TZqXMLObject::SetString(int index, const std::string &value)
{
    SetValue(GetPropertyPath(index) + "[1]", value, true, true);
}

TDateTime TZqXMLObject::GetDateTime(int index) const
{
    std::string text = GetString(index);
    // Both the empty text and "0" mean no date; SetDateTime writes "0" for a zero value, so the
    // pair round-trips.
    if (text.empty() || text == "0")
        return 0;
    return StampToDateTime(text);
}

void TZqXMLObject::SetDateTime(int index, TDateTime value)
{
    SetString(index, value == 0 ? std::string("0") : DateTimeToStamp(value));
}

bool TZqXMLObject::GetBoolean(int index) const
{
    std::string text = GetString(index);
    // Any non-zero number reads true, not only "1".
    return !text.empty() && StrToInt(text) != 0;
}

void TZqXMLObject::SetBoolean(int index, bool value)
{
    SetString(index, value ? "1" : "0");
}

int TZqXMLObject::GetInteger(int index) const
{
    std::string text = GetString(index);
    return text.empty() ? 0 : StrToInt(text);
}

void TZqXMLObject::SetInteger(int index, int value)
{
    SetString(index, std::to_string(value));
}

void TZqXMLObject::SetFloat(int index, double value)
{
    SetString(index, FloatToText(value));
}

void TZqXMLObject::SetColor(int index, TColor value)
{
    SetString(index, ColorToHex(value));
}

std::string TZqXMLObject::GetLanguageString(int index) const
{
    return GetLanguageValue(GetPropertyPath(index) + "[1]");
}

void TZqXMLObject::SetLanguageString(int index, const std::string &value)
{
    SetLanguageValue(GetPropertyPath(index) + "[1]", value);
}

// ---------------------------------------------------------------------------------------------
// Identity, place and state

int TZqXMLObject::GetID() const
{
    std::string text = GetValue("@id", true);
    // An absent attribute gives -1, which the ids NextID hands out never are, since they start at
    // 0.
    return text.empty() ? -1 : StrToInt(text);
}

void TZqXMLObject::SetID(int id)
{
    SetValue("@id", std::to_string(id), true, true);
}

int TZqXMLObject::GetIndex() const
{
    // IndexOf searches the owning list's items, so an object not among them gives -1.
    return m_ownerList ? m_ownerList->IndexOf(this) : 0;
}

std::string TZqXMLObject::GetLanguage() const
{
    const TZqXMLObject *outer = this;
    // Climbs while the owner is itself an XML object; an owner of another kind ends the climb, and
    // that object's own language is used.
    while (auto *owner = dynamic_cast<const TZqXMLObject *>(outer->m_owner))
        outer = owner;
    return outer->m_language;
}

void TZqXMLObject::SetModified(bool value)
{
    m_modified = value;
    if (!value)
        return;
    // Only a true value travels up; clearing the flag stays local so owners keep their own state.
    for (auto *owner = dynamic_cast<TZqXMLObject *>(m_owner); owner;
         owner = dynamic_cast<TZqXMLObject *>(owner->m_owner))
        owner->m_modified = true;
}

std::u16string TZqXMLObject::GetXML() const
{
    return DecodeUTF8(m_node.Xml());
}

void TZqXMLObject::ReplaceNode(const XmlNode &newRoot)
{
    // With no element yet, the new root is simply adopted.
    if (!m_node) {
        m_node = newRoot;
        return;
    }
    // With a parent, the new root takes the old element's place in the tree, so the document that
    // holds it sees the change.
    XmlNode parent = m_node.ParentNode();
    if (parent)
        m_node = parent.ReplaceChild(newRoot, m_node);
    else
        m_node = m_node.OwnerDocument()->ImportNode(newRoot);
}

void TZqXMLObject::SetXML(const std::u16string &xml)
{
    XmlDocumentPtr doc = CreateDOMDocument();
    if (!doc->LoadXML(xml))
        throw EZqXMLObjectParseError(TextParseMessage(doc->ParseError()));
    ReplaceNode(doc->DocumentElement());
    // Cached paths refer to the replaced element, so they are dropped before anyone reads again.
    ClearValueCache();
    SetModified(true);
    FireNodeChanged();
}

void TZqXMLObject::LoadFromFile(const std::string &fileName, bool compressed, const std::string &RootElement)
{
    try {
        std::string bytes = ReadFileBounded(fileName, kMaxDocumentFileBytes);
        if (compressed)
            bytes = Expand(bytes);
        XmlDocumentPtr doc = CreateDOMDocument();
        if (!doc->LoadBytes(bytes))
            throw EZqXMLObjectParseError(FileParseMessage(doc->ParseError()));
        // The root name is checked and every failure is raised before ReplaceNode, so a refused
        // file leaves the old element and cache as they were.
        CheckRootElement(doc->DocumentElement(), RootElement);
        ReplaceNode(doc->DocumentElement());
        ClearValueCache();
        m_fileName = fileName;
        m_hasFile = true;
        // A freshly loaded file counts as unchanged; the flag is cleared only here, not up the
        // owner chain.
        SetModified(false);
        FireNodeChanged();
    } catch (const Exception &e) {
        // Every Exception, EZqXMLObjectParseError included, is rethrown as a plain Exception with
        // the file name, so callers cannot catch the parse-error type here.
        throw Exception("Failed to load " + fileName + ". Error: " + e.Message());
    }
}

std::string TZqXMLObject::SerializeForFile() const
{
    if (!m_node)
        throw Exception("xmlNode is nil");
    XmlDocumentPtr doc = CreateDOMDocument();
    // The element becomes the root of a document of its own, so the file carries only this
    // object's subtree.
    doc->SetDocumentElement(m_node);
    std::string bytes = doc->Xml();
    // Never write a file that would not load again.
    XmlDocumentPtr check = CreateDOMDocument();
    if (!check->LoadBytes(bytes))
        throw EZqXMLObjectParseError(TextParseMessage(check->ParseError()));
    return bytes;
}

void TZqXMLObject::SaveToFile(const std::string &fileName, bool updateName, bool compressed)
{
    try {
        std::string bytes = SerializeForFile();
        if (compressed)
            bytes = Compress(bytes);
        SaveFileAtomically(fileName, bytes);
        if (updateName) {
            m_fileName = fileName;
            m_hasFile = true;
            // With updateName false the file is written as a copy: name, HasFile and Modified stay
            // as they were.
            SetModified(false);
        }
    } catch (const Exception &e) {
        throw Exception("Failed to save " + fileName + ". Error: " + e.Message());
    }
}

// ---------------------------------------------------------------------------------------------
// Value cache

void TZqXMLObject::InitValueCache()
{
    std::lock_guard<std::mutex> guard(m_cacheLock);
    m_valueCache.clear();
    m_valueCache.reserve(10);
}

bool TZqXMLObject::GetCachedValue(const std::string &key, std::string &value) const
{
    std::lock_guard<std::mutex> guard(m_cacheLock);
    // A linear scan; keys match only as exact text, so "a" and "a[1]" are separate entries.
    for (const auto &entry : m_valueCache) {
        if (entry.Key == key) {
            value = entry.Value;
            return true;
        }
    }
    value.clear();
    return false;
}

// Const because the cache is mutable, which lets const reads fill it.
void TZqXMLObject::PutCachedValue(const std::string &key, const std::string &value) const
{
    std::lock_guard<std::mutex> guard(m_cacheLock);
    for (auto &entry : m_valueCache) {
        if (entry.Key == key) {
            entry.Value = value;
            return;
        }
    }
    // A new key is appended; keys stay unique because a matching entry is overwritten above.
    m_valueCache.push_back({key, value});
}

void TZqXMLObject::RefreshCachedValue(const std::string &key, const std::string &value) const
{
    std::lock_guard<std::mutex> guard(m_cacheLock);
    for (auto &entry : m_valueCache)
        if (entry.Key == key)
            entry.Value = value;
}

void TZqXMLObject::ClearValueCache() const
{
    std::lock_guard<std::mutex> guard(m_cacheLock);
    m_valueCache.clear();
}
