#pragma once
// Keys and clicks as a person gives them. A key goes to the focus widget of the active window, the
// way the window system delivers it, once the window the test expects is active, holds the focus
// and has been on top for as long as a person takes to look at a window that just opened; a click
// lands where the widget stands on screen, and only when nothing covers it. Each step fails (as an
// assertion result naming what was on top) where a person would have been stuck: another window
// in front, a modal window blocking the one meant, a popup open, the focus nowhere.
//
// Tests call QTest on a picked widget only where that widget's own handling is the point, and say
// so beside the call.

#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace quillmere::test {

namespace person {

// How long a person looks at a window that has just come up before pressing anything in it. A
// window that comes up over it in that time (a progress window shown late, a question) is seen.
inline constexpr int glanceMs = 500;
// How long a step waits for the window, the focus or the widget it needs, on a loaded machine.
inline constexpr int patienceMs = 15000;

inline std::string describe(const QWidget* widget)
{
    if (!widget)
        return "nothing";
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += QStringLiteral(" \"%1\"").arg(widget->objectName());
    if (!widget->windowTitle().isEmpty())
        text += QStringLiteral(" titled \"%1\"").arg(widget->windowTitle());
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().isEmpty())
        text += QStringLiteral(" \"%1\"").arg(button->text());
    return text.toStdString();
}

// The window a person sees in front, taking their keys: an open popup, else the top modal window,
// else the active window.
inline QWidget* windowInFront()
{
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible())
        return modal;
    return QApplication::activeWindow();
}

// Why `window` is not the one a person is looking at now, or an empty text when it is.
inline std::string notInFront(const QWidget* window, bool needFocus)
{
    if (!window->isVisible())
        return describe(window) + " is not shown";
    // An open popup takes the keys of the window it opened from.
    if (QApplication::activePopupWidget() == window)
        return {};
    if (QWidget* popup = QApplication::activePopupWidget(); popup && popup != window)
        return describe(popup) + " is open in front of " + describe(window);
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible() && modal != window)
        return describe(modal) + " is in front of " + describe(window);
    if (QApplication::activeWindow() != window)
        return describe(QApplication::activeWindow()) + " is the active window, not " + describe(window);
    if (window->windowHandle() != QGuiApplication::focusWindow())
        return describe(window) + " is active but takes no keys";
    if (needFocus && (!QApplication::focusWidget() || QApplication::focusWidget()->window() != window))
        return describe(window) + " holds no focus";
    return {};
}

// The window last seen in front for a whole glance; keys to it need no second look.
inline QPointer<QWidget>& lookedAt()
{
    static QPointer<QWidget> window;
    return window;
}

} // namespace person

