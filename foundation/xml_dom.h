#pragma once
// XML document access over libxml2: one shared owner per document, cheap node handles, reading a
// value at an XPath, writing a value along a slash-separated path, and whole-file helpers.
//
// Lifetime: libxml2 nodes belong to their document. A node handle keeps its document alive, and
// a node that is taken out of the tree while a handle still refers to it is parked inside its
// document instead of being freed, so no handle ever points at freed memory. Nodes nobody holds
// are freed at once.

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

class XmlDocument;
using XmlDocumentPtr = std::shared_ptr<XmlDocument>;

// The most bytes an XML text or file may have: the parser counts its input in int.
constexpr std::uint64_t kMaxXmlBytes = INT_MAX;
// The reason given for XML input of Bytes bytes, over kMaxXmlBytes.
std::string XmlTooLargeText(std::uint64_t Bytes);

// Node kinds as the DOM numbers them.
enum XmlNodeType {
    xntNone = 0,
    xntElement = 1,
    xntAttribute = 2,
    xntText = 3,
    xntCDATA = 4,
    xntComment = 8,
    xntDocument = 9,
};

// Non-owning handle to one node; a missing node is a null handle. Handles are cheap to copy.
class XmlNode {
public:
    XmlNode() = default;
    XmlNode(const XmlNode &other);
    XmlNode(XmlNode &&other) noexcept;
    XmlNode &operator=(const XmlNode &other);
    XmlNode &operator=(XmlNode &&other) noexcept;
    ~XmlNode();

    // Handle to a node of a document made by CreateDOMDocument; null for a null pointer.
    static XmlNode Wrap(_xmlNode *node);

    bool IsNull() const { return m_node == nullptr; }
    explicit operator bool() const { return m_node != nullptr; }
    bool operator==(const XmlNode &other) const { return m_node == other.m_node; }

    XmlNodeType NodeType() const;
    // Element or attribute name; empty for a null handle.
    std::string NodeName() const;
    XmlNode ParentNode() const;
    XmlNode FirstChild() const;
    XmlNode LastChild() const;
    XmlNode NextSibling() const;
    XmlDocumentPtr OwnerDocument() const { return m_doc; }

    // First node the XPath selects relative to this node; null when none. A malformed
    // expression raises Exception.
    XmlNode SelectSingleNode(const std::string &xpath) const;
    // Every node the XPath selects, in document order.
    std::vector<XmlNode> SelectNodes(const std::string &xpath) const;

    // The node's markup as UTF-8 text (an element with everything below it).
    std::string Xml() const;
    // All text below the node, concatenated (the attribute value for an attribute).
    std::string Text() const;
    // Replaces the element's content by one text node holding Utf8.
    void SetText(const std::string &utf8) const;

    // Attribute value; empty when the attribute is missing.
    std::string GetAttribute(const std::string &name) const;
    void SetAttribute(const std::string &name, const std::string &utf8Value) const;

    // Tree changes. A node of another document is deep-copied into this one first; the node
    // actually placed is returned. A node already in the tree is moved.
    XmlNode AppendChild(const XmlNode &newChild) const;
    // Inserts before RefChild; a null RefChild appends.
    XmlNode InsertBefore(const XmlNode &newChild, const XmlNode &refChild) const;
    // Puts NewChild where OldChild was and takes OldChild out of the tree.
    XmlNode ReplaceChild(const XmlNode &newChild, const XmlNode &oldChild) const;
    // Takes Child out of the tree (it stays readable through existing handles).
    void RemoveChild(const XmlNode &child) const;

    _xmlNode *Raw() const { return m_node; }

private:
    void Acquire();
    void Release();

    XmlDocumentPtr m_doc;
    _xmlNode *m_node = nullptr;
};

// Where and why a text or file failed to parse; ErrorCode 0 means no error.
struct XmlParseError {
    int ErrorCode = 0;
    int Line = 0;
    int LinePos = 0;
    std::string Reason;
};

// Owner of one libxml2 document. Always made through CreateDOMDocument.
class XmlDocument : public std::enable_shared_from_this<XmlDocument> {
public:
    ~XmlDocument();
    XmlDocument(const XmlDocument &) = delete;
    XmlDocument &operator=(const XmlDocument &) = delete;

    // Replaces the content by the parse of UTF-8 text (an encoding declaration inside the text
    // is ignored, the text is already decoded). False on a parse error, see ParseError().
    bool LoadXML(const std::string &utf8Text);
    bool LoadXML(const std::u16string &text);
    // Replaces the content by the parse of a file's bytes (their declared encoding honoured).
    // False when the file cannot be read or does not parse.
    bool Load(const std::string &fileName);
    // Same from bytes held in memory.
    bool LoadBytes(const std::string &bytes);
    const XmlParseError &ParseError() const { return m_parseError; }

