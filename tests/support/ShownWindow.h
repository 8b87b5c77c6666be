#pragma once
// The main window shown over a real workspace in a private temporary folder, with the services
// faked and the user's own preferences untouched (each test starts with none).

#include "app/AppServices.h"
#include "app/ui/WorkspaceWindow.h"
#include "support/MenuClicks.h"
#include "support/PersonInput.h"
#include "support/TestSupport.h"
#include "support/fakes/FakeServices.h"
#include "workspace/Workspace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusFrame>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quillmere::test {

// The controls under `root` that Tab should reach: shown, enabled, taking Tab, of some size and in
// root's window, each as the widget that takes its focus.
inline QSet<QWidget*> tabStops(const QWidget& root)
{
    QSet<QWidget*> stops;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisible() || !widget->isEnabled() || !(widget->focusPolicy() & Qt::TabFocus)
            || widget->window() != root.window() || widget->size().isEmpty())
            continue;
        QWidget* target = widget;
        while (target->focusProxy())
            target = target->focusProxy();
        stops.insert(target);
    }
    return stops;
}

// Presses Tab from wherever the focus is until every control of `expected` has had it (at most 200
// presses), checking each time one of them takes the focus that the window's focus ring stands
// around it, and calling `reached` with it; a control Tab never reaches fails the test.
inline void tabThroughWithRing(QWidget& window, const QSet<QWidget*>& expected,
                               const std::function<void(QWidget*)>& reached = {})
{
    QSet<QWidget*> seen;
    for (int presses = 0; presses < 200 && seen != expected; ++presses) {
        ASSERT_TRUE(pressKey(&window, Qt::Key_Tab));
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        if (!expected.contains(now))
            continue;
        seen.insert(now);
        QApplication::processEvents();
        auto* ring = window.findChild<QFocusFrame*>(QStringLiteral("studioFocusRing"));
        ASSERT_NE(ring, nullptr);
        EXPECT_TRUE(ring->isVisible() && ring->widget() == now) << "no ring on " << now->objectName().toStdString();
        if (reached)
            reached(now);
    }
    for (QWidget* missed : expected - seen)
        ADD_FAILURE() << "Tab never reaches " << missed->objectName().toStdString();
}

class ShownWindowTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<AppServices> services = fakeServices();
    std::unique_ptr<WorkspaceWindow> window;
    // The workspace's clock, set before SetUp; none: the computer's.
    std::shared_ptr<const WallClock> wallClock;

    // What a fixture sets on the window before it first shows (its size, say).
    virtual void prepare(WorkspaceWindow&) {}

    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.file(QStringLiteral("preferences")));
        ws = std::make_unique<Workspace>(folder.file(QStringLiteral("ws")), wallClock);
        ASSERT_FALSE(ws->startupError().has_value());
        services->watch(*ws);
        window = std::make_unique<WorkspaceWindow>(*ws, *services);
        prepare(*window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        window.reset();
        ws.reset();
    }

    // The one shown widget of that name in the window, or null.
    template <typename W = QWidget> W* shown(const QString& name) const
    {
        for (W* widget : window->findChildren<W*>(name))
            if (widget->isVisible())
                return widget;
        return nullptr;
    }
    // Clicks the shown, enabled button of that name with the mouse, then lets the event loop run.
    void press(const QString& name) const
    {
        auto* button = shown<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        ASSERT_TRUE(clickOn(button)) << name.toStdString();
        settleEvents();
    }
};

} // namespace quillmere::test
