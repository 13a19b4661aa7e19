#include "platform/qt/form_position.h"

#include "platform/settings.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace {

constexpr int kNotStored = -200;

// The values of a window's placement key.
constexpr char kTopValue[] = "Top";
constexpr char kLeftValue[] = "Left";
constexpr char kWidthValue[] = "Width";
constexpr char kHeightValue[] = "Height";
constexpr char kMaximizedValue[] = "Maximized";

bool IsSizeable(const QWidget &form)
{
    return form.minimumSize() != form.maximumSize() && !form.windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint);
}

void SetNormalOrMaximized(QWidget &form, bool maximized)
{
    Qt::WindowStates state = form.windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen);
    if (maximized)
        state |= Qt::WindowMaximized;
    form.setWindowState(state);
}

// The title bar and borders the window system put around the window; nothing until the window
// has been shown and framed.
QMargins FrameMargins(const QWidget &form)
{
    const QRect frame = form.frameGeometry();
    const QRect client = form.geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

// Moves the window, and makes it smaller when it must, so that its frame, with its top left
// corner at `at`, lies on the available area. The position of a top-level widget is that of its
// frame; its size is without it.
void FitOnScreen(QWidget &form, QPoint at)
{
    const QScreen *screen = QGuiApplication::screenAt(QRect(at, form.size()).center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QMargins margins = FrameMargins(form);
    const QRect area = screen->availableGeometry();
    const QRect inner = area.marginsRemoved(margins);
    const QSize size = form.size().boundedTo(inner.size()).expandedTo(form.minimumSize());
    if (size != form.size())
        form.resize(size);
    const int frameWidth = size.width() + margins.left() + margins.right();
    const int frameHeight = size.height() + margins.top() + margins.bottom();
    const int x = std::max(area.left(), std::min(at.x(), area.right() + 1 - frameWidth));
    const int y = std::max(area.top(), std::min(at.y(), area.bottom() + 1 - frameHeight));
    if (QPoint(x, y) != at)
        form.move(x, y);
}

// A window in the normal state, whose position is its own to keep.
bool IsNormal(const QWidget &form)
{
    return !(form.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
}

// Until the window system has shown and framed a window, its frame is unknown. Looks after such a
// window until then:
// - As it is shown, the window system is told that the position is the frame's. Qt says so when
//   the window is placed before it exists, but forgets it when the window changes size between
//   its creation and its showing (a dialog that fits itself to its pages as it is shown): the
//   window system would then put the inside of the window where its frame belongs, and a window
//   opened and closed would come back lower by its title bar each time.
// - Once the frame is known (often a moment after the show), fits the window on the screen again,
//   so a window restored as large as the screen does not lose its bottom edge (and its status
//   bar) below the screen. A window the program placed is fitted where it was placed: while a
//   window manager frames a window, X may report it in passing elsewhere (at the corner of the
//   screen, partly off it), and fitting that would move the window there for good.
class FrameFitter : public QObject {
public:
    static constexpr const char *kName = "tavloFrameFitter";

    explicit FrameFitter(QWidget &form) : QObject(&form), m_form(form)
    {
        setObjectName(kName);
        form.installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_form)
            WatchForm(event->type());
        else if (watched == m_window && event->type() == QEvent::Show)
            PlaceFrame();
        return false;
    }

private:
    void WatchForm(QEvent::Type type)
    {
        // The native window exists from the widget's show on; its own show comes last, just
        // before the window system maps it.
        if (type == QEvent::Show && !m_window && m_form.testAttribute(Qt::WA_Moved)) {
            m_window = m_form.windowHandle();
            if (m_window)
                m_window->installEventFilter(this);
        }
        if (!m_form.isVisible() || (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize) ||
            !IsNormal(m_form))
            return;
        const bool framed = !FrameMargins(m_form).isNull();
        FitOnScreen(m_form, m_placed.value_or(m_form.pos()));
        if (framed) {
            // From here on the user places the window.
            m_form.removeEventFilter(this);
            if (m_window)
                m_window->removeEventFilter(this);
            deleteLater();
        }
    }

    void PlaceFrame()
    {
        m_window->removeEventFilter(this);
        if (!IsNormal(m_form))
            return;
        m_placed = m_form.pos();
        m_window->setFramePosition(*m_placed);
    }

    QWidget &m_form;
    QPointer<QWindow> m_window;
    std::optional<QPoint> m_placed;  // where the frame was put as the window was shown
};

void CentreOnScreen(QWidget &form)
{
    const QScreen *screen = form.screen() ? form.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    form.move(area.center() - QPoint(form.width() / 2, form.height() / 2));
    KeepOnScreen(form);
}

} // namespace

void KeepOnScreen(QWidget &form)
{
    FitOnScreen(form, form.pos());
    if (FrameMargins(form).isNull() && !form.findChild<QObject *>(FrameFitter::kName, Qt::FindDirectChildrenOnly))
        new FrameFitter(form);
}

void LoadFormPosition(QWidget &form, const std::string &section, const std::string &key, SettingsStore &store)
{
    const SettingsKey placement = store.OpenKey(key).OpenKey(section);
    const int top = placement.ReadInteger(kTopValue, kNotStored);
    const int left = placement.ReadInteger(kLeftValue, kNotStored);
    int width = form.width();
    int height = form.height();
    if (IsSizeable(form)) {
        width = placement.ReadInteger(kWidthValue, kNotStored);
        height = placement.ReadInteger(kHeightValue, kNotStored);
    }
    const bool maximized = placement.ReadBool(kMaximizedValue, false);

    if (top == kNotStored) {
        SetNormalOrMaximized(form, false);
        CentreOnScreen(form);
        return;
    }
    form.move(left, top);
    // A size that was never stored (only a position was) keeps the designed size.
    if (width != kNotStored && height != kNotStored)
        form.resize(width, height);
    // The screen it was on may be gone or smaller now.
    KeepOnScreen(form);
    SetNormalOrMaximized(form, maximized);
}

void SaveFormPosition(const QWidget &form, const std::string &section, const std::string &key, SettingsStore &store)
{
    SettingsKey placement = store.OpenKey(key).OpenKey(section);
    const Qt::WindowStates state = form.windowState();
    const bool minimized = state.testFlag(Qt::WindowMinimized);
    const bool maximized = state.testFlag(Qt::WindowMaximized) && !minimized;
    if (!minimized && !maximized && !state.testFlag(Qt::WindowFullScreen)) {
        placement.WriteInteger(kTopValue, form.y());
        placement.WriteInteger(kLeftValue, form.x());
        placement.WriteInteger(kWidthValue, form.width());
        placement.WriteInteger(kHeightValue, form.height());
    } else if (placement.ReadInteger(kTopValue, kNotStored) == kNotStored) {
        // Maximised before its normal bounds were ever stored: without bounds the next start
        // would ignore the flag, so keep the normal bounds the window system remembers.
        const QRect normal = form.normalGeometry().isValid() ? form.normalGeometry() : form.geometry();
        placement.WriteInteger(kTopValue, normal.y());
        placement.WriteInteger(kLeftValue, normal.x());
        placement.WriteInteger(kWidthValue, normal.width());
        placement.WriteInteger(kHeightValue, normal.height());
    }
    placement.WriteBool(kMaximizedValue, maximized);
}
