#pragma once
// What the add-in needs of the mail client that hosts it, and what the host calls on the add-in.
// The host builds the add-in's command bar from a description, reports clicks on its buttons,
// tells about explorer windows opening and closing, collects Options-dialog pages and shows
// errors. The library's entry points (addin/addin_entry.h) hand the host its objects.

#include <QImage>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Where a command bar sits; the ordinal is what the add-in stores.
enum TadxMsoBarPosition {
    adxMsoBarLeft = 0,
    adxMsoBarTop = 1,
    adxMsoBarRight = 2,
    adxMsoBarBottom = 3,
    adxMsoBarFloating = 4,
    adxMsoBarPopup = 5,
    adxMsoBarMenuBar = 6,
};

// Kinds of items whose folders show an explorer bar (a set of flags).
enum TadxOlItemType : unsigned {
    adxOlMailItem = 1u << 0,
    adxOlAppointmentItem = 1u << 1,
    adxOlContactItem = 1u << 2,
    adxOlTaskItem = 1u << 3,
    adxOlJournalItem = 1u << 4,
    adxOlNoteItem = 1u << 5,
    adxOlPostItem = 1u << 6,
    adxOlDistributionListItem = 1u << 7,
};
constexpr unsigned adxOlAllItemTypes = 0xFFu;

// One button of a command bar, drawn with its glyph and caption.
struct TadxCommandBarButton {
    std::string Caption;
    std::string DescriptionText;
    std::string TooltipText;
    std::string ShortcutText;
    // Identifies the button across explorer windows.
    std::string OfficeTag;
    // The host drops the button when it closes instead of keeping it in its own settings.
    bool Temporary = true;
    QImage Glyph;
};

// An explorer command bar as the add-in wants it built.
struct TadxOlExplorerCommandBar {
    std::string CommandBarName;
    unsigned ItemTypes = adxOlAllItemTypes;
    std::vector<TadxCommandBarButton> Controls;
};

// A command bar the host has built; the add-in reads and restores where it sits.
class IAddinCommandBar {
public:
    virtual ~IAddinCommandBar() = default;
    virtual int Position() const = 0; // a TadxMsoBarPosition ordinal
    virtual void SetPosition(int position) = 0;
    virtual int Left() const = 0;
    virtual void SetLeft(int left) = 0;
    virtual int Top() const = 0;
    virtual void SetTop(int top) = 0;
    virtual int RowIndex() const = 0;
    virtual void SetRowIndex(int rowIndex) = 0;
};

// One explorer window of the host; only its identity matters to the add-in.
class IAddinExplorer {
public:
    virtual ~IAddinExplorer() = default;
};

// A subscription to a host event; destroying it ends the subscription.
class IAddinEventLink {
public:
    virtual ~IAddinEventLink() = default;
};

// The page collection of the host's Options dialog.
class IAddinOptionsPages {
public:
    virtual ~IAddinOptionsPages() = default;
    // Adds the page made by the class registered under progId, shown on a tab named title.
    virtual void Add(const std::string &progId, const std::string &title) = 0;
};

// The mail client as the add-in sees it.
class IAddinHost {
public:
    virtual ~IAddinHost() = default;

    // The explorer window that is active; null when the host runs without a window.
    virtual IAddinExplorer *ActiveExplorer() = 0;
    // Calls onNew with every explorer window opened from now on.
    virtual std::unique_ptr<IAddinEventLink> ConnectNewExplorer(std::function<void(IAddinExplorer &)> onNew) = 0;
    // Calls onClose when `explorer` closes, before it goes away.
    virtual std::unique_ptr<IAddinEventLink> ConnectExplorerClose(IAddinExplorer &explorer,
                                                                  std::function<void()> onClose) = 0;

    // Builds the bar into every explorer window; a click on button i calls onClick(i). The bar
    // stays the host's until RemoveCommandBar.
    virtual IAddinCommandBar &CreateCommandBar(const TadxOlExplorerCommandBar &bar,
                                               std::function<void(int index)> onClick) = 0;
    // Takes the bar and its temporary buttons out of the host's windows.
    virtual void RemoveCommandBar(IAddinCommandBar &bar) = 0;

    // Shows an error message to the user.
    virtual void ShowError(const std::string &text) = 0;
};

// Base of every object the library makes for its host; the host owns what it creates.
class IAddinObject {
public:
    virtual ~IAddinObject() = default;
};

// The host's view of an add-in: it connects the add-in after loading it, disconnects it before
// unloading, and lets it add pages when the Options dialog opens.
class IAddinExtensibility {
public:
    virtual ~IAddinExtensibility() = default;
    virtual void OnConnection(IAddinHost &host) = 0;
    virtual void OnDisconnection() = 0;
    virtual void OnOptionsPagesAdd(IAddinOptionsPages &pages) = 0;
};

// A page of the host's Options dialog.
class IAddinPropertyPage {
public:
    virtual ~IAddinPropertyPage() = default;
    // The page's help file and topic; empty and 0 when it has none.
    virtual void GetPageInfo(std::string &helpFile, int &helpContext) const = 0;
    // Whether the page holds changes the dialog should apply.
    virtual bool Dirty() const = 0;
    virtual void Apply() = 0;
};

// Makes the objects of one class.
class IAddinClassFactory {
public:
    virtual ~IAddinClassFactory() = default;
    virtual std::unique_ptr<IAddinObject> CreateInstance() = 0;
};
