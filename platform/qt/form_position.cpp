#include "platform/qt/form_position.h"

#include "platform/settings.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

constexpr int kNotStored = -200;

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
    const QScreen *screen = QGuiApplication::screenAt(form.geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = form.size().boundedTo(area.size()).expandedTo(form.minimumSize());
    form.resize(size);
    const int x = std::max(area.left(), std::min(form.x(), area.right() + 1 - size.width()));
    const int y = std::max(area.top(), std::min(form.y(), area.bottom() + 1 - size.height()));
    form.move(x, y);
}

void LoadFormPosition(QWidget &form, const std::string &section, const std::string &key, SettingsStore &store)
{
    const SettingsKey placement = store.OpenKey(key).OpenKey(section);
    const int top = placement.ReadInteger("Top", kNotStored);
    const int left = placement.ReadInteger("Left", kNotStored);
    int width = form.width();
    int height = form.height();
    if (IsSizeable(form)) {
        width = placement.ReadInteger("Width", kNotStored);
        height = placement.ReadInteger("Height", kNotStored);
    }
    const bool maximized = placement.ReadBool("Maximized", false);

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
        placement.WriteInteger("Top", form.y());
        placement.WriteInteger("Left", form.x());
        placement.WriteInteger("Width", form.width());
        placement.WriteInteger("Height", form.height());
    } else if (placement.ReadInteger("Top", kNotStored) == kNotStored) {
        // Maximised before its normal bounds were ever stored: without bounds the next start
        // would ignore the flag, so keep the normal bounds the window system remembers.
        const QRect normal = form.normalGeometry().isValid() ? form.normalGeometry() : form.geometry();
        placement.WriteInteger("Top", normal.y());
        placement.WriteInteger("Left", normal.x());
        placement.WriteInteger("Width", normal.width());
        placement.WriteInteger("Height", normal.height());
    }
    placement.WriteBool("Maximized", maximized);
}
