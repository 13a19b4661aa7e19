/*
 * Keeps a vector of owned item objects in step with the child elements named by the item name
 * under a container element. The constructor and Reload build one item per element in document
 * order through a factory. Insert, Delete, Move and Clear edit the XML and the vector together,
 * and each marks the owning object modified. Item ids come from the container's last_id attribute,
 * which each insertion raises by one. TZqXMLStrings holds no copies and re-queries the elements
 * under "<name>_list" on every call.
 */
#include "foundation/xml_object_list.h"

#include "foundation/text_utils.h"

#include <algorithm>

XmlNode ListContainer(const XmlNode &parent, const std::string &name)
{
    XmlNode container = parent.SelectSingleNode(name);
    // Finds the named child of parent or creates it empty, so later queries always have a
    // container.
    return container ? container : ZqAddXMLNode(parent, name, std::string());
}

// ---------------------------------------------------------------------------------------------
// TZqXMLObjectList

TZqXMLObjectList::TZqXMLObjectList(TZqXMLObject *owner, const XmlNode &container,
                                   const std::string &itemName, ItemFactory factory)
    : m_container(container),
      m_itemName(itemName),
      m_owner(owner),
      m_factory(factory ? std::move(factory) : FactoryFor<TZqXMLObject>())
{
    // Starting last_id at -1 makes the first NextID give 0; an existing value is kept.
    if (m_container && GetXMLValue(m_container, "@last_id", std::string()).empty())
        AddXMLNode(m_container, "@last_id", "-1");
    Reload();
}

TZqXMLObjectList::~TZqXMLObjectList()
{
    FreeItems();
}

void TZqXMLObjectList::Reload()
{
    FreeItems();
    if (!m_container)
        return;
    // Runs after FreeItems, so the vector holds exactly one item per matching element.
    for (const XmlNode &node : m_container.SelectNodes(m_itemName))
        m_items.push_back(CreateItem(node));
}

std::unique_ptr<TZqXMLObject> TZqXMLObjectList::CreateItem(const XmlNode &node)
{
    return m_factory(*this, node);
}

void TZqXMLObjectList::FreeItems()
{
    // First to last, as the items were made.
    for (auto &item : m_items)
        item.reset();
    m_items.clear();
}

void TZqXMLObjectList::CheckIndex(int index, int limit) const
{
    // Valid indexes run from 0 to limit - 1.
    if (index < 0 || index >= limit)
        RaiseListIndexError(index);
}

TZqXMLObject *TZqXMLObjectList::GetItem(int index) const
{
    CheckIndex(index, GetCount());
    return m_items[static_cast<size_t>(index)].get();
}

int TZqXMLObjectList::IndexOf(const TZqXMLObject *item) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == item)
            return static_cast<int>(i);
    return -1;
}

int TZqXMLObjectList::GetLastID() const
{
    return StrToInt(GetXMLValue(m_container, "@last_id", "-1"));
}

void TZqXMLObjectList::SetLastID(int id)
{
    AddXMLNode(m_container, "@last_id", std::to_string(id));
    MarkOwner();
}

int TZqXMLObjectList::NextID()
{
    // The id is read back from the attribute after writing: last_id "4" is set to "5" and 5 is
    // returned.
    SetLastID(GetLastID() + 1);
    return GetLastID();
}

void TZqXMLObjectList::MarkOwner()
{
    if (m_owner)
        m_owner->SetModified(true);
}

XmlNode TZqXMLObjectList::SelectItemElement(int index) const
{
    // XPath positions start at 1, so index 0 selects "item[1]".
    return m_container.SelectSingleNode(m_itemName + "[" + std::to_string(index + 1) + "]");
}

int TZqXMLObjectList::Add(const TZqXMLObject &prototype)
{
    int index = GetCount();
    Insert(index, prototype);
    MarkOwner();
    return index;
}

void TZqXMLObjectList::Insert(int index, const TZqXMLObject &prototype)
{
    // index may equal the count, which appends.
    if (index < 0 || index > GetCount())
        RaiseListIndexError(index);
    if (!m_container || !prototype.GetNode())
        throw Exception("Error inserting xml node.");
    // A copy in the container's document is placed, never the prototype's own node, which keeps
    // its place.
    XmlNode copy = m_container.OwnerDocument()->ImportNode(prototype.GetNode());
    AddXMLNode(copy, "@id", std::to_string(NextID()));
    // With index below the count, the copy goes before the element now at that index and so ends
    // at position index.
    XmlNode placed = index < GetCount() ? m_container.InsertBefore(copy, SelectItemElement(index))
                                        : m_container.AppendChild(copy);
    if (!placed)
        throw Exception("Error inserting xml node.");
    std::unique_ptr<TZqXMLObject> item;
    // When the factory throws, the placed element is taken out again so the vector and the XML
    // keep the same count.
    try {
        item = CreateItem(placed);
    } catch (...) {
        // Keep the items and the XML in step.
        placed.ParentNode().RemoveChild(placed);
        throw;
    }
    m_items.insert(m_items.begin() + index, std::move(item));
    MarkOwner();
}

