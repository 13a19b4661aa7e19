#include "app/startup/accessible_application.h"

#include <QAccessible>
#include <QAccessibleApplication>
#include <QGuiApplication>
#include <QWindow>

namespace {

// The window class Qt's QQuickWidget renders into, off the screen. Matched by name because it
// is private to Qt; were it renamed, the windows would only be listed again, as Qt lists them.
constexpr char kOffscreenWindowClass[] = "QQuickWidgetOffscreenWindow";

// Qt's application interface, whose children are the top-level windows, less the offscreen ones.
class TApplicationWithoutOffscreenWindows : public QAccessibleApplication {
public:
    int childCount() const override { return int(Windows().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const QObjectList windows = Windows();
        return index >= 0 && index < windows.size() ? QAccessible::queryAccessibleInterface(windows.at(index))
                                                     : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(Windows().indexOf(child->object())) : -1;
    }

private:
    // The objects Qt's own interface lists, in its order: each top-level window's accessible
    // root, popups and the desktop left out.
    static QObjectList Windows()
    {
        QObjectList list;
        for (QWindow *w : QGuiApplication::topLevelWindows()) {
            if (w->type() == Qt::Popup || w->type() == Qt::Desktop || w->inherits(kOffscreenWindowClass))
                continue;
            if (QAccessibleInterface *root = w->accessibleRoot(); root && root->object())
                list.append(root->object());
        }
        return list;
    }
};

QAccessibleInterface *ApplicationInterface(const QString &, QObject *object)
{
    // Asked for every object, once per class in its ancestry; only the application is ours.
    if (object && object == QCoreApplication::instance())
        return new TApplicationWithoutOffscreenWindows;
    return nullptr;
}

}  // namespace

void HideOffscreenWindowsFromScreenReaders()
{
    QAccessible::installFactory(ApplicationInterface);
}
