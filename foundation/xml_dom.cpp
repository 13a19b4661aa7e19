#include "foundation/xml_dom.h"

#include "foundation/sys_utils.h"

#include "foundation/exceptions.h"
#include "foundation/text_utils.h"
#include "foundation/utf8.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace {

// Network access and entity expansion stay off: documents come from files and the web service.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS;

void InitLibxml()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// libxml2 reports errors through a per-thread handler; while one of these lives, reports are
// kept (the last one) instead of being printed on stderr.
class ErrorCapture {
public:
    ErrorCapture() : m_previous(xmlStructuredError), m_previousContext(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(this, &ErrorCapture::Handler);
    }
    ~ErrorCapture() { xmlSetStructuredErrorFunc(m_previousContext, m_previous); }
    ErrorCapture(const ErrorCapture &) = delete;
    ErrorCapture &operator=(const ErrorCapture &) = delete;

    std::string message;

private:
    static void Handler(void *self, xmlErrorPtr error)
    {
        if (error && error->message)
            static_cast<ErrorCapture *>(self)->message = error->message;
    }
    xmlStructuredErrorFunc m_previous;
    void *m_previousContext;
};

std::string TrimMessage(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string ToStd(const xmlChar *text)
{
    return text ? std::string(reinterpret_cast<const char *>(text)) : std::string();
}

const xmlChar *X(const std::string &text)
{
    return reinterpret_cast<const xmlChar *>(text.c_str());
}

bool IsTextLike(const xmlNode *node)
{
    return node && (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE);
}

xmlNode *TopOf(xmlNode *node)
{
    while (node->parent)
        node = node->parent;
    return node;
}

bool IsInside(xmlNode *node, xmlNode *root)
{
    for (; node; node = node->parent)
        if (node == root)
            return true;
    return false;
}

// Parses bytes into a new document; null with Error filled on failure.
xmlDocPtr ParseBytes(const std::string &bytes, const char *encoding, XmlParseError &error)
{
    InitLibxml();
    error = XmlParseError();
    if (bytes.size() > kMaxXmlBytes) {
        error = XmlParseError{-1, 0, 0, XmlTooLargeText(bytes.size())};
        return nullptr;
    }
    ErrorCapture capture;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt)
        throw Exception("Out of memory while parsing XML");
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                      encoding, kParseOptions);
    if (!doc || !ctxt->wellFormed) {
        xmlErrorPtr last = xmlCtxtGetLastError(ctxt);
        error.ErrorCode = (last && last->code) ? last->code : -1;
        error.Line = last ? last->line : 0;
        error.LinePos = last ? last->int2 : 0;
        error.Reason = TrimMessage(last && last->message ? last->message : capture.message);
        if (error.Reason.empty())
            error.Reason = "The document could not be parsed.";
        if (doc)
            xmlFreeDoc(doc);
        doc = nullptr;
    }
    xmlFreeParserCtxt(ctxt);
    return doc;
}

std::string SaveToUtf8(xmlDocPtr doc, xmlNodePtr node, int options)
{
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer)
        throw Exception("Out of memory while writing XML");
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", options);
    if (!save) {
        xmlBufferFree(buffer);
        throw Exception("Cannot write XML");
    }
    if (node)
        xmlSaveTree(save, node);
    else
        xmlSaveDoc(save, doc);
    xmlSaveClose(save);
    std::string text(reinterpret_cast<const char *>(xmlBufferContent(buffer)),
                     static_cast<size_t>(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    return text;
}

std::string LastErrorText()
{
    return std::strerror(errno);
}

} // namespace

// Per-document bookkeeping: how many handles point at each node, and the nodes that are out of
// the tree (created but not placed, or removed) which handles may still reach.
struct XmlDocument::Books {
    std::mutex lock;
    std::unordered_map<xmlNode *, int> handles;
    std::unordered_set<xmlNode *> floating;
    std::vector<xmlDoc *> retired;
    // Made at the first query that is not a plain child path; a context serves one thread at
    // a time.
    std::mutex xpathLock;
    xmlXPathContextPtr xpath = nullptr;

    // True when a handle points at Root or anything below it. A removed subtree is mostly a
    // text node or one element, while a large document holds a handle per list item, so the
    // subtree is searched first; only a subtree larger than the handle table is checked the
    // other way round, handle by handle.
    bool Referenced(xmlNode *root) const
    {
        if (handles.empty())
            return false;
        size_t budget = handles.size();
        bool found = false;
        if (SearchNode(root, budget, found))
            return found;
        for (const auto &entry : handles)
            if (IsInside(entry.first, root))
                return true;
        return false;
    }

    // Looks for a handled node in Node and everything below it, attributes included, visiting
    // at most Budget nodes. False when the budget ran out before the search ended.
    bool SearchNode(xmlNode *node, size_t &budget, bool &found) const
    {
        if (budget == 0)
            return false;
        --budget;
        if (handles.count(node)) {
            found = true;
            return true;
        }
        if (node->type == XML_ELEMENT_NODE)
            for (xmlAttr *a = node->properties; a && !found; a = a->next)
                if (!SearchNode(reinterpret_cast<xmlNode *>(a), budget, found))
                    return false;
        if (node->type != XML_ENTITY_REF_NODE)
            for (xmlNode *c = node->children; c && !found; c = c->next)
                if (!SearchNode(c, budget, found))
                    return false;
        return true;
    }