void TZqXMLObjectList::Delete(int index)
{
    CheckIndex(index, GetCount());
    XmlNode element = SelectItemElement(index);
    // Guards against the XML holding fewer matching elements than the vector.
    if (!element)
        RaiseListIndexError(index);
    element.ParentNode().RemoveChild(element);
    m_items.erase(m_items.begin() + index);
    MarkOwner();
}

void TZqXMLObjectList::Move(int curIndex, int newIndex)
{
    if (curIndex == newIndex)
        return;
    // newIndex is checked against the count before removal, so it may name the last position.
    CheckIndex(newIndex, GetCount());
    XmlNode moving = SelectItemElement(curIndex);
    if (!moving || curIndex < 0 || curIndex >= GetCount())
        RaiseListIndexError(curIndex);
    XmlNode parent = moving.ParentNode();
    parent.RemoveChild(moving);
    MarkOwner();
    // Among the remaining items; null past the last one, which appends.
    XmlNode before = SelectItemElement(newIndex);
    if (before)
        before.ParentNode().InsertBefore(moving, before);
    else
        m_container.AppendChild(moving);
    auto item = std::move(m_items[static_cast<size_t>(curIndex)]);
    m_items.erase(m_items.begin() + curIndex);
    m_items.insert(m_items.begin() + newIndex, std::move(item));
}

void TZqXMLObjectList::Clear()
{
    if (m_container) {
        auto nodes = m_container.SelectNodes(m_itemName);
        // Elements are removed last to first, then the items are freed.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            it->ParentNode().RemoveChild(*it);
    }
    MarkOwner();
    FreeItems();
}

TZqXMLObject *TZqXMLObjectList::FindByID(int id) const
{
    for (const auto &item : m_items)
        if (item->GetID() == id)
            return item.get();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TZqXMLStrings

TZqXMLStrings::TZqXMLStrings(TZqXMLObjectHelper *owner, const XmlNode &parent, const std::string &name)
    : m_owner(owner), m_parentNode(parent), m_listName(name + "_list"), m_elementName(name)
{
    // Creates the "<name>_list" container up front, so reads find it.
    if (m_parentNode)
        ListContainer(m_parentNode, m_listName);
}

TZqXMLStrings::~TZqXMLStrings() = default;

XmlNode TZqXMLStrings::SelectString(int index) const
{
    return m_parentNode.SelectSingleNode(m_listName + "/" + m_elementName + "[" +
                                         std::to_string(index + 1) + "]");
}

std::string TZqXMLStrings::Get(int index) const
{
    XmlNode node = SelectString(index);
    // A negative index gives position 0 or less, which XPath never matches, so the node is null
    // and the index error is raised.
    if (!node || index < 0)
        RaiseListIndexError(index);
    return GetXMLValue(node, ".", std::string());
}

int TZqXMLStrings::GetCount() const
{
    return static_cast<int>(m_parentNode.SelectNodes(m_listName + "/" + m_elementName).size());
}

void TZqXMLStrings::Clear()
{
    auto nodes = m_parentNode.SelectNodes(m_listName + "/" + m_elementName);
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        it->ParentNode().RemoveChild(*it);
    Changed();
}

void TZqXMLStrings::Delete(int index)
{
    XmlNode node = SelectString(index);
    if (!node || index < 0)
        RaiseListIndexError(index);
    node.ParentNode().RemoveChild(node);
    Changed();
}

void TZqXMLStrings::Insert(int index, const std::string &s)
{
    int count = GetCount();
    if (index < 0 || index > count)
        RaiseListIndexError(index);
    // Both ways store the text as every value is stored (cleaned, CDATA for markup): the new
    // element is appended, then moved into place for an insertion in the middle.
    XmlNode added = AddXMLNode(m_parentNode, m_listName + "/" + m_elementName + "[*]", s);
    // count was taken before the append, so the new element is last and SelectString(index) still
    // finds the element that must follow it.
    if (index < count) {
        XmlNode before = SelectString(index);
        before.ParentNode().InsertBefore(added, before);
    }
    Changed();
}

void TZqXMLStrings::Changed()
{
    // Only an owner that is an XML object is marked; any other owner is left alone.
    if (auto *owner = dynamic_cast<TZqXMLObject *>(m_owner))
        owner->SetModified(true);
}
