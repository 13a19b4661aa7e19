#pragma once
// TZqXMLObject: an object whose every property is text at a path below one XML element. Subclasses
// map property indexes to paths; the base gives typed getters and setters, a value cache, the
// Modified flag that rises to the owner, language-dependent values and plain or zlib files.
//
// Construction happens in two steps because a base constructor cannot reach a subclass: the
// object is made empty (subclasses bind OnNodeChanged in their constructor), then attached to its
// element by one of the static Create* factories, which fire OnNodeChanged on a complete object.

#include "foundation/date_stamps.h"
#include "foundation/exceptions.h"
#include "foundation/sys_utils.h"
#include "foundation/xml_dom.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TZqXMLObjectList;

// The most a document file may hold, as stored and once expanded. A questionnaire of thousands
// of questions stays far below it; a file that expands past it is refused before it can fill
// the memory, as every questionnaire of the surveys folder is read at each start.
constexpr std::uint64_t kMaxDocumentFileBytes = 64ull * 1024 * 1024;

// XML text that does not parse: "Error Loading XML: Line=..." (text) or
// "Error reading XML file Line: ..." (file).
class EZqXMLObjectParseError : public Exception {
public:
    using Exception::Exception;
};

// Common root of the objects that own or are XML objects; owners are held through it.
class TZqXMLObjectHelper {
public:
    virtual ~TZqXMLObjectHelper() = default;
};

// One entry of the value cache: the path as the caller gave it and the text stored there.
struct TZqStringRecord {
    std::string Key;
    std::string Value;
};

class TZqXMLObject : public TZqXMLObjectHelper {
public:
    using TNotifyEvent = std::function<void()>;

    // An empty object without an element; use the Create* factories to get a usable one.
    TZqXMLObject();
    ~TZqXMLObject() override;
    TZqXMLObject(const TZqXMLObject &) = delete;
    TZqXMLObject &operator=(const TZqXMLObject &) = delete;

    // An object of class T over an existing element.
    template <class T = TZqXMLObject>
    static std::unique_ptr<T> Create(TZqXMLObjectHelper *owner, const XmlNode &node)
    {
        auto obj = std::make_unique<T>();
        obj->AttachNode(owner, node);
        return obj;
    }
    // An object over the root of a new document parsed from 8-bit text, read as UTF-8 when it is
    // well-formed UTF-8 that parses, else as Windows-1252. Raises EZqXMLObjectParseError.
    template <class T = TZqXMLObject>
    static std::unique_ptr<T> CreateFromXML(TZqXMLObjectHelper *owner, const std::string &xml)
    {
        auto obj = std::make_unique<T>();
        obj->AttachFromXML(owner, xml);
        return obj;
    }
    // An object over the root of a new document parsed from wide text.
    template <class T = TZqXMLObject>
    static std::unique_ptr<T> CreateFromWideXML(const std::u16string &xml, TZqXMLObjectHelper *owner)
    {
        auto obj = std::make_unique<T>();
        obj->AttachFromWideXML(xml, owner);
        return obj;
    }
    // An item of List; TZqXMLObjectList makes its items through this.
    template <class T = TZqXMLObject>
    static std::unique_ptr<T> CreateInList(TZqXMLObjectHelper *owner, TZqXMLObjectList *list,
                                           const XmlNode &node)
    {
        auto obj = std::make_unique<T>();
        obj->AttachInList(owner, list, node);
        return obj;
    }

    // Element path of property Index relative to the object's element, without index; the base
    // knows none and returns the empty text.
    virtual std::string GetPropertyPath(int index) const;

    // Value at an XPath below the element; with UseCache a repeated read runs no query.
    std::string GetValue(const std::string &path, bool useCache) const;
    // Writes Value along a write path (see ZqAddXMLNode). Nothing happens when the non-empty
    // value equals what is stored. Any cache entry for Path is updated with the stored text.
    void SetValue(const std::string &path, const std::string &value, bool flagModified, bool useCache);
    // Values under language_items[1]/language[@id=current language]/.
    std::string GetLanguageValue(const std::string &path) const;
    void SetLanguageValue(const std::string &path, const std::string &value);

