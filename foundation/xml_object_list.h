#pragma once
// Lists kept inside the XML of a TZqXMLObject: TZqXMLObjectList mirrors the child elements of one
// container as item objects numbered from the container's last_id counter; TZqXMLStrings stores
// strings as the texts of Name elements inside one Name + "_list" element.

#include "foundation/string_list.h"
#include "foundation/xml_dom.h"
#include "foundation/xml_object.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The first element Name directly below Parent, made (empty) when there is none: the container
// a list lives in.
XmlNode ListContainer(const XmlNode &parent, const std::string &name);

class TZqXMLObjectList {
public:
    // Makes the item object for one item element. Lists of a subclass pass a factory for their
    // item class (see FactoryFor), so items are of that class from the first load on.
    using ItemFactory =
        std::function<std::unique_ptr<TZqXMLObject>(TZqXMLObjectList &list, const XmlNode &node)>;

    // A factory making items of class T through TZqXMLObject::CreateInList.
    template <class T>
    static ItemFactory FactoryFor()
    {
        return [](TZqXMLObjectList &list, const XmlNode &node) -> std::unique_ptr<TZqXMLObject> {
            return TZqXMLObject::CreateInList<T>(list.Owner(), &list, node);
        };
    }

    // A list over Container's children named ItemName. Writes last_id "-1" when the container has
    // none (without marking the owner), then loads the items. An empty factory makes plain
    // TZqXMLObject items.
    TZqXMLObjectList(TZqXMLObject *owner, const XmlNode &container, const std::string &itemName,
                     ItemFactory factory = {});
    // Frees the item objects; the elements stay in the document.
    virtual ~TZqXMLObjectList();
    TZqXMLObjectList(const TZqXMLObjectList &) = delete;
    TZqXMLObjectList &operator=(const TZqXMLObjectList &) = delete;

    // Rebuilds the item objects from the XML.
    void Reload();
    // The item object for one element, made by the list's factory.
    std::unique_ptr<TZqXMLObject> CreateItem(const XmlNode &node);
    // Frees the item objects without touching the XML.
    void FreeItems();

    int GetCount() const { return static_cast<int>(m_items.size()); }
    // Raises EListError for an index outside 0..Count-1.
    TZqXMLObject *GetItem(int index) const;
    // Position of Item among the items; -1 when it is not one of them.
    int IndexOf(const TZqXMLObject *item) const;

    // The container's last_id counter; ids are never handed out twice.
    int GetLastID() const;
    void SetLastID(int id);
    // Advances the counter and returns the new id.
    int NextID();

    // Appends a copy of Prototype's element with a new id; returns its index. The prototype
    // stays the caller's.
    int Add(const TZqXMLObject &prototype);
    // Inserts a copy of Prototype's element with a new id at Index (Count appends).
    void Insert(int index, const TZqXMLObject &prototype);
    // Removes item Index, element and object.
    void Delete(int index);
    // Moves item CurIndex so that it ends at NewIndex, the others keeping their order.
    void Move(int curIndex, int newIndex);
    // Removes every item; last_id is not lowered.
    void Clear();
    // The first item whose id is ID; null when none.
    TZqXMLObject *FindByID(int id) const;

    TZqXMLObject *Owner() const { return m_owner; }
    const XmlNode &Container() const { return m_container; }
    const std::string &ItemName() const { return m_itemName; }

private:
    void CheckIndex(int index, int limit) const;
    XmlNode SelectItemElement(int index) const;
    void MarkOwner();

    std::vector<std::unique_ptr<TZqXMLObject>> m_items;
    XmlNode m_container;
    std::string m_itemName;
    TZqXMLObject *m_owner = nullptr;
    ItemFactory m_factory;
};

// Strings stored as ParentNode/Name_list/Name elements; nothing is held in memory but the names.
class TZqXMLStrings : public TStrings {
public:
    // Creates the Name_list element under Parent when it is missing (the owner is not marked).
    TZqXMLStrings(TZqXMLObjectHelper *owner, const XmlNode &parent, const std::string &name);
    ~TZqXMLStrings() override;

    std::string Get(int index) const override;
    int GetCount() const override;
    void Clear() override;
    void Delete(int index) override;
    // Text is cleaned as every stored value is, whether appended or inserted in the middle.
    void Insert(int index, const std::string &s) override;

    TZqXMLObjectHelper *Owner() const { return m_owner; }
    const XmlNode &ParentNode() const { return m_parentNode; }
    const std::string &ListName() const { return m_listName; }
    const std::string &ElementName() const { return m_elementName; }

protected:
    // Marks the owner modified when it is a TZqXMLObject.
    void Changed();

private:
    XmlNode SelectString(int index) const;

    TZqXMLObjectHelper *m_owner = nullptr;
    XmlNode m_parentNode;
    std::string m_listName;
    std::string m_elementName;
};