// Waits until `widget`'s window is in front and active (holding the focus when `needFocus`), and,
// when it was not the window a person last looked at, stays so for a glance.
inline ::testing::AssertionResult waitForWindowInFront(QWidget* widget, bool needFocus = true,
                                                       int timeoutMs = person::patienceMs)
{
    if (!widget)
        return ::testing::AssertionFailure() << "no window to wait for";
    QPointer<QWidget> window = widget->window();
    QDeadlineTimer deadline(timeoutMs);
    QElapsedTimer steady;
    std::string why;
    for (;;) {
        if (!window)
            return ::testing::AssertionFailure() << "the window closed while waiting for it";
        // When a window closes, a desktop's window manager hands the activation to the window
        // beneath (the one it was opened over); the offscreen platform leaves none active.
        const QWindow* keys = QGuiApplication::focusWindow();
        if ((!QApplication::activeWindow() || !keys || !keys->isVisible()) && !QApplication::activeModalWidget()
            && !QApplication::activePopupWidget() && window->isVisible())
            window->activateWindow();
        why = person::notInFront(window, needFocus);
        if (!why.empty()) {
            person::lookedAt() = nullptr;
            steady.invalidate();
        } else if (person::lookedAt() == window) {
            return ::testing::AssertionSuccess();
        } else if (!steady.isValid()) {
            steady.start();
        } else if (steady.elapsed() >= person::glanceMs) {
            person::lookedAt() = window;
            return ::testing::AssertionSuccess();
        }
        if (deadline.hasExpired())
            return ::testing::AssertionFailure() << why;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Presses `key` as a person does at the keyboard: into the focus widget of the active window,
// once the window of `expected` is in front and holds the focus.
inline ::testing::AssertionResult pressKey(QWidget* expected, int key, Qt::KeyboardModifiers modifiers = {})
{
    if (::testing::AssertionResult ready = waitForWindowInFront(expected); !ready)
        return ready;
    QWindow* window = QGuiApplication::focusWindow();
    if (!window)
        return ::testing::AssertionFailure() << "no window takes the keys";
    QTest::keyClick(window, Qt::Key(key), modifiers);
    return ::testing::AssertionSuccess();
}

// Types `text` as a person does, one character after another, into the focus widget of the active
// window once `expected`'s window is in front.
inline ::testing::AssertionResult typeText(QWidget* expected, const QString& text)
{
    if (::testing::AssertionResult ready = waitForWindowInFront(expected); !ready)
        return ready;
    for (const QChar c : text) {
        QWindow* window = QGuiApplication::focusWindow();
        if (!window)
            return ::testing::AssertionFailure() << "no window takes the keys";
        if (c == QLatin1Char('\n'))
            QTest::keyClick(window, Qt::Key_Return);
        else
            QTest::sendKeyEvent(QTest::Click, window, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
    }
    return ::testing::AssertionSuccess();
}

// Waits until `widget` holds the keyboard focus of the window in front.
inline ::testing::AssertionResult waitForFocus(QWidget* widget, int timeoutMs = person::patienceMs)
{
    QPointer<QWidget> target = widget;
    const auto holds = [&] {
        QWidget* focus = QApplication::focusWidget();
        return target && focus && (focus == target || target->isAncestorOf(focus) || focus->focusProxy() == target);
    };
    if (waitUntil(holds, timeoutMs))
        return ::testing::AssertionSuccess();
    if (!target)
        return ::testing::AssertionFailure() << "the widget went away while waiting for its focus";
    return ::testing::AssertionFailure() << person::describe(QApplication::focusWidget()) << " holds the focus, not "
                                         << person::describe(target);
}

// Presses Tab (Shift+Tab when `backwards`) in `expected`'s window until `reached` holds for the
// focus widget, at most `presses` times.
inline ::testing::AssertionResult tabUntil(QWidget* expected, const std::function<bool(QWidget*)>& reached,
                                           int presses = 40, bool backwards = false)
{
    if (::testing::AssertionResult ready = waitForWindowInFront(expected); !ready)
        return ready;
    std::string path;
    for (int press = 0; press <= presses; ++press) {
        QWidget* focus = QApplication::focusWidget();
        if (focus && reached(focus))
            return ::testing::AssertionSuccess();
        if (press == presses)
            break;
        path += (path.empty() ? "" : ", ") + person::describe(focus);
        if (::testing::AssertionResult pressed = pressKey(expected, backwards ? Qt::Key_Backtab : Qt::Key_Tab); !pressed)
            return pressed;
    }
    return ::testing::AssertionFailure() << "Tab never reached it; the focus went through " << path;
}

// Tabs to `widget` in its window.
inline ::testing::AssertionResult tabTo(QWidget* widget, int presses = 40)
{
    QPointer<QWidget> target = widget;
    return tabUntil(
        widget, [target](QWidget* focus) { return target && (focus == target || focus->focusProxy() == target); }, presses);
}

// Tabs to the button reading `text` in `expected`'s window.
inline ::testing::AssertionResult tabToButton(QWidget* expected, const QString& text, int presses = 40)
{
    return tabUntil(
        expected,
        [text](QWidget* focus) {
            const auto* button = qobject_cast<QAbstractButton*>(focus);
            return button && button->text() == text;
        },
        presses);
}

// Why a click at `local` in `widget` would not land on it, or an empty text when it would.
inline std::string clickBlocked(QWidget* widget, QPoint local, bool mustBeOn = true)
{
    if (!widget->isVisible())
        return person::describe(widget) + " is not shown";
    if (mustBeOn && !widget->isEnabled())
        return person::describe(widget) + " is disabled";
    QWidget* window = widget->window();
    if (QWidget* popup = QApplication::activePopupWidget(); popup && popup != window)
        return person::describe(popup) + " is open over " + person::describe(widget);
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible() && modal != window && !modal->isAncestorOf(window))
        return person::describe(modal) + " blocks " + person::describe(widget);
    const QPoint global = widget->mapToGlobal(local);
    QWidget* there = QApplication::widgetAt(global);
    if (there != widget && !widget->isAncestorOf(there))
        return person::describe(there) + " is where " + person::describe(widget) + " should be";
    return {};
}

namespace person {

// Waits until a click at `local` in `widget` would land on it, and gives the point in its window.
inline ::testing::AssertionResult readyToClick(QPointer<QWidget>& target, QPoint local, QWindow*& handle, QPoint& inWindow,
                                               bool mustBeOn = true)
{
    if (!target)
        return ::testing::AssertionFailure() << "no widget to click";
    if (::testing::AssertionResult ready = waitForWindowInFront(target, false); !ready)
        return ready;
    // A person scrolls a control below the fold into view before clicking it, until the point
    // they click is in sight (for a text field, Qt would bring only its cursor into view), again
    // if the page grew meanwhile.
    const auto scrollIntoView = [&target, local] {
        for (QWidget* above = target->parentWidget(); above; above = above->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(above); area && area->widget() && area->widget()->isAncestorOf(target)) {
                area->ensureWidgetVisible(target, 0, 0);
                if (!area->viewport()->rect().contains(target->mapTo(area->viewport(), local))) {
                    const QPoint at = target->mapTo(area->widget(), local);
                    area->ensureVisible(at.x(), at.y(), 8, 8);
                }
            }
        }
    };
    std::string why;
    // Moving the pointer lets the event loop run, and a layout still pending then (a list that
    // just shrank, a scroll range that just changed) moves what stands under it: the point is
    // looked at again once the pointer is there, as a person's eye follows the page.
    QDeadlineTimer deadline(patienceMs);
    for (;;) {
        const bool clear = waitUntil([&] {
            if (!target)
                return false;
            scrollIntoView();
            why = clickBlocked(target, local, mustBeOn);
            return why.empty();
        }, int(std::max<qint64>(deadline.remainingTime(), 0)));
        if (!target)
            return ::testing::AssertionFailure() << "the widget went away before the click";
        if (!clear)
            return ::testing::AssertionFailure() << why;
        QWidget* window = target->window();
        handle = window->windowHandle();
        if (!handle)
            return ::testing::AssertionFailure() << describe(window) << " has no window on screen";
        inWindow = target->mapTo(window, local);
        QTest::mouseMove(handle, inWindow);
        if (!target)
            return ::testing::AssertionFailure() << "the widget went away before the click";
        if (target->window() == window && target->mapTo(window, local) == inWindow && clickBlocked(target, local, mustBeOn).empty())
            return ::testing::AssertionSuccess();
        if (deadline.hasExpired())
            return ::testing::AssertionFailure() << describe(target) << " kept moving under the pointer";
    }
}

// Waits until `widget` can be pointed at, at `at` (its centre by default), and gives the point in
// its window and on the screen, the pointer moved there.
inline ::testing::AssertionResult pointAt(QWidget* widget, QPoint at, QWindow*& handle, QPoint& inWindow, QPoint& global,
                                          bool mustBeOn = true)
{
    QPointer<QWidget> target = widget;
    const QPoint local = at == QPoint(-1, -1) && widget ? widget->rect().center() : at;
    ::testing::AssertionResult ready = readyToClick(target, local, handle, inWindow, mustBeOn);
    if (ready && target)
        global = target->mapToGlobal(local);
    return ready;
}

} // namespace person

// Clicks `widget` with `button` where it stands on screen (at `at`, its centre by default), once
// its window is in front and nothing covers that point.
inline ::testing::AssertionResult clickOn(QWidget* widget, Qt::MouseButton button = Qt::LeftButton,
                                          Qt::KeyboardModifiers modifiers = {}, QPoint at = QPoint(-1, -1))
{
    QWindow* handle = nullptr;
    QPoint inWindow;
    QPoint global;
    if (::testing::AssertionResult ready = person::pointAt(widget, at, handle, inWindow, global); !ready)
        return ready;
    QTest::mouseClick(handle, button, modifiers, inWindow);
    return ::testing::AssertionSuccess();
}

// Clicks where `widget` stands while it is turned off, as a person clicks a greyed-out control
// that is busy: the click goes to the window at that point and the control takes none of it.
// Fails, as clickOn does, when something covers it, and when it is on after all.
inline ::testing::AssertionResult clickOnTurnedOff(QWidget* widget)
{
    if (widget && widget->isEnabled())
        return ::testing::AssertionFailure() << person::describe(widget) << " is on";
    QWindow* handle = nullptr;
    QPoint inWindow;
    QPoint global;
    if (::testing::AssertionResult ready = person::pointAt(widget, QPoint(-1, -1), handle, inWindow, global, false); !ready)
        return ready;
    QTest::mouseClick(handle, Qt::LeftButton, {}, inWindow);
    return ::testing::AssertionSuccess();
}

// Double-clicks `widget` where it stands, as clickOn.
inline ::testing::AssertionResult doubleClickOn(QWidget* widget, QPoint at = QPoint(-1, -1))
{
    QWindow* handle = nullptr;
    QPoint inWindow;
    QPoint global;
    if (::testing::AssertionResult ready = person::pointAt(widget, at, handle, inWindow, global); !ready)
        return ready;
    QTest::mouseDClick(handle, Qt::LeftButton, {}, inWindow);
    return ::testing::AssertionSuccess();
}

// Presses the left button at `from` in `widget` where it stands, moves the pointer to `to` in a
// few steps as a hand does, and lets go there (to select text by dragging across it).
inline ::testing::AssertionResult dragAcross(QWidget* widget, QPoint from, QPoint to)
{
    QWindow* handle = nullptr;
    QPoint inWindow;
    QPoint global;
    if (::testing::AssertionResult ready = person::pointAt(widget, from, handle, inWindow, global); !ready)
        return ready;
    QTest::mousePress(handle, Qt::LeftButton, {}, inWindow);
    const QPoint end = inWindow + (to - from);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(handle, inWindow + (end - inWindow) * step / 4);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, end);
    return ::testing::AssertionSuccess();
}