    // Typed properties by index; each reads and writes GetPropertyPath(index) + "[1]".
    std::string GetString(int index) const;
    void SetString(int index, const std::string &value);
    // "0" or empty is 0 (no date); otherwise a "yyyymmddhhnnss" stamp.
    TDateTime GetDateTime(int index) const;
    void SetDateTime(int index, TDateTime value);
    // Stored as "1" / "0"; empty reads False; a non-number raises EConvertError.
    bool GetBoolean(int index) const;
    void SetBoolean(int index, bool value);
    // Empty reads 0; a non-number raises EConvertError.
    int GetInteger(int index) const;
    void SetInteger(int index, int value);
    // Shortest general form, "." as decimal separator whatever the locale.
    void SetFloat(int index, double value);
    // Six hexadecimal digits, red, green, blue.
    void SetColor(int index, TColor value);
    std::string GetLanguageString(int index) const;
    void SetLanguageString(int index, const std::string &value);

    // The "id" attribute; -1 when there is none.
    int GetID() const;
    void SetID(int id);
    // Position in the owning list; -1 when not among its items; 0 when not in a list.
    int GetIndex() const;
    XmlNode GetNode() const { return m_node; }

    // Language id of the outermost owner (this object's own when it has no XML owner).
    std::string GetLanguage() const;
    // This object's own language id.
    void SetLanguage(const std::string &language) { m_language = language; }

    bool Modified() const { return m_modified; }
    // True also marks every XML owner up the chain; False stays here.
    void SetModified(bool value);

    // The element's markup.
    std::u16string GetXML() const;
    // Replaces the element by the parse of Xml; raises EZqXMLObjectParseError and keeps the old
    // element when it does not parse.
    void SetXML(const std::u16string &xml);
    // Replaces the element by a file's root element; Compressed reads one zlib stream. A file of
    // more than kMaxDocumentFileBytes, stored or expanded, is refused, and so is one whose root
    // element is not named RootElement (when given). Failures raise Exception "Failed to load
    // <file>. Error: <reason>" and keep the old element.
    void LoadFromFile(const std::string &fileName, bool compressed, const std::string &RootElement = "");
    // Saves the element as the root of a file of its own, atomically; Compressed writes one
    // zlib stream (level 9). Failures raise "Failed to save <file>. Error: <reason>".
    void SaveToFile(const std::string &fileName, bool updateName, bool compressed);

    // File last loaded, or saved with name update.
    const std::string &FileName() const { return m_fileName; }
    bool HasFile() const { return m_hasFile; }
    TZqXMLObjectHelper *Owner() const { return m_owner; }
    TZqXMLObjectList *OwnerList() const { return m_ownerList; }

    // Fired each time the object has a new element (attach, SetXML, LoadFromFile).
    TNotifyEvent OnNodeChanged;

protected:
    // The attach steps behind the Create* factories.
    void AttachNode(TZqXMLObjectHelper *owner, const XmlNode &node);
    void AttachFromXML(TZqXMLObjectHelper *owner, const std::string &xml);
    void AttachFromWideXML(const std::u16string &xml, TZqXMLObjectHelper *owner);
    void AttachInList(TZqXMLObjectHelper *owner, TZqXMLObjectList *list, const XmlNode &node);

    void InitValueCache();
    bool GetCachedValue(const std::string &key, std::string &value) const;
    void PutCachedValue(const std::string &key, const std::string &value) const;
    void ClearValueCache() const;

private:
    std::string LanguagePrefix() const;
    // Puts NewRoot (of any document) where the element is and makes it the element.
    void ReplaceNode(const XmlNode &newRoot);
    void FireNodeChanged();
    std::string SerializeForFile() const;
    // Updates an existing cache entry only.
    void RefreshCachedValue(const std::string &key, const std::string &value) const;

    std::string m_language;
    bool m_modified = false;
    std::string m_fileName;
    bool m_hasFile = false;
    XmlNode m_node;
    mutable std::mutex m_cacheLock;
    mutable std::vector<TZqStringRecord> m_valueCache;
    TZqXMLObjectList *m_ownerList = nullptr;
    TZqXMLObjectHelper *m_owner = nullptr;
};
