/*
 * Lets a test write records through the workspace, press controls in the window as a user would,
 * and read back what is shown or stored. The helpers share two objects: `ws`, where records are
 * saved and project order is read, and `window`, where widgets, the current route and the page
 * states are looked up. Helpers that click or send drags run the event loop afterwards, and the
 * row lookups also run it beforehand, so that queued updates land before anything is measured or
 * checked. Failed lookups are mostly reported as test failures at the point of lookup, with the
 * object name or ID.
 */
#pragma once
// The main window offscreen over a real workspace, for the window tests: a workspace with a
// project, the services faked, and the clicks and waits the tests share.
#include "agents/PlanIntelligence.h"
#include "app/ui/ProjectListView.h"
#include "editors/ui/PostInlineEditor.h"
#include "library/LibraryRoutes.h"
#include "library/ui/PostPreview.h"
#include "providers/AgentStatus.h"
#include "records/SchedulingStatus.h"
#include "views/ProjectMark.h"
#include "app/ui/WorkspaceWindow.h"
#include "model/XThreadText.h"
#include "design/controls/ActionRow.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/controls/StudioPageLayout.h"
#include "design/controls/StudioRow.h"
#include "design/controls/StudioRowActions.h"
#include "design/controls/StudioScrollView.h"
#include "design/controls/StudioSegmentedControl.h"
#include "design/theme/StudioFocusRing.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioTextStyles.h"
#include "support/ErrorText.h"
#include "support/MenuClicks.h"
#include "support/ShownWindow.h"
#include "support/TestSupport.h"
#include "platform/process/ProcessRunner.h"
#include "support/WorkspaceFiles.h"
#include "support/fakes/FakeServices.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"
#include "audience/WorkspaceAudience.h"
#include "audience/ui/RepliesPage.h"
#include "editors/ui/RecordRoute.h"
#include "editors/ui/StudioState.h"
#include "ideas/IdeaActionDrafts.h"
#include "ideas/IdeaRoutes.h"
#include "ideas/IdeaStatus.h"
#include "ideas/ui/IdeaDrafts.h"
#include "library/ui/DocumentState.h"
#include "library/ui/DraftsBrowserPages.h"
#include "library/ui/DraftsBrowserState.h"
#include "library/ui/LibraryPostList.h"
#include "library/ui/PostBrowser.h"
#include "design/controls/StudioSearchField.h"
#include "editors/ui/DraftPublishingActions.h"
#include "editors/ui/RecordEditor.h"
#include "views/ContentRevisionHistoryPage.h"
#include "views/ContentRevisionListModel.h"
#include "newsletters/NewsletterRoutes.h"
#include "publishing/PublicationRoutes.h"
#include "scheduling/ui/SchedulePageState.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QFocusFrame>
#include <QApplication>
#include <QDir>
#include <QScopeGuard>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSettings>
#include <QTest>
#include <QFileInfo>
#include <QUuid>
#include <QDeadlineTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace quillmere {

// Named, not file-local: the window tests of several files share this one fixture.
class WindowTest : public test::ShownWindowTest {
protected:
    // A project record is created with an empty project ID, as it belongs to no other project;
    // other kinds get the workspace's current one. Use the returned record, which is what `save`
    // gave back, not the local one built here.
    WorkspaceRecord add(const QString& kind, QJsonObject fields = {})
    {
        WorkspaceRecord record =
            WorkspaceRecord::newRecord(kind, kind == QLatin1String("project") ? QString() : ws->projectID(), ws->now());
        // Inserted after `newRecord` has run, so a field passed by the test replaces a default
        // under the same key.
        for (auto it = fields.begin(); it != fields.end(); ++it)
            record.fields.insert(it.key(), it.value());
        return ws->save(record);
    }