    // Frees a floating subtree when no handle reaches into it. Lock held.
    void FreeIfUnreferenced(xmlNode *root)
    {
        if (floating.count(root) == 0 || Referenced(root))
            return;
        floating.erase(root);
        xmlFreeNode(root);
    }
};

// Access to a document's books for the node handles and the free routines of this file.
struct XmlDocumentAccess {
    static XmlDocument &Of(xmlNode *node)
    {
        xmlDoc *doc = node->doc;
        if (!doc || !doc->_private)
            throw Exception("The XML node does not belong to a document of this program.");
        return *static_cast<XmlDocument *>(doc->_private);
    }
    using Books = XmlDocument::Books;
    static Books &BooksOf(XmlDocument &doc) { return *doc.m_books; }

    // Nodes an XPath expression selects from Context, through the document's one context.
    static std::vector<xmlNode *> EvaluateXPath(xmlNode *context, const std::string &xpath);

    // Takes a node out of the tree; it is freed at once unless a handle still reaches it.
    static void Detach(xmlNode *node)
    {
        XmlDocument &doc = Of(node);
        std::lock_guard<std::mutex> guard(doc.m_books->lock);
        xmlUnlinkNode(node);
        doc.m_books->floating.insert(node);
        doc.m_books->FreeIfUnreferenced(node);
    }

    // A node ready to be placed in Target: a floating node of Target itself, an in-tree node
    // of Target unlinked (a move), or a deep copy of a node of another document.
    static xmlNode *Prepare(XmlDocument &target, xmlNode *parent, const XmlNode &node)
    {
        xmlNode *raw = node.Raw();
        if (!raw)
            throw Exception("xmlNode is nil");
        if (raw->type == XML_DOCUMENT_NODE || raw->type == XML_ATTRIBUTE_NODE)
            throw Exception("This kind of node cannot be inserted here.");
        std::lock_guard<std::mutex> guard(target.m_books->lock);
        if (raw->doc != target.m_doc) {
            xmlNode *copy = xmlDocCopyNode(raw, target.m_doc, 1);
            if (!copy)
                throw Exception("Error inserting xml node.");
            return copy;
        }
        if (IsInside(parent, raw))
            throw Exception("A node cannot be inserted below itself.");
        if (raw->parent)
            xmlUnlinkNode(raw);
        target.m_books->floating.erase(raw);
        return raw;
    }

    // Puts a freshly parsed document in place of the old one. The old tree is kept while
    // handles still reach into it.
    static void SwapIn(XmlDocument &owner, xmlDoc *fresh)
    {
        Books &books = *owner.m_books;
        std::lock_guard<std::mutex> guard(books.lock);
        fresh->_private = &owner;
        xmlDoc *old = owner.m_doc;
        owner.m_doc = fresh;
        for (const auto &entry : books.handles) {
            if (entry.first->doc == old) {
                books.retired.push_back(old);
                return;
            }
        }
        for (auto it = books.floating.begin(); it != books.floating.end();) {
            if ((*it)->doc == old) {
                xmlFreeNode(*it);
                it = books.floating.erase(it);
            } else {
                ++it;
            }
        }
        xmlFreeDoc(old);
    }

    // Records a node that is not in the tree yet, so it is freed with the document or when the
    // last handle to it goes.
    static XmlNode Float(XmlDocument &doc, xmlNode *node)
    {
        if (!node)
            throw Exception("xmlNode is nil after create");
        {
            std::lock_guard<std::mutex> guard(doc.m_books->lock);
            doc.m_books->floating.insert(node);
        }
        return XmlNode::Wrap(node);
    }
};

// ---------------------------------------------------------------------------------------------
// XmlNode

XmlNode XmlNode::Wrap(_xmlNode *node)
{
    XmlNode handle;
    if (!node)
        return handle;
    handle.m_doc = XmlDocumentAccess::Of(node).shared_from_this();
    handle.m_node = node;
    handle.Acquire();
    return handle;
}

XmlNode::XmlNode(const XmlNode &other) : m_doc(other.m_doc), m_node(other.m_node)
{
    Acquire();
}

XmlNode::XmlNode(XmlNode &&other) noexcept : m_doc(std::move(other.m_doc)), m_node(other.m_node)
{
    other.m_node = nullptr;
}

XmlNode &XmlNode::operator=(const XmlNode &other)
{
    if (this != &other) {
        XmlNode copy(other);
        *this = std::move(copy);
    }
    return *this;
}

XmlNode &XmlNode::operator=(XmlNode &&other) noexcept
{
    if (this != &other) {
        Release();
        m_doc = std::move(other.m_doc);
        m_node = other.m_node;
        other.m_node = nullptr;
    }
    return *this;
}

XmlNode::~XmlNode()
{
    Release();
}

void XmlNode::Acquire()
{
    if (!m_node || !m_doc)
        return;
    auto &books = XmlDocumentAccess::BooksOf(*m_doc);
    std::lock_guard<std::mutex> guard(books.lock);
    ++books.handles[m_node];
}

