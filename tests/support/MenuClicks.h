#pragma once
// Picks an item from a real popup menu as a person does: the button that opens the menu is
// clicked, the pointer travels to the item and clicks it. Unlike QAction::trigger(), the menu's
// own handling of the click runs around the action, so a handler that tears down the menu (or
// the row holding it) while the menu is still busy shows up here.

#include "support/PersonInput.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace quillmere::test {

// The popup menu open now, or null.
inline QMenu* openPopupMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// The label a menu shows for `action`: "&&" reads "&", a lone "&" marks the next letter as the
// shortcut and is not shown.
inline QString shownMenuLabel(const QAction* action)
{
    const QString text = action->text();
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

// The visible item of `menu` whose text, as set or as shown (mnemonics stripped), is `text`.
inline QAction* visibleMenuItem(QMenu* menu, const QString& text)
{
    if (!menu)
        return nullptr;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator() && action->isVisible()
            && (action->text() == text || action->iconText() == text || shownMenuLabel(action) == text))
            return action;
    }
    return nullptr;
}

// Lets queued work run, deferred deletions included, as the event loop would after a click.
inline void settleEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Clicks the item `text` in the popup menu open now. False when no menu is open or it shows no
// such enabled item.
inline bool clickOpenMenuItem(const QString& text)
{
    QMenu* menu = openPopupMenu();
    QAction* action = visibleMenuItem(menu, text);
    if (!action || !action->isEnabled())
        return false;
    const QRect item = menu->actionGeometry(action);
    // The pointer travels onto the item first: a menu ignores a release where it opened.
    for (int step = 4; step >= 0; --step)
        QTest::mouseMove(menu, item.center() - QPoint(step * 3, 0));
    // The popup is on top of everything while it is open; a window it does not own under the
    // item means the click would land elsewhere.
    if (QApplication::widgetAt(menu->mapToGlobal(item.center())) != menu)
        return false;
    QTest::mouseClick(menu, Qt::LeftButton, {}, item.center());
    return true;
}

// Runs `open`, which opens a menu (with popup() or exec()), then `inside` on that menu once it is
// up; the menu closes afterwards unless `inside` picked an entry. False when no menu opened.
inline bool withOpenMenu(const std::function<void()>& open, const std::function<void(QMenu*)>& inside)
{
    bool done = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QMenu* menu = openPopupMenu();
        if (!menu)
            return;
        poll.stop();
        inside(menu);
        if (menu->isVisible())
            menu->close();
        done = true;
    });
    QPointer<QWidget> activeBefore = QApplication::activeWindow();
    poll.start();
    open();
    const bool opened = waitUntil([&] { return done; }, 3000);
    poll.stop();
    settleEvents();
    // A desktop gives the activation back to the window the menu opened from. The offscreen
    // platform activates the menu when its show reaches the event queue, which on a loaded
    // machine can be after the menu has closed, so it is handed back here as a desktop would,
    // and waited for: the next key must find it done.
    const auto keysLost = [] {
        const QWindow* keys = QGuiApplication::focusWindow();
        return !keys || !keys->isVisible() || !QApplication::activeWindow();
    };
    if (activeBefore && activeBefore->isVisible() && !QApplication::activeModalWidget() && !QApplication::activePopupWidget()) {
        waitUntil([&] {
            if (!activeBefore)
                return true;
            if (keysLost())
                activeBefore->activateWindow();
            return !keysLost();
        }, 5000);
    }
    return opened;
}

// Runs `open`, which opens a menu, then clicks the item `text` in it and lets the event loop
// run. Works for a menu shown with popup() and for one run with exec(), which returns only once
// the item is clicked. False when no menu opened or it had no such enabled item.
inline bool pickFromMenu(const std::function<void()>& open, const QString& text)
{
    bool clicked = false;
    withOpenMenu(open, [&clicked, &text](QMenu*) { clicked = clickOpenMenuItem(text); });
    return clicked;
}

// Clicks `opener` (a button with a menu, or a widget whose click opens one) where it stands on
// screen, then the item `text`. Fails the test when the opener cannot be clicked (hidden, covered
// or behind a modal window), as it would fail a person.
inline bool clickMenuItem(QWidget* opener, const QString& text)
{
    return pickFromMenu([opener] { EXPECT_TRUE(clickOn(opener)); }, text);
}

// Right-clicks `widget` at `at` (the context menu request a right click makes), then clicks the
// item `text` in the menu it opens.
inline bool clickContextMenuItem(QWidget* widget, QPoint at, const QString& text)
{
    return pickFromMenu(
        [widget, at] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
            QApplication::sendEvent(widget, &event);
        },
        text);
}

// Presses the button `choice` of an open dialog with the keys a person would use: Tab until it has
// the focus, then Return, each key going where the window in front has its focus. Fails (the
// dialog rejected) when the dialog is not in front or Tab never reaches the button.
inline ::testing::AssertionResult chooseWithKeys(QWidget* dialog, const QString& choice)
{
    QPointer<QWidget> shown = dialog;
    ::testing::AssertionResult reached = tabToButton(dialog, choice, 6);
    if (reached)
        reached = pressKey(dialog, Qt::Key_Return);
    if (!reached && shown && shown->isVisible())
        QMetaObject::invokeMethod(shown, "reject");
    return reached;
}

// Answers the next message box once it is open (a modal one runs its own event loop, so nothing
// may wait for it first): keeps its text and informative text, one line each, in `asked`, then
// presses `choice` with the keys.
inline void answerNextMessageBoxWithKeys(QObject* context, const QString& choice, QString* asked)
{
    auto* watch = new QTimer(context);
    watch->setInterval(10);
    QObject::connect(watch, &QTimer::timeout, context, [watch, choice, asked] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        watch->stop();
        watch->deleteLater();
        *asked = box->text() + QStringLiteral("\n") + box->informativeText();
        if (::testing::AssertionResult chosen = chooseWithKeys(box, choice); !chosen)
            ADD_FAILURE() << "choosing " << choice.toStdString() << ": " << chosen.message();
    });
    watch->start();
}

} // namespace quillmere::test
