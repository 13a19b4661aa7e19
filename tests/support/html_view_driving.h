#pragma once
// Driving an HtmlView as the user does: a real mouse click on an element of the page, and what the
// page shows. The view runs no script of its pages, so the element is looked up from the engine's
// own world, apart from the page.

#include <string>

#include <QRect>
#include <QVariant>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QtTest/QTest>

#include "platform/webengine/html_view.h"
#include "tests/support/wait_for.h"

namespace html_view_driving {

// Where the element that the script expression `element` names ("document.getElementById('x')")
// is drawn in the view, after scrolling it into sight; empty when there is none.
inline QRect ElementRect(HtmlView &view, const std::string &element)
{
    QRect rect;
    bool answered = false;
    const QString script = "(function(){var e=" + QString::fromStdString(element) +
                           ";if(!e)return [];e.scrollIntoView();var r=e.getBoundingClientRect();"
                           "return [r.left,r.top,r.width,r.height];})()";
    view.WebView()->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant &v) {
        const QVariantList r = v.toList();
        if (r.size() == 4)
            rect = QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
        answered = true;
    });
    if (!WaitFor([&] { return answered; }))
        return QRect();
    return rect;
}

// A click of the user's left mouse button on the element, as the window system delivers it;
// false when the element is not there.
inline bool ClickElement(HtmlView &view, const std::string &element)
{
    const QRect rect = ElementRect(view, element);
    QWidget *target = view.WebView()->focusProxy();
    if (rect.isEmpty() || !target)
        return false;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, rect.center());
    return true;
}

// How often `text` is found in what the page shows, its frames included; -1 when the engine
// did not answer.
inline int Matches(HtmlView &view, const QString &text)
{
    int found = -1;
    view.WebView()->page()->findText(text, {}, [&](const QWebEngineFindTextResult &r) {
        found = r.numberOfMatches();
    });
    if (!WaitFor([&] { return found >= 0; }))
        return -1;
    view.WebView()->page()->findText(QString());
    return found;
}

}  // namespace html_view_driving
