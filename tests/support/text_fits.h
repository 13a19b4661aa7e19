#pragma once
// Finds texts a window cuts off: labels and buttons narrower or lower than their text needs,
// and any of them reaching past the window's edge. The window must be shown (offscreen is
// enough) and laid out; only what is visible now is looked at.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QStringList>

#include "tests/support/qt_printers.h"
#include <QWidget>

// Each visible label or button under Root whose text does not fit, as "name: why".
inline QStringList ClippedTexts(QWidget *root)
{
    QStringList found;
    auto name = [](const QWidget *w) {
        return (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    };
    auto check = [&](QWidget *w, const QString &text, QSize needed) {
        if (text.trimmed().isEmpty())
            return;
        if (needed.width() > w->width() || needed.height() > w->height())
            found << QStringLiteral("%1: needs %2x%3, has %4x%5 (\"%6\")")
                         .arg(name(w))
                         .arg(needed.width())
                         .arg(needed.height())
                         .arg(w->width())
                         .arg(w->height())
                         .arg(text.left(40));
        // What lies in a scroll area is meant to be scrolled to.
        bool scrolled = false;
        for (QWidget *p = w->parentWidget(); p && p != root && !scrolled; p = p->parentWidget())
            scrolled = qobject_cast<QAbstractScrollArea *>(p) != nullptr;
        const QRect inRoot(w->mapTo(root, QPoint(0, 0)), w->size());
        if (!scrolled && !root->rect().contains(inRoot))
            found << QStringLiteral("%1: outside the window (\"%2\")").arg(name(w), text.left(40));
    };
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->isVisible())
            continue;
        QSize needed = label->minimumSizeHint();
        if (label->wordWrap())
            needed = QSize(0, label->heightForWidth(label->width()));
        else
            needed = label->sizeHint();
        check(label, label->text(), needed);
    }
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && !button->text().isEmpty())
            check(button, button->text(), QSize(button->sizeHint().width(), button->minimumSizeHint().height()));
    }
    return found;
}

// Makes the application's font Factor times its size for one scope: how a user with a larger
// desktop font sees the windows.
class ScaledAppFont {
public:
    explicit ScaledAppFont(double factor) : m_saved(QApplication::font())
    {
        QFont larger = m_saved;
        larger.setPointSizeF(m_saved.pointSizeF() * factor);
        QApplication::setFont(larger);
    }
    ~ScaledAppFont() { QApplication::setFont(m_saved); }
    ScaledAppFont(const ScaledAppFont &) = delete;
    ScaledAppFont &operator=(const ScaledAppFont &) = delete;

private:
    QFont m_saved;
};