// Turns the mouse wheel by `notches` (positive: away from the person, scrolling up) over `widget`
// where it stands on screen (at `at`, its centre by default), once its window is in front and
// nothing covers that point; the wheel goes to the window, which hands it to what is under the
// pointer, focused or not.
inline ::testing::AssertionResult wheelOver(QWidget* widget, int notches, QPoint at = QPoint(-1, -1))
{
    QWindow* handle = nullptr;
    QPoint inWindow;
    QPoint global;
    if (::testing::AssertionResult ready = person::pointAt(widget, at, handle, inWindow, global); !ready)
        return ready;
    const QPoint angle(0, notches * QWheelEvent::DefaultDeltasPerStep);
    QWheelEvent wheel(QPointF(inWindow), QPointF(global), QPoint(), angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // From the window system, as a real wheel is: Qt then offers it to what holds the widget when
    // the widget leaves it (a spin box's text field hands it to the spin box), and gives the focus
    // to a widget that takes it by the wheel. sendEvent would mark it as the program's own again,
    // so it goes to the window through notify.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QCoreApplication::instance()->notify(handle, &wheel);
    return ::testing::AssertionSuccess();
}

// Types `text` into `field` as a person does: a click into it first unless it holds the focus
// already, then the end of its text with the keys, then the characters.
inline ::testing::AssertionResult typeInto(QWidget* field, const QString& text)
{
    if (!field)
        return ::testing::AssertionFailure() << "no field to type into";
    QWidget* focus = QApplication::focusWidget();
    const bool holds = focus && (focus == field || field->isAncestorOf(focus) || field->focusProxy() == focus);
    if (!holds) {
        if (::testing::AssertionResult clicked = clickOn(field); !clicked)
            return clicked;
        const bool oneLine = qobject_cast<QLineEdit*>(field) != nullptr;
        if (::testing::AssertionResult moved = pressKey(field, Qt::Key_End, oneLine ? Qt::NoModifier : Qt::ControlModifier); !moved)
            return moved;
    }
    return typeText(field, text);
}

} // namespace quillmere::test
