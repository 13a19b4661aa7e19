/*
 * Describes the two-button toolbar for the host to build, then drives the built bar. TAddInModule
 * restores the bar's stored place when the add-in initialises, follows explorer windows, and saves
 * the place again whenever one of them closes. Button clicks reach the program through an
 * automation client that is bound on first use and dropped at finalisation. The place lives in
 * kAddInKey as four values named after the bar, so unregistration removes them along with the key.
 * The new-explorer and close subscriptions capture this, and finalisation or destruction drops
 * them.
 */
#include "addin/addin_module.h"

#include <QColor>
#include <QPainter>

#include <algorithm>

#include "platform/qt/automation_client.h"
#include "platform/settings.h"

const char *const kAddInName = "tavloInOutlook";
const char *const kAddInProgId = "tavloOutlookAddIn.tavloInOutlook";
const char *const kAddInClassId = "{0685FD9A-8E55-4EAC-AC8D-029551AEBC3A}";
const char *const kOptionsPageProgId = "tavloOutlookAddIn.tavloOptions";
const char *const kAddInKey = "\\Software\\Microsoft\\Office\\Outlook\\AddIns\\tavloOutlookAddIn.tavloInOutlook";

namespace {

const char *const kCommandBarName = "tavlo";
// The toolbar's place, stored in kAddInKey as the bar's name followed by these.
const char *const kBarPositionValue = "_Position";
const char *const kBarLeftValue = "_Left";
const char *const kBarTopValue = "_Top";
const char *const kBarRowIndexValue = "_RowIndex";

// A 16 x 16 glyph: a rounded tile in `color` with a white mark.
QImage MakeGlyph(const QColor &color, const QString &mark)
{
    // Premultiplied ARGB with a transparent fill keeps the corners outside the rounded tile
    // see-through.
    QImage glyph(16, 16, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    // The tile sits half a pixel inside the 16 x 16 image on each side.
    painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, mark);
    return glyph;
}

TadxCommandBarButton Button(std::string caption, std::string description, std::string tooltip,
                            std::string tag, QImage glyph)
{
    TadxCommandBarButton button;
    button.Caption = std::move(caption);
    button.DescriptionText = std::move(description);
    // tooltip is copied here before it is moved into ShortcutText below; swapping the two lines
    // would leave TooltipText holding a moved-from string.
    button.TooltipText = tooltip;
    button.ShortcutText = std::move(tooltip);
    button.OfficeTag = std::move(tag);
    button.Temporary = true;
    button.Glyph = std::move(glyph);
    return button;
}

// The stored integer `name`, when it is there and readable as one.
bool ReadStoredInteger(const SettingsStore &store, const char *name, int &value)
{
    // Value names join the bar's name and the suffix: "tavlo" plus "_Left" gives "tavlo_Left".
    const std::string valueName = std::string(kCommandBarName) + name;
    if (!store.ValueExists(kAddInKey, valueName))
        return false;
    // A value that exists but does not parse as an integer reports false, the same as a missing
    // one.
    return ParseSettingsInteger(store.ReadString(kAddInKey, valueName), value);
}

} // namespace

TadxOlExplorerCommandBar TavloCommandBar()
{
    TadxOlExplorerCommandBar bar;
    bar.CommandBarName = kCommandBarName;
    bar.ItemTypes = adxOlAllItemTypes;
    // The order of Controls gives the click index the host reports. Index 0 is this button and
    // index 1 the next; TtavloInOutlook::ButtonClick maps those indices to the module's handlers.
    bar.Controls.push_back(Button("tavlo", "Display the tavlo window", "Display the tavlo window",
                                  "{1DCA8B85-6E1D-4C53-980C-769289A1419A}",
                                  MakeGlyph(QColor(0x2a, 0x6e, 0xbb), QStringLiteral("t"))));
    bar.Controls.push_back(Button("New Questionnaire", "Create a new questionnaire", "New Questionnaire",
                                  "{E94D67D4-67C7-4305-8A7B-F5B8C21EB603}",
                                  MakeGlyph(QColor(0xd6, 0x00, 0x93), QStringLiteral("+"))));
    return bar;
}

// One explorer window being followed, with its close subscription.
struct TAddInModule::ExplorerWrapper {
    IAddinExplorer *Explorer = nullptr;
    std::unique_ptr<IAddinEventLink> CloseLink;
};