    // A missing widget records a failure but does not stop the test, because the check is EXPECT;
    // the caller still receives null and must handle it.
    template <typename W = QWidget>
    W* find(const QString& name) const
    {
        W* widget = window->findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    // The ASSERT checks leave only this function. The calling test carries on after a failed click
    // unless it checks for fatal failures itself.
    void click(const QString& name)
    {
        // The same control may sit in the sidebar, the bar and the toolbar; press the one shown.
        QAbstractButton* button = nullptr;
        // There is no break, so when several buttons of this name are visible, the last one found
        // is pressed.
        for (QAbstractButton* candidate : window->findChildren<QAbstractButton*>(name)) {
            if (candidate->isVisible())
                button = candidate;
        }
        // With none visible, any button of that name is taken so the checks below can tell the
        // cases apart: a missing one fails the null check, a hidden one fails the visibility
        // check.
        if (!button)
            button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << name.toStdString();
        ASSERT_TRUE(test::clickOn(button)) << name.toStdString();
        QApplication::processEvents();
    }
    // Opens the draft in the studio and presses its "Post now…"; false when there was none to press.
    bool pressPostNow(const WorkspaceRecord& record)
    {
        window->open(record);
        // Opening may queue work, so events settle before the actions widget is searched for.
        test::settleEvents();
        auto* actions = window->findChild<editors::DraftPublishingActions*>();
        EXPECT_NE(actions, nullptr);
        // EXPECT lets the function continue, and ASSERT cannot be used in one that returns a
        // value, so the null case needs its own exit.
        if (!actions)
            return false;
        QAbstractButton* button = actions->postNowButton();
        EXPECT_TRUE(button->isVisible() && button->isEnabled());
        const ::testing::AssertionResult clicked = test::clickOn(button);
        EXPECT_TRUE(clicked);
        test::settleEvents();
        // The result reflects the click alone; a hidden or disabled button has already been
        // recorded as a failure above.
        return bool(clicked);
    }
    // The label must already exist in the window, since its text is read straight from the lookup.
    QString crumb(const QString& name) const { return window->findChild<QLabel*>(name)->text(); }
    bool visible(const QString& name) const
    {
        auto* widget = window->findChild<QWidget*>(name);
        // Asks whether the widget would show if the window did, so it depends on hidden parents
        // inside the window and not on the window itself. A missing widget gives false without a
        // failure, which lets tests check for absence.
        return widget && widget->isVisibleTo(window.get());
    }
    ProjectListView* projectList() const { return find<ProjectListView>(QStringLiteral("projectList")); }
    // The page states the window holds for its features.
    editors::StudioState& studio() const { return window->state<editors::StudioState>(); }
    // These accessors are const for the fixture only: each returns a modifiable reference to the
    // window's state, not a copy.
    library::DraftsBrowserState& drafts() const { return window->state<library::DraftsBrowserState>(); }
    library::DocumentState& documents() const { return window->state<library::DocumentState>(); }
    scheduling::SchedulePageState& schedule() const { return window->state<scheduling::SchedulePageState>(); }
    // The editor route shown, of the type expected.
    template <typename Payload> const Payload& routed() const
    {
        // Static so that the reference returned after a failed lookup stays valid; `Payload` must
        // therefore be default constructible.
        static const Payload none{};
        const Payload* payload = window->route() ? window->route()->template as<Payload>() : nullptr;
        EXPECT_NE(payload, nullptr) << "another route, or none";
        return payload ? *payload : none;
    }
    // A project's row in the list's viewport, once the list caught up with the workspace.
    QRect projectRow(const QString& id) const
    {
        QApplication::processEvents();
        return projectList()->rowRect(id);
    }
    // The rectangle is in viewport coordinates, so the click goes to the viewport. A 200 by 40 row
    // at 0,0 is clicked at 99,19.
    void clickProject(const QString& id)
    {
        const QRect row = projectRow(id);
        // A null QRect has its centre at 0,0, which could fall on another project's row, so an
        // empty rectangle must stop here.
        ASSERT_FALSE(row.isEmpty()) << id.toStdString();
        ASSERT_TRUE(test::clickOn(projectList()->viewport(), Qt::LeftButton, {}, row.center())) << id.toStdString();
        QApplication::processEvents();
    }
    // Sends a drag event of `mime` to the middle of a project's row; whether the list took it.
    template <typename Event>
    bool sendDrag(const QString& targetID, QMimeData& mime)
    {
        // One call delivers one event, so a whole drag is a series of calls, such as
        // QDragEnterEvent, QDragMoveEvent and then QDropEvent. The event only points to `mime`,
        // which stays the caller's.
        Event event(projectRow(targetID).center(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Delivered synchronously without starting a real drag, so the accepted flag already holds
        // the list's answer when this returns.
        QApplication::sendEvent(projectList()->viewport(), &event);
        QApplication::processEvents();
        return event.isAccepted();
    }
    QAccessibleInterface* projectAccessible(const QString& id) const
    {
        // Pending updates run first, so the row number and the accessible children describe the
        // same list. The interface returned belongs to Qt and must not be deleted by the test.
        QApplication::processEvents();
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(projectList());
        return list ? list->child(projectList()->projects()->rowOf(id)) : nullptr;
    }
    // Reads the order from the workspace, not from the list widget, so a test of a reorder sees
    // what was stored and not merely what is drawn.
    QStringList projectOrder() const
    {
        QStringList ids;
        for (const WorkspaceRecord& project : ws->projects())
            ids << project.id();
        return ids;
    }
};

} // namespace quillmere