void XmlNode::Release()
{
    if (!m_node || !m_doc) {
        m_node = nullptr;
        m_doc.reset();
        return;
    }
    auto &books = XmlDocumentAccess::BooksOf(*m_doc);
    {
        std::lock_guard<std::mutex> guard(books.lock);
        auto it = books.handles.find(m_node);
        if (it != books.handles.end() && --it->second == 0) {
            books.handles.erase(it);
            books.FreeIfUnreferenced(TopOf(m_node));
        }
    }
    m_node = nullptr;
    m_doc.reset();
}

XmlNodeType XmlNode::NodeType() const
{
    return m_node ? static_cast<XmlNodeType>(m_node->type) : xntNone;
}

std::string XmlNode::NodeName() const
{
    if (!m_node || m_node->type == XML_DOCUMENT_NODE)
        return std::string();
    return ToStd(m_node->name);
}

XmlNode XmlNode::ParentNode() const
{
    return m_node ? Wrap(m_node->parent) : XmlNode();
}

XmlNode XmlNode::FirstChild() const
{
    return m_node ? Wrap(m_node->children) : XmlNode();
}

XmlNode XmlNode::LastChild() const
{
    return m_node ? Wrap(m_node->last) : XmlNode();
}

XmlNode XmlNode::NextSibling() const
{
    if (!m_node || m_node->type == XML_ATTRIBUTE_NODE)
        return XmlNode();
    return Wrap(m_node->next);
}

