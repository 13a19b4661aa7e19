/*
 * Tests TZqXMLObjectList, which keeps its item wrappers in step with child elements of a container
 * node, and TZqXMLStrings, a string list stored under a "<name>_list" element. It also checks how
 * TStringList splits text into lines. The ObjectList fixture builds an owner object from XML and a
 * list over the owner's first child, whose items are named "item" and are made through a TItem
 * factory. Prototype builds standalone items for Add and Insert to copy, and each call to Texts
 * checks the list order against the XML order.
 */
#include "foundation/xml_object_list.h"

#include "foundation/exceptions.h"
#include "foundation/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Items of a subclass, to show the list makes them through its factory from the first load on.
class TItem : public TZqXMLObject {
public:
    // Maps property 0 to the "text" child, so SetString(0) and GetString(0) write and read <text>.
    std::string GetPropertyPath(int) const override { return "text"; }
};

// Returns the message of an Exception thrown by action, or "(no error)", so index errors can be
// compared as strings.
std::string ErrorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Exception &e) {
        return e.Message();
    }
    return "(no error)";
}

class ObjectList : public ::testing::Test {
protected:
    void SetUp() override { Load("<doc><items/></doc>"); }

    void Load(const std::string &xml)
    {
        // The list is destroyed before the owner is replaced, so it never outlives the object and
        // node it was given.
        list.reset();
        owner = TZqXMLObject::CreateFromXML(nullptr, xml);
        // The container is the owner's first child, the <items> element.
        list = std::make_unique<TZqXMLObjectList>(owner.get(), owner->GetNode().FirstChild(), "item",
                                                  TZqXMLObjectList::FactoryFor<TItem>());
    }

    std::unique_ptr<TZqXMLObject> Prototype(const std::string &text, int id = 7)
    {
        // Each prototype sits in its own document with the given id; the list does not use that
        // id, as the Insert test shows.
        auto proto = TZqXMLObject::CreateFromXML<TItem>(nullptr, "<item id=\"" + std::to_string(id) + "\"/>");
        proto->SetString(0, text);
        return proto;
    }

    void AddAll(const std::vector<std::string> &texts)
    {
        for (const auto &t : texts)
            list->Add(*Prototype(t));
    }

    // Item texts in list order, and the same read from the XML; the two must agree.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> fromItems, fromXml;
        for (int i = 0; i < list->GetCount(); ++i)
            fromItems.push_back(list->GetItem(i)->GetString(0));
        for (const XmlNode &n : list->Container().SelectNodes("item"))
            fromXml.push_back(GetXMLValue(n, "text", ""));
        // Any difference between the wrappers and the elements fails here, on every call.
        EXPECT_EQ(fromItems, fromXml);
        return fromItems;
    }

    std::unique_ptr<TZqXMLObject> owner;
    std::unique_ptr<TZqXMLObjectList> list;
};

TEST_F(ObjectList, IdsStartAtZeroAndAreNeverReused)
{
    // An empty container gets last_id "-1" without marking the owner modified, so the first id is
    // 0.
    EXPECT_EQ(list->Container().GetAttribute("last_id"), "-1");
    EXPECT_FALSE(owner->Modified());
    AddAll({"a", "b"});
    EXPECT_EQ(list->GetItem(0)->GetID(), 0);
    EXPECT_EQ(list->GetItem(1)->GetID(), 1);
    list->Delete(1);
    // Deleting items and clearing never lower last_id: a and b get 0 and 1, c gets 2 after both
    // are deleted, and d gets 3 after Clear.
    list->Delete(0);
    list->Add(*Prototype("c"));
    EXPECT_EQ(list->GetItem(0)->GetID(), 2);
    list->Clear();
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->GetLastID(), 2);
    list->Add(*Prototype("d"));
    EXPECT_EQ(list->GetItem(0)->GetID(), 3);
}

TEST_F(ObjectList, InsertCopiesThePrototypeWithAFreshId)
{
    // Setting last_id to 3 makes the next id 4, whatever id the prototype carries.
    list->SetLastID(3);
    auto proto = Prototype("p", 7);
    list->Insert(0, *proto);
    EXPECT_EQ(list->GetItem(0)->GetID(), 4);
    EXPECT_EQ(proto->GetID(), 7);
    EXPECT_EQ(list->IndexOf(proto.get()), -1);
    // The prototype keeps id 7, is not in the list, and is still the root of its own document, so
    // Insert copied it rather than taking it.
    EXPECT_EQ(proto->GetNode().OwnerDocument()->DocumentElement(), proto->GetNode());
}

TEST_F(ObjectList, InsertDeleteAndMoveKeepItemsAndXmlInStep)
{
    AddAll({"a", "b"});
    list->Insert(0, *Prototype("first"));
    // Index 3 equals the count at that moment, so this Insert appends.
    list->Insert(3, *Prototype("last"));
    list->Insert(2, *Prototype("mid"));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"first", "a", "mid", "b", "last"}));
    list->Delete(2);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"first", "a", "b", "last"}));
    // GetIndex follows the deletion: the item that was at index 3 now reports 2.
    EXPECT_EQ(list->GetItem(2)->GetIndex(), 2);
    EXPECT_TRUE(dynamic_cast<TItem *>(list->GetItem(0)) != nullptr);
}

