#pragma once
// The main window shown over a real workspace in a private temporary folder, with the services
// faked and the user's own preferences untouched (each test starts with none).

#include "app/AppServices.h"
#include "app/ui/WorkspaceWindow.h"
#include "support/TestSupport.h"
#include "support/fakes/FakeServices.h"
#include "workspace/Workspace.h"

#include <QSet>
#include <QSettings>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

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

class ShownWindowTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<AppServices> services = fakeServices();
    std::unique_ptr<WorkspaceWindow> window;

    // What a fixture sets on the window before it first shows (its size, say).
    virtual void prepare(WorkspaceWindow&) {}

    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.file(QStringLiteral("preferences")));
        ws = std::make_unique<Workspace>(folder.file(QStringLiteral("ws")));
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
};

} // namespace quillmere::test