namespace {

struct XPathErrorSink {
    std::string message;
    static void Handler(void *self, xmlErrorPtr error)
    {
        if (error && error->message)
            static_cast<XPathErrorSink *>(self)->message = error->message;
    }
};

// ---- Plain child paths, walked directly ----------------------------------------------------
// Nearly every path the program reads with is a chain of child steps such as
// "question_items[1]/question[3]/@id" or "language_items[1]/language[@id='eng']/title[1]".
// Walking those through the children is many times quicker than running an XPath expression
// (property reads are the bulk of every questionnaire operation); anything else goes to XPath.

struct Step {
    enum Kind { Every, Position, Last, AttributeIs };
    std::string_view name;
    bool attribute = false; // "@name": the last step only
    Kind kind = Every;
    long position = 0;
    std::string_view keyName;  // AttributeIs: [@keyName='keyValue']
    std::string_view keyValue;
};

constexpr int kMaxSteps = 12;

bool IsNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsNameChar(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Takes an ASCII name without a prefix off the front of Text.
bool TakeName(std::string_view &text, std::string_view &name)
{
    if (text.empty() || !IsNameStart(text[0]))
        return false;
    size_t n = 1;
    while (n < text.size() && IsNameChar(text[n]))
        ++n;
    name = text.substr(0, n);
    text.remove_prefix(n);
    return true;
}

// "[n]", "[last()]" or "[@name='value']" (either quote); false for any other predicate.
bool TakePredicate(std::string_view &text, Step &step)
{
    const size_t close = text.find(']');
    if (close == std::string_view::npos)
        return false;
    std::string_view inside = text.substr(1, close - 1);
    text.remove_prefix(close + 1);
    if (inside == "last()") {
        step.kind = Step::Last;
        return true;
    }
    if (!inside.empty() && inside.size() <= 9 &&
        std::all_of(inside.begin(), inside.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        step.kind = Step::Position;
        step.position = std::stol(std::string(inside));
        return true;
    }
    if (inside.empty() || inside[0] != '@')
        return false;
    inside.remove_prefix(1);
    if (!TakeName(inside, step.keyName) || inside.size() < 3 || inside[0] != '=')
        return false;
    const char quote = inside[1];
    if ((quote != '\'' && quote != '"') || inside.back() != quote)
        return false;
    step.keyValue = inside.substr(2, inside.size() - 3);
    step.kind = Step::AttributeIs;
    return step.keyValue.find(quote) == std::string_view::npos;
}

// Splits Path into steps: their number, or -1 when it is not a plain child path.
int ParsePlainPath(std::string_view path, Step (&steps)[kMaxSteps])
{
    int count = 0;
    for (;;) {
        if (count == kMaxSteps)
            return -1;
        Step &step = steps[count++];
        step.attribute = !path.empty() && path[0] == '@';
        if (step.attribute)
            path.remove_prefix(1);
        if (!TakeName(path, step.name))
            return -1;
        if (!path.empty() && path[0] == '[' && (step.attribute || !TakePredicate(path, step)))
            return -1;
        if (path.empty())
            return count;
        if (path[0] != '/' || step.attribute)
            return -1;
        path.remove_prefix(1);
    }
}

bool NameIs(const xmlChar *name, std::string_view wanted)
{
    const char *text = reinterpret_cast<const char *>(name);
    return text && std::strncmp(text, wanted.data(), wanted.size()) == 0 && text[wanted.size()] == 0;
}

// An element or attribute without a namespace, named Name: what an unprefixed XPath name test
// matches.
bool IsNamed(const xmlNode *node, std::string_view name)
{
    return !node->ns && NameIs(node->name, name);
}

bool AttributeIs(const xmlNode *element, std::string_view name, std::string_view value)
{
    for (const xmlAttr *a = element->properties; a; a = a->next) {
        if (a->ns || !NameIs(a->name, name))
            continue;
        xmlChar *text = xmlNodeListGetString(element->doc, a->children, 1);
        const bool equal = std::string_view(text ? reinterpret_cast<const char *>(text) : "") == value;
        xmlFree(text);
        return equal;
    }
    return false;
}

// Calls Visit with each node Step selects below Node, in document order, until Visit returns true.
template <typename F>
bool VisitStep(xmlNode *node, const Step &step, F &&visit)
{
    if (step.attribute) {
        if (node->type == XML_ELEMENT_NODE)
            for (xmlAttr *a = node->properties; a; a = a->next)
                if (IsNamed(reinterpret_cast<xmlNode *>(a), step.name))
                    return visit(reinterpret_cast<xmlNode *>(a));
        return false;
    }
    long seen = 0;
    xmlNode *last = nullptr;
    for (xmlNode *c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || !IsNamed(c, step.name))
            continue;
        switch (step.kind) {
        case Step::Every:
            if (visit(c))
                return true;
            break;
        case Step::Position:
            if (++seen == step.position)
                return visit(c);
            break;
        case Step::Last: last = c; break;
        case Step::AttributeIs:
            if (AttributeIs(c, step.keyName, step.keyValue) && visit(c))
                return true;
            break;
        }
    }
    return last && visit(last);
}

// Collects what Steps[Index..] select below Node; with First, stops at the first. True once
// stopped.
bool WalkSteps(xmlNode *node, const Step *steps, int index, int count, bool first, std::vector<xmlNode *> &out)
{
    if (index == count) {
        out.push_back(node);
        return first;
    }
    return VisitStep(node, steps[index], [&](xmlNode *child) { return WalkSteps(child, steps, index + 1, count, first, out); });
}

// The walk of a plain child path from an element or a document; false when the path or the
// context is of another kind.
bool SelectPlainPath(xmlNode *context, const std::string &xpath, bool first, std::vector<xmlNode *> &nodes)
{
    if (context->type != XML_ELEMENT_NODE && context->type != XML_DOCUMENT_NODE)
        return false;
    if (xpath == ".") {
        nodes.push_back(context);
        return true;
    }
    Step steps[kMaxSteps];
    const int count = ParsePlainPath(xpath, steps);
    if (count < 0)
        return false;
    WalkSteps(context, steps, 0, count, first, nodes);
    return true;
}

std::vector<xmlNode *> Select(xmlNode *context, const std::string &xpath, bool first)
{
    std::vector<xmlNode *> nodes;
    if (!context)
        return nodes;
    if (SelectPlainPath(context, xpath, first, nodes))
        return nodes;
    return XmlDocumentAccess::EvaluateXPath(context, xpath);
}

} // namespace

// The XPath context of a document: made once, reused by every query that is not a plain
// child path. A context is not safe to share between threads, hence the lock.
std::vector<xmlNode *> XmlDocumentAccess::EvaluateXPath(xmlNode *context, const std::string &xpath)
{
    InitLibxml();
    Books &books = BooksOf(Of(context));
    std::lock_guard<std::mutex> guard(books.xpathLock);
    if (!books.xpath)
        books.xpath = xmlXPathNewContext(context->doc);
    xmlXPathContextPtr ctx = books.xpath;
    if (!ctx)
        throw Exception("Out of memory while evaluating XPath");
    XPathErrorSink sink;
    ErrorCapture capture;
    ctx->doc = context->doc; // a reload swaps the tree; old handles still query theirs
    ctx->node = context;
    ctx->contextSize = -1; // what a new context starts with, whatever the last query left
    ctx->proximityPosition = -1;
    ctx->error = &XPathErrorSink::Handler;
    ctx->userData = &sink;
    xmlXPathObjectPtr result = xmlXPathEvalExpression(X(xpath), ctx);
    ctx->userData = nullptr;
    ctx->node = nullptr;
    if (!result) {
        std::string reason = TrimMessage(sink.message.empty() ? capture.message : sink.message);
        throw Exception("Invalid XPath expression \"" + xpath + "\"" +
                        (reason.empty() ? std::string() : ": " + reason));
    }
    std::vector<xmlNode *> nodes;
    if (result->type == XPATH_NODESET && result->nodesetval) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            xmlNode *node = result->nodesetval->nodeTab[i];
            if (node && node->type != XML_NAMESPACE_DECL)
                nodes.push_back(node);
        }
    }
    xmlXPathFreeObject(result);
    return nodes;
}

XmlNode XmlNode::SelectSingleNode(const std::string &xpath) const
{
    auto nodes = Select(m_node, xpath, true);
    return nodes.empty() ? XmlNode() : Wrap(nodes.front());
}

std::vector<XmlNode> XmlNode::SelectNodes(const std::string &xpath) const
{
    std::vector<XmlNode> handles;
    for (xmlNode *node : Select(m_node, xpath, false))
        handles.push_back(Wrap(node));
    return handles;
}

std::string XmlNode::Xml() const
{
    if (!m_node)
        return std::string();
    if (m_node->type == XML_DOCUMENT_NODE)
        return SaveToUtf8(reinterpret_cast<xmlDoc *>(m_node), nullptr, 0);
    if (m_node->type == XML_ELEMENT_NODE)
        return SaveToUtf8(m_node->doc, m_node, XML_SAVE_NO_DECL);
    return Text();
}