TEST_F(ObjectList, MoveActsLikeMovingOneArrayEntry)
{
    struct Case {
        int from, to;
        std::vector<std::string> order;
    } cases[] = {
        {0, 2, {"1", "2", "0"}},
        {2, 0, {"2", "0", "1"}},
        {1, 2, {"0", "2", "1"}},
        {1, 1, {"0", "1", "2"}},
    };
    for (const auto &c : cases) {
        Load("<doc><items/></doc>");
        AddAll({"0", "1", "2"});
        owner->SetModified(false);
        list->Move(c.from, c.to);
        EXPECT_EQ(Texts(), c.order) << c.from << "->" << c.to;
        EXPECT_EQ(owner->Modified(), c.from != c.to);
    }
}

TEST_F(ObjectList, IndexErrorsLeaveListAndXmlUnchanged)
{
    AddAll({"0", "1", "2"});
    auto proto = Prototype("x");
    struct Case {
        std::function<void()> action;
        std::string message;
    } cases[] = {
        {[&] { list->GetItem(3); }, "List index out of bounds (3)"},
        {[&] { list->GetItem(-1); }, "List index out of bounds (-1)"},
        {[&] { list->Insert(4, *proto); }, "List index out of bounds (4)"},
        {[&] { list->Insert(-1, *proto); }, "List index out of bounds (-1)"},
        {[&] { list->Delete(3); }, "List index out of bounds (3)"},
        {[&] { list->Move(0, 3); }, "List index out of bounds (3)"},
        {[&] { list->Move(5, 0); }, "List index out of bounds (5)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ErrorOf(c.action), c.message);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(list->GetLastID(), 2);
}

TEST_F(ObjectList, ExistingItemsLoadAndFindById)
{
    // The <other/> child is skipped, and last_id is read from the attribute, not worked out from
    // the items.
    Load("<doc><items last_id=\"9\"><item id=\"4\"><text>x</text></item><other/>"
         "<item id=\"9\"><text>y</text></item></items></doc>");
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->FindByID(9)->GetString(0), "y");
    EXPECT_EQ(list->FindByID(5), nullptr);
    EXPECT_EQ(list->GetItem(1)->OwnerList(), list.get());
    EXPECT_EQ(list->GetItem(1)->Owner(), owner.get());
}

TEST_F(ObjectList, EveryChangeMarksTheOwner)
{
    std::vector<std::function<void()>> changes = {
        [&] { list->Add(*Prototype("a")); },
        [&] { list->Insert(0, *Prototype("b")); },
        [&] { list->Delete(0); },
        [&] { list->Clear(); },
        [&] { list->SetLastID(20); },
    };
    for (auto &change : changes) {
        owner->SetModified(false);
        change();
        EXPECT_TRUE(owner->Modified());
    }
}

TEST_F(ObjectList, AFailingFactoryLeavesNoStrayElement)
{
    bool fail = false;
    // The factory throws once fail is set; the element made for the failed Add must be taken out
    // again, so the XML keeps only "a".
    owner = TZqXMLObject::CreateFromXML(nullptr, "<doc><items/></doc>");
    list = std::make_unique<TZqXMLObjectList>(
        owner.get(), owner->GetNode().FirstChild(), "item",
        [&](TZqXMLObjectList &l, const XmlNode &node) -> std::unique_ptr<TZqXMLObject> {
            if (fail)
                throw Exception("no item");
            return TZqXMLObject::CreateInList<TItem>(l.Owner(), &l, node);
        });
    AddAll({"a"});
    fail = true;
    EXPECT_THROW(list->Add(*Prototype("b")), Exception);
    EXPECT_EQ(Texts(), std::vector<std::string>{"a"});
}

// Wrappers that outlive a list's Delete or Clear keep reading their (removed) element; run under
// the sanitizer build this proves no freed node is touched.
TEST_F(ObjectList, WrappersKeptAcrossDeleteAndClearStayValid)
{
    AddAll({"a", "b", "c"});
    XmlNode node = list->GetItem(0)->GetNode();
    // A wrapper made outside the list over the second item's element; the list does not own it.
    auto view = TZqXMLObject::Create<TItem>(nullptr, list->GetItem(1)->GetNode());
    // The strings list sits under the third item's element and adds its own tag_list there.
    TZqXMLStrings strings(nullptr, list->GetItem(2)->GetNode(), "tag");
    strings.Add("t1");

    list->Delete(0);
    list->Clear();
    EXPECT_EQ(GetXMLValue(node, "text", "?"), "a");
    EXPECT_EQ(view->GetString(0), "b");
    view->SetString(0, "b2");
    EXPECT_EQ(view->GetValue("text[1]", false), "b2");
    EXPECT_EQ(strings.Get(0), "t1");
    strings.Add("t2");
    EXPECT_EQ(strings.GetCount(), 2);
    EXPECT_EQ(list->Container().SelectNodes("item").size(), 0u);

    // Replacing the owner's element drops the old tree from the document too.
    owner->SetXML(u"<doc/>");
    list.reset();
    EXPECT_EQ(view->GetString(0), "b2");
}

class XmlStrings : public ::testing::Test {
protected:
    void SetUp() override { owner = TZqXMLObject::CreateFromXML(nullptr, "<doc/>"); }
    // GetXML gives UTF-16, which is encoded to UTF-8 here so the tests can compare it with narrow
    // literals.
    std::string Xml() const { return EncodeUTF8(owner->GetXML()); }
    std::unique_ptr<TZqXMLObject> owner;
};

TEST_F(XmlStrings, ListElementIsMadeOnceAndDoesNotMarkTheOwner)
{
    TZqXMLStrings first(owner.get(), owner->GetNode(), "ip");
    // The second list finds the ip_list element that the first one made, so only one is created;
    // making it does not mark the owner.
    TZqXMLStrings second(owner.get(), owner->GetNode(), "ip");
    EXPECT_EQ(Xml(), "<doc><ip_list></ip_list></doc>");
    EXPECT_FALSE(owner->Modified());
    EXPECT_EQ(second.GetCount(), 0);
}

TEST_F(XmlStrings, MiddleInsertsAreStoredLikeAppends)
{
    TZqXMLStrings list(owner.get(), owner->GetNode(), "s");
    list.Add("a");
    list.Add("b<");
    list.Insert(1, "c\r\n\x01<d>");
    list.Insert(0, "z");
    EXPECT_EQ(list.GetCount(), 4);
    std::vector<std::string> got;
    for (int i = 0; i < list.GetCount(); ++i)
        got.push_back(list.Get(i));
    // A middle Insert stores values just as Add does: CRLF becomes LF, the control byte goes, and
    // text with '<' goes into CDATA.
    EXPECT_EQ(got, (std::vector<std::string>{"z", "a", "c\n<d>", "b<"}));
    EXPECT_EQ(Xml(), "<doc><s_list><s>z</s><s>a</s><s><![CDATA[c\n<d>]]></s><s><![CDATA[b<]]></s>"
                     "</s_list></doc>");
    XmlDocumentPtr reparsed = CreateDOMDocument();
    // The serialised XML must parse again.
    EXPECT_TRUE(reparsed->LoadXML(Xml()));
}

TEST_F(XmlStrings, IndexErrorsAndEmptyElements)
{
    owner->SetXML(u"<doc><s_list><s/><s>x</s></s_list></doc>");
    TZqXMLStrings list(owner.get(), owner->GetNode(), "s");
    // An empty <s/> reads as "", and Get(5) throws EListError, which ErrorOf catches as an
    // Exception.
    EXPECT_EQ(list.Get(0), "");
    EXPECT_EQ(ErrorOf([&] { list.Get(2); }), "List index out of bounds (2)");
    EXPECT_EQ(ErrorOf([&] { list.Delete(-1); }), "List index out of bounds (-1)");
    EXPECT_EQ(ErrorOf([&] { list.Insert(3, "q"); }), "List index out of bounds (3)");
    EXPECT_THROW(list.Get(5), EListError);
}

TEST_F(XmlStrings, NameValueEntriesAndOwnerMarks)
{
    TZqXMLStrings list(owner.get(), owner->GetNode(), "language");
    owner->SetModified(false);
    list.SetValue("eng", "English[enc=iso-8859-1]");
    EXPECT_TRUE(owner->Modified());
    list.SetValue("deu", "Deutsch");
    // Entries are stored as "name=value", and the name lookup ignores case.
    EXPECT_EQ(list.GetValue("ENG"), "English[enc=iso-8859-1]");
    EXPECT_EQ(list.Names(0), "eng");
    // Setting an existing name replaces its entry in place; the empty value given next removes the
    // "deu" entry.
    list.SetValue("eng", "English[enc=utf-8]");
    EXPECT_EQ(list.Get(0), "eng=English[enc=utf-8]");
    list.SetValue("deu", "");
    EXPECT_EQ(list.GetCount(), 1);

    owner->SetModified(false);
    list.Clear();
    EXPECT_TRUE(owner->Modified());
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(StringList, TextSplitsAtEveryLineBreakKind)
{
    TStringList list;
    // CRLF, CR and LF each end a line, and the trailing break adds no empty line; GetText puts
    // CRLF after each of the 4 lines.
    list.SetText("a\r\nb\rc\nd\r\n");
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetText(), "a\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(list.IndexOf("C"), 2);
    list.SetText("name=value=more\r\nplain");
    // The name ends at the first '=', so the rest, "value=more", is the value; a line without '='
    // has an empty name, and IndexOf ignores case.
    EXPECT_EQ(list.GetValue("NAME"), "value=more");
    EXPECT_EQ(list.Names(1), "");
    EXPECT_EQ(list.IndexOfName("plain"), -1);
}

} // namespace