TAddInModule::TAddInModule(IAddinHost &host, SettingsStore &store, IAddinCommandBar &bar)
    : m_host(host), m_store(store), m_bar(bar)
{
}

TAddInModule::~TAddInModule() = default;

void TAddInModule::adxCOMAddInModuleAddInInitialize()
{
    RestoreCommandBarPosition(m_bar);
    // Any wrappers left from an earlier connection are dropped before the windows are followed
    // anew.
    m_explorerWrappers.clear();
    // Windows are followed only when the host has an active explorer at this point. Without one,
    // neither the new-explorer subscription nor any close subscription is made.
    if (IAddinExplorer *active = m_host.ActiveExplorer()) {
        m_explorersWrapper = m_host.ConnectNewExplorer([this](IAddinExplorer &explorer) { OnNewExplorer(explorer); });
        OnNewExplorer(*active);
    }
    m_program.reset();
}

void TAddInModule::adxCOMAddInModuleAddInFinalize()
{
    m_program.reset();
    m_explorersWrapper.reset();
    m_explorerWrappers.clear();
}

void TAddInModule::adxTAVLoControls1Click()
{
    GetProgram().Show();
}

void TAddInModule::adxTAVLoControls0Click()
{
    GetProgram().NewSurvey();
}

void TAddInModule::AddOptionsPage(IAddinOptionsPages &pages)
{
    pages.Add(kOptionsPageProgId, "tavlo");
}

void TAddInModule::OnNewExplorer(IAddinExplorer &explorer)
{
    auto wrapper = std::make_unique<ExplorerWrapper>();
    ExplorerWrapper *raw = wrapper.get();
    raw->Explorer = &explorer;
    // The close handler captures the wrapper's address rather than an index, so it finds its own
    // entry after other windows have been removed. Holding the wrapper in a unique_ptr keeps that
    // address stable when the vector grows.
    raw->CloseLink = m_host.ConnectExplorerClose(explorer, [this, raw] { OnExplorerClose(raw); });
    m_explorerWrappers.push_back(std::move(wrapper));
}

void TAddInModule::OnExplorerClose(ExplorerWrapper *wrapper)
{
    const auto found = std::find_if(m_explorerWrappers.begin(), m_explorerWrappers.end(),
                                    [wrapper](const auto &item) { return item.get() == wrapper; });
    if (found != m_explorerWrappers.end())
        m_explorerWrappers.erase(found);
    // The bar's place is saved on every window close, so the next start restores the layout as it
    // was when the last window closed.
    SaveCommandBarPosition(m_bar);
}

void TAddInModule::RestoreCommandBarPosition(IAddinCommandBar &bar)
{
    int value = 0;
    // A value written by hand or by another program may be anything: an unusable one is
    // treated like a missing one, so the bar still comes up where the host puts it.
    if (ReadStoredInteger(m_store, kBarPositionValue, value) && value >= adxMsoBarLeft && value <= adxMsoBarMenuBar)
        bar.SetPosition(value);
    if (ReadStoredInteger(m_store, kBarLeftValue, value))
        bar.SetLeft(value);
    if (ReadStoredInteger(m_store, kBarTopValue, value))
        bar.SetTop(value);
    if (ReadStoredInteger(m_store, kBarRowIndexValue, value))
        bar.SetRowIndex(value);
}

void TAddInModule::SaveCommandBarPosition(IAddinCommandBar &bar)
{
    const std::string name = kCommandBarName;
    m_store.WriteInteger(kAddInKey, name + kBarPositionValue, bar.Position());
    m_store.WriteInteger(kAddInKey, name + kBarLeftValue, bar.Left());
    m_store.WriteInteger(kAddInKey, name + kBarTopValue, bar.Top());
    m_store.WriteInteger(kAddInKey, name + kBarRowIndexValue, bar.RowIndex());
    // Flushing here writes the place out on every save rather than leaving it pending in the
    // store.
    m_store.Flush();
}

AutomationClient &TAddInModule::GetProgram()
{
    // m_program is set only after Bind returns, so a Bind that throws leaves the module unbound
    // and the next click tries again.
    if (!m_program) {
        auto program = std::make_unique<AutomationClient>();
        program->Bind();
        m_program = std::move(program);
    }
    return *m_program;
}