std::string XmlNode::Text() const
{
    if (!m_node)
        return std::string();
    xmlChar *content = xmlNodeGetContent(m_node);
    std::string text = ToStd(content);
    xmlFree(content);
    return text;
}

void XmlNode::SetText(const std::string &utf8) const
{
    if (!m_node || m_node->type != XML_ELEMENT_NODE)
        throw Exception("xmlNode is not an element.");
    while (m_node->children)
        XmlDocumentAccess::Detach(m_node->children);
    AppendChild(m_doc->CreateTextNode(utf8));
}

std::string XmlNode::GetAttribute(const std::string &name) const
{
    if (!m_node || m_node->type != XML_ELEMENT_NODE)
        return std::string();
    xmlChar *value = xmlGetProp(m_node, X(name));
    std::string text = ToStd(value);
    xmlFree(value);
    return text;
}

void XmlNode::SetAttribute(const std::string &name, const std::string &utf8Value) const
{
    if (!m_node || m_node->type != XML_ELEMENT_NODE)
        throw Exception("xmlNode is not an element.");
    if (xmlValidateName(X(name), 0) != 0)
        throw Exception("'" + name + "' is not a valid attribute name");
    // The old value's text nodes go through Detach so a handle to them stays valid.
    if (xmlAttr *attr = xmlHasProp(m_node, X(name)))
        while (attr->children)
            XmlDocumentAccess::Detach(attr->children);
    if (!xmlSetProp(m_node, X(name), X(utf8Value)))
        throw Exception("Cannot set attribute '" + name + "'");
}

XmlNode XmlNode::AppendChild(const XmlNode &newChild) const
{
    return InsertBefore(newChild, XmlNode());
}

XmlNode XmlNode::InsertBefore(const XmlNode &newChild, const XmlNode &refChild) const
{
    if (!m_node)
        throw Exception("xmlNode is nil");
    if (refChild && refChild.m_node->parent != m_node)
        throw Exception("The reference node is not a child of this node.");
    if (newChild == refChild)
        return newChild;
    xmlNode *node = XmlDocumentAccess::Prepare(*m_doc, m_node, newChild);
    // Adjacent text nodes would be merged (and the new one freed) by libxml2; keep them apart
    // so the returned handle stays the node that was placed.
    xmlNode *prev = refChild ? refChild.m_node->prev : m_node->last;
    xmlNode *next = refChild ? refChild.m_node : nullptr;
    bool wouldMerge = node->type == XML_TEXT_NODE && ((prev && prev->type == XML_TEXT_NODE) ||
                                                      (next && next->type == XML_TEXT_NODE));
    if (wouldMerge) {
        node->parent = m_node;
        node->prev = prev;
        node->next = next;
        if (prev)
            prev->next = node;
        else
            m_node->children = node;
        if (next)
            next->prev = node;
        else
            m_node->last = node;
        return Wrap(node);
    }
    xmlNode *placed = refChild ? xmlAddPrevSibling(refChild.m_node, node) : xmlAddChild(m_node, node);
    if (!placed) {
        XmlDocumentAccess::Float(*m_doc, node);
        throw Exception("Error inserting xml node.");
    }
    return Wrap(placed);
}

XmlNode XmlNode::ReplaceChild(const XmlNode &newChild, const XmlNode &oldChild) const
{
    if (!m_node || !oldChild || oldChild.m_node->parent != m_node)
        throw Exception("The node to replace is not a child of this node.");
    XmlNode placed = InsertBefore(newChild, oldChild);
    RemoveChild(oldChild);
    return placed;
}

void XmlNode::RemoveChild(const XmlNode &child) const
{
    if (!m_node || !child || child.m_node->parent != m_node)
        throw Exception("The node to remove is not a child of this node.");
    XmlDocumentAccess::Detach(child.m_node);
}

// ---------------------------------------------------------------------------------------------
// XmlDocument

XmlDocument::XmlDocument() : m_books(std::make_unique<Books>())
{
    InitLibxml();
    m_doc = xmlNewDoc(X("1.0"));
    if (!m_doc)
        throw Exception("Out of memory creating an XML document");
    m_doc->_private = this;
}

XmlDocument::~XmlDocument()
{
    for (xmlNode *node : m_books->floating)
        xmlFreeNode(node);
    for (xmlDoc *doc : m_books->retired)
        xmlFreeDoc(doc);
    xmlXPathFreeContext(m_books->xpath);
    xmlFreeDoc(m_doc);
}

std::string XmlTooLargeText(std::uint64_t Bytes)
{
    return "The XML document is too large to be read: it has " + std::to_string(Bytes) +
           " bytes, and at most " + std::to_string(kMaxXmlBytes) + " can be read.";
}

XmlDocumentPtr CreateDOMDocument()
{
    return XmlDocumentPtr(new XmlDocument());
}


bool XmlDocument::LoadXML(const std::string &utf8Text)
{
    xmlDocPtr fresh = ParseBytes(utf8Text, "UTF-8", m_parseError);
    if (!fresh)
        return false;
    XmlDocumentAccess::SwapIn(*this, fresh);
    return true;
}