    // Whole document as UTF-8 bytes with an XML declaration.
    std::string Xml() const;
    // Writes Xml() to a file atomically; raises EFileError.
    void Save(const std::string &fileName) const;

    // Root element; null when the document is empty.
    XmlNode DocumentElement() const;
    // Makes Element (copied in when it belongs to another document) the root element.
    XmlNode SetDocumentElement(const XmlNode &element);
    // A new element, not yet in the tree. Raises Exception for a name XML does not allow.
    XmlNode CreateElement(const std::string &name);
    XmlNode CreateTextNode(const std::string &utf8);
    XmlNode CreateCDATASection(const std::string &utf8);
    // A deep copy of Node (of any document) belonging to this one, not yet in the tree.
    XmlNode ImportNode(const XmlNode &node);

    _xmlDoc *Raw() const { return m_doc; }

private:
    friend XmlDocumentPtr CreateDOMDocument();
    friend class XmlNode;
    friend struct XmlDocumentAccess;
    XmlDocument();

    _xmlDoc *m_doc = nullptr;
    XmlParseError m_parseError;
    struct Books;
    std::unique_ptr<Books> m_books;
};

// A new, empty document. Every document the program parses or builds comes from here.
XmlDocumentPtr CreateDOMDocument();

// Text at the first node Path (an XPath) selects below Node: an element's leading text and
// CDATA children joined, an attribute's value. Default when nothing matches or the match has no
// content. A null Node gives Default.
std::string GetXMLValue(const XmlNode &node, const std::string &path, const std::string &defaultValue);
// GetXMLValue on the document's root element.
std::string GetDocumentXMLValue(const XmlDocumentPtr &doc, const std::string &path,
                                const std::string &defaultValue);

// Creates or updates what Path names below Element and stores Value there; returns the element
// that received the value (for "@name", the element that carries it). Path segments are split by
// "/" or "\": "name" (appends when last, else the last such child), "name[n]" (n-th, created with
// any missing ones before it), "name[*]" (always appended), "@attr" (ends the path). Failures
// raise Exception "ZqAddXMLNode (" + reason + ")", wrapped once per element segment.
XmlNode ZqAddXMLNode(const XmlNode &element, const std::string &path, const std::string &value);
// ZqAddXMLNode after checking that Node is an element ("xmlNode is not an element.").
XmlNode AddXMLNode(const XmlNode &node, const std::string &path, const std::string &value);
// ZqAddXMLNode on the document's root element.
XmlNode AddDocumentXMLNode(const XmlDocumentPtr &doc, const std::string &path, const std::string &value);

// Text without the bytes XML text may not hold (0-8, 11, 12, 14-31) nor U+FFFE / U+FFFF, with
// every CR LF turned into LF.
std::string ZqStripInvalidXMLCharacters(const std::string &text);

// The document a file holds, as text; empty text when the file is missing or does not parse.
std::u16string LoadXMLFileAsText(const std::string &fileName);
// Parses Xml and saves it to the file (atomically). Raises Exception when the text does not
// parse, leaving the file as it was.
void SaveXMLTextToFile(const std::string &fileName, const std::u16string &xml);

// Writes Bytes to FileName through a private temporary file in the same folder and a rename, so
// a failure leaves any previous file whole. Raises EFileError naming the file.
void SaveFileAtomically(const std::string &fileName, const std::string &bytes);

// The streaming form of SaveFileAtomically, for files too large to build in memory first: the
// bytes go to a private temporary file in the same folder as they are written, and Commit syncs
// it and renames it over FileName. Until Commit succeeds the previous file stays whole; a writer
// destroyed without a successful Commit removes its temporary file. Raises EFileError naming
// the file, with the texts SaveFileAtomically uses.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const std::string &fileName);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

    void Write(const char *data, size_t size);
    void Write(const std::string &bytes) { Write(bytes.data(), bytes.size()); }
    void Commit();

private:
    void flush();
    [[noreturn]] void fail(const std::string &reason);

    std::string m_fileName;
    std::string m_tempName;
    int m_fd = -1;
    std::string m_buffer;
};
// Whole content of a file; raises EFileError when it cannot be read.
std::string ReadFileToString(const std::string &fileName);
// ReadFileToString for files from elsewhere: refuses, with EFileError, anything but a regular
// file (a pipe or a device would never end, or block) and a file of more than MaxBytes, without
// reading more than MaxBytes of it. Its messages do not name the file: the caller says which.
std::string ReadFileBounded(const std::string &fileName, std::uint64_t MaxBytes);
// The size Bytes as a reader would say it: "64 MB", "512 KB", "100 bytes".
std::string ByteSizeText(std::uint64_t Bytes);