bool XmlDocument::LoadXML(const std::u16string &text)
{
    return LoadXML(EncodeUTF8(text));
}

bool XmlDocument::LoadBytes(const std::string &bytes)
{
    xmlDocPtr fresh = ParseBytes(bytes, nullptr, m_parseError);
    if (!fresh)
        return false;
    XmlDocumentAccess::SwapIn(*this, fresh);
    return true;
}

bool XmlDocument::Load(const std::string &fileName)
{
    // Refused before it is read: a file the parser cannot take need not fill the memory first.
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(fileName, ec);
    if (!ec && size > kMaxXmlBytes) {
        m_parseError = XmlParseError{-1, 0, 0, XmlTooLargeText(size)};
        return false;
    }
    std::string bytes;
    try {
        bytes = ReadFileToString(fileName);
    } catch (const Exception &e) {
        m_parseError = XmlParseError{-1, 0, 0, e.Message()};
        return false;
    }
    return LoadBytes(bytes);
}

std::string XmlDocument::Xml() const
{
    return SaveToUtf8(m_doc, nullptr, 0);
}

void XmlDocument::Save(const std::string &fileName) const
{
    SaveFileAtomically(fileName, Xml());
}

XmlNode XmlDocument::DocumentElement() const
{
    return XmlNode::Wrap(xmlDocGetRootElement(m_doc));
}

XmlNode XmlDocument::SetDocumentElement(const XmlNode &element)
{
    if (!element || element.NodeType() != xntElement)
        throw Exception("xmlNode is not an element.");
    XmlNode docNode = XmlNode::Wrap(reinterpret_cast<xmlNode *>(m_doc));
    XmlNode old = DocumentElement();
    if (old)
        return docNode.ReplaceChild(element, old);
    return docNode.AppendChild(element);
}

XmlNode XmlDocument::CreateElement(const std::string &name)
{
    if (xmlValidateName(X(name), 0) != 0)
        throw Exception("'" + name + "' is not a valid element name");
    return XmlDocumentAccess::Float(*this, xmlNewDocNode(m_doc, nullptr, X(name), nullptr));
}

XmlNode XmlDocument::CreateTextNode(const std::string &utf8)
{
    return XmlDocumentAccess::Float(*this, xmlNewDocText(m_doc, X(utf8)));
}

XmlNode XmlDocument::CreateCDATASection(const std::string &utf8)
{
    if (utf8.size() > kMaxXmlBytes)
        throw Exception(XmlTooLargeText(utf8.size()));
    return XmlDocumentAccess::Float(
        *this, xmlNewCDataBlock(m_doc, X(utf8), static_cast<int>(utf8.size())));
}

XmlNode XmlDocument::ImportNode(const XmlNode &node)
{
    if (!node)
        throw Exception("xmlNode is nil");
    if (node.NodeType() == xntDocument || node.NodeType() == xntAttribute)
        throw Exception("This kind of node cannot be imported.");
    return XmlDocumentAccess::Float(*this, xmlDocCopyNode(node.Raw(), m_doc, 1));
}

// ---------------------------------------------------------------------------------------------
// Values

namespace {

// The value of an element: its leading text and CDATA children joined. libxml2 writes a CDATA
// section holding "]]>" as two sections, so one value may come back as several nodes.
std::string LeadingText(const xmlNode *element)
{
    std::string text;
    for (const xmlNode *child = element->children; IsTextLike(child); child = child->next)
        text += ToStd(child->content);
    return text;
}

} // namespace

std::string GetXMLValue(const XmlNode &node, const std::string &path, const std::string &defaultValue)
{
    if (!node)
        return defaultValue;
    // The match is read at once, so it needs no handle of its own.
    const std::vector<xmlNode *> matches = Select(node.Raw(), path, true);
    const xmlNode *match = matches.empty() ? nullptr : matches.front();
    if (!match || !match->children)
        return defaultValue;
    if (match->type == XML_ATTRIBUTE_NODE) {
        xmlChar *content = xmlNodeGetContent(match);
        std::string value = ToStd(content);
        xmlFree(content);
        return value.empty() ? defaultValue : value;
    }
    return LeadingText(match);
}

std::string GetDocumentXMLValue(const XmlDocumentPtr &doc, const std::string &path,
                                const std::string &defaultValue)
{
    return doc ? GetXMLValue(doc->DocumentElement(), path, defaultValue) : defaultValue;
}

std::string ZqStripInvalidXMLCharacters(const std::string &text)
{
    try {
        std::string kept;
        kept.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c < 32 && c != 9 && c != 10 && c != 13)
                continue;
            // U+FFFE and U+FFFF are not characters XML may hold.
            if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                (static_cast<unsigned char>(text[i + 2]) == 0xBE ||
                 static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
                i += 2;
                continue;
            }
            kept += static_cast<char>(c);
        }
        std::string result;
        result.reserve(kept.size());
        for (size_t i = 0; i < kept.size(); ++i) {
            if (kept[i] == '\r' && i + 1 < kept.size() && kept[i + 1] == '\n')
                continue;
            result += kept[i];
        }
        return result;
    } catch (const Exception &e) {
        throw Exception("ZqStripInvalidXMLCharacters (" + e.Message() + ")");
    }
}

namespace {

void RequireUtf8(const std::string &value)
{
    if (!IsValidUTF8(value))
        throw Exception("The value is not valid UTF-8 text.");
}

// Stores Value as the element's text: the leading text/CDATA run (and a trailing text node) is
// replaced by one new node placed first, so a later read sees exactly this value.
void StoreElementValue(const XmlNode &element, const std::string &value)
{
    std::string clean = ZqStripInvalidXMLCharacters(value);
    XmlDocumentPtr doc = element.OwnerDocument();
    bool markup = value.find_first_of("&<>") != std::string::npos;
    XmlNode node = markup ? doc->CreateCDATASection(clean) : doc->CreateTextNode(clean);
    xmlNode *raw = element.Raw();
    if (IsTextLike(raw->last) && !IsTextLike(raw->children))
        XmlDocumentAccess::Detach(raw->last);
    while (IsTextLike(raw->children))
        XmlDocumentAccess::Detach(raw->children);
    element.InsertBefore(node, element.FirstChild());
}

struct Segment {
    std::string head;
    std::string rest;
    bool last = true;
};

Segment SplitPath(std::string path)
{
    if (!path.empty() && (path[0] == '\\' || path[0] == '/'))
        path.erase(0, 1);
    Segment segment;
    int pos = FirstDelimiterPos("/\\", path);
    if (pos == 0) {
        segment.head = path;
        return segment;
    }
    segment.head = path.substr(0, pos - 1);
    segment.rest = path.substr(pos);
    segment.last = false;
    return segment;
}

XmlNode AppendNewElement(const XmlNode &element, const std::string &name)
{
    XmlDocumentPtr doc = element.OwnerDocument();
    if (!doc)
        throw Exception("xmlRootElement.ownerDocument is nil.");
    return element.AppendChild(doc->CreateElement(name));
}

// The element a non-attribute segment names below Element, created when needed.
XmlNode ResolveSegment(const XmlNode &element, const Segment &segment)
{
    const std::string &head = segment.head;
    size_t open = head.find('[');
    std::string name = head.substr(0, open);
    std::string index = "1";
    std::string query = head;
    bool append = false;
    if (open == std::string::npos) {
        if (segment.last)
            append = true;
        else
            query = name + "[last()]";
    } else {
        size_t close = head.find(']', open + 1);
        index = head.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    }
    if (index == "*")
        append = true;
    if (append)
        return AppendNewElement(element, name);

    XmlNode child = element.SelectSingleNode(query);
    if (child) {
        if (child.NodeType() != xntElement)
            throw Exception("'" + query + "' does not select an element");
        return child;
    }
    int wanted = StrToInt(index);
    if (wanted < 1)
        throw Exception("XPATH queries are 1 based.  You specified an index that is less than 1.");
    int count = static_cast<int>(element.SelectNodes(name).size());
    for (int i = count; i < wanted; ++i)
        child = AppendNewElement(element, name);
    if (!child)
        throw Exception("xmlRootElement is nil");
    return child;
}

} // namespace

XmlNode ZqAddXMLNode(const XmlNode &element, const std::string &path, const std::string &value)
{
    try {
        if (!element)
            throw Exception("xmlRootElement is nil");
        RequireUtf8(value);
        Segment segment = SplitPath(path);
        if (!segment.head.empty() && segment.head[0] == '@') {
            element.SetAttribute(segment.head.substr(1), ZqStripInvalidXMLCharacters(value));
            return element;
        }
        XmlNode child = ResolveSegment(element, segment);
        if (!segment.rest.empty())
            return ZqAddXMLNode(child, segment.rest, value);
        StoreElementValue(child, value);
        return child;
    } catch (const Exception &e) {
        throw Exception("ZqAddXMLNode (" + e.Message() + ")");
    }
}

XmlNode AddXMLNode(const XmlNode &node, const std::string &path, const std::string &value)
{
    if (node && node.NodeType() != xntElement)
        throw Exception("xmlNode is not an element.");
    return ZqAddXMLNode(node, path, value);
}

XmlNode AddDocumentXMLNode(const XmlDocumentPtr &doc, const std::string &path, const std::string &value)
{
    return ZqAddXMLNode(doc ? doc->DocumentElement() : XmlNode(), path, value);
}

// ---------------------------------------------------------------------------------------------
// Files

std::u16string LoadXMLFileAsText(const std::string &fileName)
{
    XmlDocumentPtr doc = CreateDOMDocument();
    if (!doc->Load(fileName))
        return std::u16string();
    return DecodeUTF8(doc->Xml());
}

void SaveXMLTextToFile(const std::string &fileName, const std::u16string &xml)
{
    XmlDocumentPtr doc = CreateDOMDocument();
    if (!doc->LoadXML(xml)) {
        const XmlParseError &error = doc->ParseError();
        throw Exception("Cannot save " + fileName + ". Error Loading XML: Line=" +
                        std::to_string(error.Line) + " Pos=" + std::to_string(error.LinePos) + " " +
                        error.Reason);
    }
    doc->Save(fileName);
}

std::string ReadFileToString(const std::string &fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw EFileError("Cannot open file \"" + fileName + "\". " + LastErrorText());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        throw EFileError("Cannot read file \"" + fileName + "\". " + LastErrorText());
    return bytes.str();
}

std::string ByteSizeText(std::uint64_t Bytes)
{
    constexpr std::uint64_t kilo = 1024;
    if (Bytes >= kilo * kilo && Bytes % (kilo * kilo) == 0)
        return std::to_string(Bytes / (kilo * kilo)) + " MB";
    if (Bytes >= kilo && Bytes % kilo == 0)
        return std::to_string(Bytes / kilo) + " KB";
    return std::to_string(Bytes) + " bytes";
}

namespace {

std::string TooLargeFileText(std::uint64_t MaxBytes)
{
    return "The file holds more than " + ByteSizeText(MaxBytes) + "; tavlo reads files of at most " +
           ByteSizeText(MaxBytes) + " here.";
}

} // namespace

std::string ReadFileBounded(const std::string &fileName, std::uint64_t MaxBytes)
{
    // Non-blocking, so that opening a pipe returns at once and is then refused as not a file.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw EFileError("Cannot open the file. " + LastErrorText());
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw EFileError("Cannot read the file. " + LastErrorText());
    if (!S_ISREG(st.st_mode))
        throw EFileError("It is not a regular file.");
    if (static_cast<std::uint64_t>(st.st_size) > MaxBytes)
        throw EFileError(TooLargeFileText(MaxBytes));
    std::string bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    char block[65536];
    // The file may grow while it is read: stop one byte past the bound.
    while (bytes.size() <= MaxBytes) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EFileError("Cannot read the file. " + LastErrorText());
        if (n == 0)
            return bytes;
        bytes.append(block, static_cast<size_t>(n));
    }
    throw EFileError(TooLargeFileText(MaxBytes));
}

namespace {

bool WriteAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

void SaveFileAtomically(const std::string &fileName, const std::string &bytes)
{
    const std::string pattern = TempPathBeside(fileName, ".", ".XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    RemoveStaleTempFiles(fileName);
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        throw EFileError("Cannot create file \"" + std::string(name.data()) + "\". " + LastErrorText());
    MarkTempFileInUse(fd);
    std::string tempName(name.data());
    // A replaced file keeps its permissions; a new one stays private to the user (mkstemp).
    struct stat existing {};
    if (::stat(fileName.c_str(), &existing) == 0)
        ::fchmod(fd, existing.st_mode & 07777);
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    std::string reason = ok ? std::string() : LastErrorText();
    if (::close(fd) != 0 && ok) {
        ok = false;
        reason = LastErrorText();
    }
    if (ok && ::rename(tempName.c_str(), fileName.c_str()) != 0) {
        ok = false;
        reason = LastErrorText();
    }
    if (!ok) {
        ::unlink(tempName.c_str());
        throw EFileError("Cannot create file \"" + fileName + "\". " + reason);
    }
}

namespace {

constexpr size_t kWriterBuffer = 1 << 20;

bool writeBytes(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

AtomicFileWriter::AtomicFileWriter(const std::string &fileName) : m_fileName(fileName)
{
    const std::string pattern = TempPathBeside(fileName, ".", ".XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    RemoveStaleTempFiles(fileName);
    m_fd = ::mkstemp(name.data());
    if (m_fd < 0)
        throw EFileError("Cannot create file \"" + std::string(name.data()) + "\". " + LastErrorText());
    MarkTempFileInUse(m_fd);
    m_tempName = name.data();
    // A replaced file keeps its permissions; a new one stays private to the user (mkstemp).
    struct stat existing {};
    if (::stat(fileName.c_str(), &existing) == 0)
        ::fchmod(m_fd, existing.st_mode & 07777);
    m_buffer.reserve(kWriterBuffer);
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_tempName.empty())
        ::unlink(m_tempName.c_str());
}

void AtomicFileWriter::Write(const char *data, size_t size)
{
    if (m_tempName.empty())
        throw EFileError("Cannot create file \"" + m_fileName + "\". The file is already closed.");
    if (m_buffer.size() + size > kWriterBuffer)
        flush();
    if (size >= kWriterBuffer) {
        if (!writeBytes(m_fd, data, size))
            fail(LastErrorText());
        return;
    }
    m_buffer.append(data, size);
}

void AtomicFileWriter::flush()
{
    if (!writeBytes(m_fd, m_buffer.data(), m_buffer.size()))
        fail(LastErrorText());
    m_buffer.clear();
}

void AtomicFileWriter::Commit()
{
    if (m_tempName.empty())
        throw EFileError("Cannot create file \"" + m_fileName + "\". The file is already closed.");
    flush();
    if (::fsync(m_fd) != 0)
        fail(LastErrorText());
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        fail(LastErrorText());
    if (::rename(m_tempName.c_str(), m_fileName.c_str()) != 0)
        fail(LastErrorText());
    m_tempName.clear();
}

// Drops the temporary file and reports the failure; the previous file is left as it was.
void AtomicFileWriter::fail(const std::string &reason)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    ::unlink(m_tempName.c_str());
    m_tempName.clear();
    throw EFileError("Cannot create file \"" + m_fileName + "\". " + reason);
}
