// The main window offscreen over a real workspace: pages, routes, the unsaved-changes guard,
// project reordering, banners, and pictures of each theme.
#include "agents/PlanIntelligence.h"
#include "app/ui/ProjectListView.h"
#include "views/PostInlineEditor.h"
#include "views/ProjectMark.h"
#include "app/ui/WorkspaceWindow.h"
#include "base/NotBuiltYet.h"
#include "model/XThreadText.h"
#include "design/controls/ActionRow.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/controls/StudioPageLayout.h"
#include "design/controls/StudioRow.h"
#include "design/controls/StudioScrollView.h"
#include "design/controls/StudioSegmentedControl.h"
#include "design/theme/StudioFocusRing.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioTextStyles.h"
#include "support/ErrorText.h"
#include "support/MenuClicks.h"
#include "support/TestSupport.h"
#include "platform/process/ProcessRunner.h"
#include "support/WorkspaceFiles.h"
#include "support/fakes/FakeServices.h"
#include "agents/AgentStatus.h"
#include "scheduling/SchedulingStatus.h"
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
#include "library/LibraryRoutes.h"
#include "library/ui/DocumentState.h"
#include "library/ui/DraftsBrowserPages.h"
#include "library/ui/DraftsBrowserState.h"
#include "library/ui/LibraryPostList.h"
#include "library/ui/PostBrowser.h"
#include "design/controls/StudioSearchField.h"
#include "editors/ui/DraftPublishingActions.h"
#include "editors/ui/RecordEditor.h"
#include "library/ui/PostPreview.h"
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
namespace {

class WindowTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<AppServices> services = test::fakeServices();
    std::unique_ptr<WorkspaceWindow> window;

    void SetUp() override
    {
        // The user's own preferences stay untouched; each test starts with none.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.file(QStringLiteral("preferences")));
        ws = std::make_unique<Workspace>(folder.file(QStringLiteral("ws")));
        ASSERT_FALSE(ws->startupError().has_value());
        services->watch(*ws);
        window = std::make_unique<WorkspaceWindow>(*ws, *services);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        window.reset();
        ws.reset();
    }

    WorkspaceRecord add(const QString& kind, QJsonObject fields = {})
    {
        WorkspaceRecord record =
            WorkspaceRecord::newRecord(kind, kind == QLatin1String("project") ? QString() : ws->projectID(), ws->now());
        for (auto it = fields.begin(); it != fields.end(); ++it)
            record.fields.insert(it.key(), it.value());
        return ws->save(record);
    }

    template <typename W = QWidget>
    W* find(const QString& name) const
    {
        W* widget = window->findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    void click(const QString& name)
    {
        // The same control may sit in the sidebar, the bar and the toolbar; press the one shown.
        QAbstractButton* button = nullptr;
        for (QAbstractButton* candidate : window->findChildren<QAbstractButton*>(name)) {
            if (candidate->isVisible())
                button = candidate;
        }
        if (!button)
            button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QApplication::processEvents();
    }
    QString crumb(const QString& name) const { return window->findChild<QLabel*>(name)->text(); }
    bool visible(const QString& name) const
    {
        auto* widget = window->findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(window.get());
    }
    ProjectListView* projectList() const { return find<ProjectListView>(QStringLiteral("projectList")); }
    // The page states the window holds for its features.
    editors::StudioState& studio() const { return window->state<editors::StudioState>(); }
    library::DraftsBrowserState& drafts() const { return window->state<library::DraftsBrowserState>(); }
    library::DocumentState& documents() const { return window->state<library::DocumentState>(); }
    scheduling::SchedulePageState& schedule() const { return window->state<scheduling::SchedulePageState>(); }
    // The editor route shown, of the type expected.
    template <typename Payload> const Payload& routed() const
    {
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
    void clickProject(const QString& id)
    {
        const QRect row = projectRow(id);
        ASSERT_FALSE(row.isEmpty()) << id.toStdString();
        QTest::mouseClick(projectList()->viewport(), Qt::LeftButton, {}, row.center());
        QApplication::processEvents();
    }
    // Sends a drag event of `mime` to the middle of a project's row; whether the list took it.
    template <typename Event>
    bool sendDrag(const QString& targetID, QMimeData& mime)
    {
        Event event(projectRow(targetID).center(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(projectList()->viewport(), &event);
        QApplication::processEvents();
        return event.isAccepted();
    }
    QAccessibleInterface* projectAccessible(const QString& id) const
    {
        QApplication::processEvents();
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(projectList());
        return list ? list->child(projectList()->projects()->rowOf(id)) : nullptr;
    }
    QStringList projectOrder() const
    {
        QStringList ids;
        for (const WorkspaceRecord& project : ws->projects())
            ids << project.id();
        return ids;
    }
};

TEST_F(WindowTest, SidebarSwitchesPagesAndCrumbsFollow)
{
    EXPECT_EQ(window->page(), WorkspacePage::workspace);
    EXPECT_EQ(crumb(QStringLiteral("crumb.workspace")), ws->project()->title());

    click(QStringLiteral("page.Research"));
    EXPECT_EQ(window->page(), WorkspacePage::research);
    EXPECT_EQ(crumb(QStringLiteral("crumb.page")), QStringLiteral("Research"));
    EXPECT_TRUE(visible(QStringLiteral("pageFrame.Research")));

    click(QStringLiteral("page.Published"));
    EXPECT_EQ(window->page(), WorkspacePage::schedule);
    EXPECT_EQ(schedule().section(), scheduling::ScheduleSection::history);
    EXPECT_EQ(window->selectedPage(), WorkspacePage::published);
    EXPECT_EQ(crumb(QStringLiteral("crumb.page")), QStringLiteral("Published"));
    EXPECT_EQ(crumb(QStringLiteral("crumb.workspace")), QStringLiteral("Your studio"));
    EXPECT_TRUE(find<StudioRow>(QStringLiteral("page.Published"))->isSelected());
    EXPECT_FALSE(find<StudioRow>(QStringLiteral("page.Schedule"))->isSelected());

    click(QStringLiteral("page.Schedule"));
    EXPECT_EQ(schedule().section(), scheduling::ScheduleSection::scheduled);
    EXPECT_EQ(window->selectedPage(), WorkspacePage::schedule);

    for (const QString& page : {QStringLiteral("Settings"), QStringLiteral("Connections"), QStringLiteral("Analytics"),
                                QStringLiteral("About Quillmere")}) {
        click(QStringLiteral("page.") + page);
        EXPECT_EQ(crumb(QStringLiteral("crumb.workspace")), QStringLiteral("Your studio")) << page.toStdString();
        EXPECT_TRUE(visible(QStringLiteral("pageFrame.") + page));
    }

    // "Writing studio" without a draft starts a new idea in its editor route instead.
    click(QStringLiteral("page.Writing studio"));
    ASSERT_TRUE(window->route().has_value());
    EXPECT_TRUE(window->route()->is<editors::RecordRoute>());
    EXPECT_EQ(routed<editors::RecordRoute>().record.kind, QStringLiteral("idea"));
    // The record editor drafts it.
    EXPECT_TRUE(visible(QStringLiteral("recordEditor")));
    EXPECT_EQ(find(QStringLiteral("recordEditor"))->findChild<QLabel*>(QStringLiteral("pageTitle"))->text(),
              QStringLiteral("Draft a new idea"));
}

TEST_F(WindowTest, APageIsBuiltWhenFirstShownAndKeptFromThenOn)
{
    // A start builds only the page on screen.
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("pageFrame.Research")), nullptr);
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("pageFrame.Settings")), nullptr);
    click(QStringLiteral("page.Research"));
    QWidget* research = find(QStringLiteral("pageFrame.Research"));
    EXPECT_TRUE(visible(QStringLiteral("pageFrame.Research")));
    click(QStringLiteral("page.Schedule"));
    EXPECT_FALSE(visible(QStringLiteral("pageFrame.Research")));
    click(QStringLiteral("page.Research"));
    EXPECT_EQ(window->findChildren<QWidget*>(QStringLiteral("pageFrame.Research")), QList<QWidget*>{research});
    EXPECT_TRUE(visible(QStringLiteral("pageFrame.Research")));
}

TEST_F(WindowTest, AFreshWorkspaceShowsTheSampleIdeasOnThePostIdeasPage)
{
    // The window opens a workspace seeded on first use: the post ideas page lists the sample
    // project's open ideas, one card each with its working title, and no placeholder.
    const QList<WorkspaceRecord> ideas = ws->items(QStringLiteral("idea"));
    ASSERT_EQ(ideas.size(), 3);
    click(QStringLiteral("page.Post ideas"));
    QApplication::processEvents();
    EXPECT_EQ(window->page(), WorkspacePage::ideas);
    ASSERT_TRUE(visible(QStringLiteral("pageFrame.Post ideas")));
    EXPECT_FALSE(visible(QStringLiteral("ideas.placeholder")));
    for (const WorkspaceRecord& idea : ideas) {
        const QString name = QStringLiteral("idea.card.") + idea.id();
        ASSERT_TRUE(visible(name)) << idea.title().toStdString();
        auto* title = find(name)->findChild<QLabel*>(QStringLiteral("idea.excerpt.title"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), idea.title());
    }
    auto* badge = find<StudioRow>(QStringLiteral("page.Post ideas"))->findChild<QLabel*>(QStringLiteral("badge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), QStringLiteral("3"));
    EXPECT_TRUE(window->grab().save(test::outputFolder(QStringLiteral("ideas")) + QStringLiteral("/fresh-workspace.png")));
}

TEST_F(WindowTest, SearchDraftsRaisesItsRequestEachPress)
{
    click(QStringLiteral("quick.search"));
    click(QStringLiteral("quick.search"));
    EXPECT_EQ(window->page(), WorkspacePage::library);
    EXPECT_EQ(drafts().searchRequest(), 2);
    EXPECT_EQ(crumb(QStringLiteral("crumb.workspace")), ws->project()->title());
}

TEST_F(WindowTest, OnlyTheLibraryTakesTheSearchFocusOfAToolbarSearch)
{
    const auto searchField = [&](const QString& page) -> QLineEdit* {
        auto* browser = find(QStringLiteral("pageFrame.") + page)->findChild<library::PostBrowser*>();
        return browser ? browser->postList()->searchField()->field() : nullptr;
    };
    click(QStringLiteral("quick.search"));
    ASSERT_EQ(window->page(), WorkspacePage::library);
    ASSERT_NE(searchField(QStringLiteral("Library")), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return searchField(QStringLiteral("Library"))->hasFocus(); }));

    // Back on the Workspace page, its own search field stays out of the way of what is typed next.
    click(QStringLiteral("page.Workspace"));
    QLineEdit* home = searchField(QStringLiteral("Workspace"));
    ASSERT_NE(home, nullptr);
    QTest::qWait(50);
    EXPECT_FALSE(home->hasFocus());
    QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), QStringLiteral("abc"));
    EXPECT_TRUE(home->text().isEmpty()) << home->text().toStdString();

    // Another search from the toolbar puts the focus in the library's field again.
    click(QStringLiteral("quick.search"));
    EXPECT_TRUE(test::waitUntil([&] { return searchField(QStringLiteral("Library"))->hasFocus(); }));
}

TEST_F(WindowTest, RoutesOpenOverTheContentAndClose)
{
    click(QStringLiteral("quickX.open"));
    ASSERT_TRUE(window->route().has_value());
    EXPECT_TRUE(window->route()->is<publishing::QuickXRoute>());
    EXPECT_TRUE(window->showsEditorPage());
    EXPECT_FALSE(visible(QStringLiteral("sidebar")));
    EXPECT_FALSE(visible(QStringLiteral("workspaceBar")));
    EXPECT_FALSE(visible(QStringLiteral("quick.settings")));
    EXPECT_FALSE(visible(QStringLiteral("sidebarToggle")));
    EXPECT_TRUE(visible(QStringLiteral("productName")));
    click(QStringLiteral("route.close"));
    EXPECT_FALSE(window->route().has_value());
    EXPECT_TRUE(visible(QStringLiteral("sidebar")));
    EXPECT_TRUE(visible(QStringLiteral("pageFrame.Workspace")));

    // The newsletter send page covers only the content; sidebar and bar stay, disabled.
    window->showRoute(newsletters::NewsletterSendRoute{});
    EXPECT_FALSE(window->showsEditorPage());
    EXPECT_TRUE(visible(QStringLiteral("sidebar")));
    EXPECT_FALSE(find(QStringLiteral("sidebar"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("workspaceBar"))->isEnabled());
    window->closeRoute();

    // "Reply to a post" opens a new, unsaved reply draft in the studio.
    const qsizetype stored = ws->records().size();
    click(QStringLiteral("reply.new"));
    ASSERT_TRUE(studio().draft().has_value());
    EXPECT_EQ(studio().draft()->fields.value(QLatin1String("format")).toString(), QStringLiteral("reply"));
    EXPECT_EQ(window->page(), WorkspacePage::studio);
    EXPECT_EQ(ws->records().size(), stored);
}

TEST_F(WindowTest, TheAssistantPanelCoversThePageUntilBackOrAnyMove)
{
    click(QStringLiteral("assistant.open"));
    EXPECT_TRUE(window->showsOnDeviceAssistant());
    ASSERT_TRUE(visible(QStringLiteral("assistant")));
    // Its one control sits under its title, not at the foot of the page.
    QWidget* back = find(QStringLiteral("assistant.back"));
    QWidget* title = find(QStringLiteral("assistant"))->findChild<QWidget*>(QStringLiteral("pageTitle"));
    EXPECT_LT(back->mapTo(window.get(), QPoint()).y(), title->mapTo(window.get(), QPoint()).y() + 2 * title->height());
    click(QStringLiteral("assistant.back"));
    EXPECT_FALSE(window->showsOnDeviceAssistant());
    EXPECT_TRUE(visible(QStringLiteral("pageFrame.Workspace")));

    // Pressing the page already selected closes the panel and stays on that page.
    click(QStringLiteral("assistant.open"));
    click(QStringLiteral("page.Workspace"));
    EXPECT_FALSE(window->showsOnDeviceAssistant());
    EXPECT_EQ(window->page(), WorkspacePage::workspace);
}

TEST_F(WindowTest, KeyboardShortcutsReachTheirControls)
{
    // Shift-Command-F searches the library; a button's own shortcut presses it a moment later.
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(test::waitUntil([&] { return drafts().searchRequest() == 1; }));
    EXPECT_EQ(window->page(), WorkspacePage::library);
    // Command-comma opens Settings.
    QTest::keyClick(window.get(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(window->page(), WorkspacePage::settings);

    // Command-N goes through the unsaved-changes guard.
    window->markDirty(true);
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_NE(window->guardDialog(), nullptr);
    EXPECT_FALSE(window->route().has_value());
    QTest::mouseClick(window->guardDialog()->findChild<QPushButton*>(QStringLiteral("unsavedChanges.discard")),
                      Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return window->route().has_value(); }));
    EXPECT_EQ(routed<editors::RecordRoute>().record.kind, QStringLiteral("idea"));
}

TEST_F(WindowTest, EveryNewIdeaButtonIsLabelledForAccessibility)
{
    // The sidebar's, the workspace bar's and the toolbar's.
    const QList<QPushButton*> buttons = window->findChildren<QPushButton*>(QStringLiteral("idea.new"));
    EXPECT_EQ(buttons.size(), 3);
    for (QPushButton* button : buttons) {
        EXPECT_EQ(button->text(), QStringLiteral("New idea"));
        EXPECT_EQ(button->accessibleName(), QStringLiteral("Draft a new idea"));
    }
}

TEST_F(WindowTest, WithoutAProjectEveryCreationOpensANewProject)
{
    ws->selectProject(QStringLiteral("no-such-project"));
    for (const QString& button : {QStringLiteral("idea.new"), QStringLiteral("quickX.open"), QStringLiteral("reply.new")}) {
        click(button);
        ASSERT_TRUE(window->route().has_value()) << button.toStdString();
        EXPECT_TRUE(window->route()->is<editors::RecordRoute>());
        EXPECT_EQ(routed<editors::RecordRoute>().record.kind, QStringLiteral("project"));
        window->closeRoute();
    }
    EXPECT_EQ(crumb(QStringLiteral("crumb.workspace")), QStringLiteral("Your workspace"));
    EXPECT_FALSE(find(QStringLiteral("quick.search"))->isEnabled());
}

TEST_F(WindowTest, UnsavedChangesAreAskedAboutBeforeLeaving)
{
    window->markDirty(true);
    click(QStringLiteral("page.Research"));
    ASSERT_NE(window->guardDialog(), nullptr);
    EXPECT_TRUE(window->hasPendingNavigation());
    EXPECT_EQ(window->page(), WorkspacePage::workspace);
    EXPECT_EQ(window->guardDialog()->text(), QStringLiteral("Keep your latest changes?"));
    EXPECT_EQ(window->guardDialog()->informativeText(), QStringLiteral("This draft has unsaved changes."));

    QTest::mouseClick(window->guardDialog()->findChild<QPushButton*>(QStringLiteral("unsavedChanges.keep")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return window->guardDialog() == nullptr; }));
    EXPECT_FALSE(window->hasPendingNavigation());
    EXPECT_EQ(window->page(), WorkspacePage::workspace);
    EXPECT_TRUE(window->dirty());

    click(QStringLiteral("page.Research"));
    ASSERT_NE(window->guardDialog(), nullptr);
    QTest::mouseClick(window->guardDialog()->findChild<QPushButton*>(QStringLiteral("unsavedChanges.discard")),
                      Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return window->guardDialog() == nullptr; }));
    EXPECT_EQ(window->page(), WorkspacePage::research);
    EXPECT_FALSE(window->dirty());
    EXPECT_FALSE(window->hasPendingNavigation());
}

TEST_F(WindowTest, TheDocumentEditorSavesFirstAndMayKeepTheWriter)
{
    const WorkspaceRecord newsletter = add(QStringLiteral("newsletter"), {{QStringLiteral("title"), QStringLiteral("Issue 1")}});
    click(QStringLiteral("page.Library"));
    window->open(newsletter);
    EXPECT_EQ(window->page(), WorkspacePage::library) << "a document opened from the library keeps the library";
    ASSERT_TRUE(documents().document().has_value());
    EXPECT_EQ(crumb(QStringLiteral("crumb.document")), QStringLiteral("Newsletter"));

    int saves = 0;
    bool allow = false;
    documents().setSaveBeforeLeaving([&] {
        ++saves;
        return allow;
    });
    window->markDirty(true);
    click(QStringLiteral("page.Research"));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(window->guardDialog(), nullptr) << "the save hook decides; no question";
    EXPECT_EQ(window->page(), WorkspacePage::library);
    EXPECT_TRUE(documents().document().has_value());

    allow = true;
    window->navigate();
    EXPECT_EQ(saves, 2);
    EXPECT_FALSE(documents().document().has_value()) << "leaving closes the document editor";
    EXPECT_FALSE(window->dirty());
    EXPECT_EQ(window->page(), WorkspacePage::library);
}

// A new project typed into the record editor and saved is selected and shown on the Workspace page;
// a new idea saved goes on to its saved-idea page.
TEST_F(WindowTest, SavedProjectsAndIdeasGoWhereTheyBelong)
{
    click(QStringLiteral("project.new"));
    auto* editor = window->findChild<editors::RecordEditor*>();
    ASSERT_NE(editor, nullptr);
    auto* name = editor->findChild<QLineEdit*>(QStringLiteral("recordEditor.name"));
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("Letters"));
    click(QStringLiteral("recordEditor.save"));
    EXPECT_FALSE(window->route().has_value());
    ASSERT_TRUE(ws->project().has_value());
    EXPECT_EQ(ws->project()->title(), QStringLiteral("Letters"));
    EXPECT_EQ(window->page(), WorkspacePage::workspace);

    // The closed project editor may still wait for its deletion: the idea's is the one wanted.
    const auto ideaEditor = [&]() -> editors::RecordEditor* {
        for (auto* shown : window->findChildren<editors::RecordEditor*>()) {
            if (shown->state().record().kind == QLatin1String("idea"))
                return shown;
        }
        return nullptr;
    };
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return ideaEditor() != nullptr; }));
    editor = ideaEditor();
    EXPECT_EQ(editor->state().record().projectID(), ws->projectID());
    for (const auto& [key, text] : {std::pair{QStringLiteral("topic"), QStringLiteral("Small tools")},
                                    std::pair{QStringLiteral("text"), QStringLiteral("They ship first.")}}) {
        QWidget* field = editor->findChild<QWidget*>(QStringLiteral("recordEditor.") + key);
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    click(QStringLiteral("recordEditor.save"));
    ASSERT_TRUE(window->route().has_value());
    EXPECT_EQ(routed<ideas::SavedIdeaRoute>().idea[QStringLiteral("topic")], QStringLiteral("Small tools"));
}

// An idea page whose plan section holds an unsaved plan asks before Escape or Cancel leaves it;
// keeping the plan keeps the page.
TEST_F(WindowTest, LeavingAnIdeaWithAnUnsavedPlanAsksFirst)
{
    click(QStringLiteral("page.Writing studio"));
    auto* editor = window->findChild<editors::RecordEditor*>();
    ASSERT_NE(editor, nullptr);
    editor->setPlanDirty(true);
    EXPECT_TRUE(window->dirty());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_NE(window->guardDialog(), nullptr);
    QTest::mouseClick(window->guardDialog()->findChild<QAbstractButton*>(QStringLiteral("unsavedChanges.keep")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return window->guardDialog() == nullptr; }));
    EXPECT_TRUE(window->route().has_value());

    click(QStringLiteral("route.close"));
    ASSERT_NE(window->guardDialog(), nullptr) << "Cancel asks too";
    QTest::mouseClick(window->guardDialog()->findChild<QAbstractButton*>(QStringLiteral("unsavedChanges.discard")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !window->route().has_value(); }));
    EXPECT_FALSE(window->dirty());
}

// A new idea's plan typed into its plan section: leaving first asks, and "Keep editing" keeps the
// words; the plan saved in the section goes into the idea, and Save stores it with the idea.
TEST_F(WindowTest, AnIdeasPlanIsAskedAboutThenStoredWithTheIdea)
{
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    editors::RecordEditor* editor = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (editor = window->findChild<editors::RecordEditor*>()) != nullptr; }));
    const auto type = [](QWidget* field, const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
    };
    type(find(QStringLiteral("recordEditor.topic")), QStringLiteral("Small tools"));
    type(find(QStringLiteral("recordEditor.text")), QStringLiteral("They ship first."));
    EXPECT_FALSE(visible(QStringLiteral("recordEditor.plan")));
    click(QStringLiteral("recordEditor.includePlan"));
    ASSERT_TRUE(visible(QStringLiteral("recordEditor.plan")));
    click(QStringLiteral("plan.open"));
    window->grab().save(test::outputFolder(QStringLiteral("editors")) + QStringLiteral("/idea-plan-preview.png"));
    // The new plan starts from the outline template, shown rendered; the writer switches to its
    // Markdown and types over all of it.
    auto* view = editor->findChild<StudioSegmentedControl*>(QStringLiteral("plan.view"));
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view->segments().at(1), Qt::LeftButton);
    auto* plan = editor->findChild<QPlainTextEdit*>(QStringLiteral("plan.markdown"));
    ASSERT_NE(plan, nullptr);
    ASSERT_TRUE(plan->isVisible());
    EXPECT_TRUE(plan->toPlainText().contains(QStringLiteral("## Steps")));
    plan->setFocus();
    QTest::keyClick(plan, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(plan, QStringLiteral("## Angle"));
    QTest::keyClick(plan, Qt::Key_Return);
    QTest::keyClicks(plan, QStringLiteral("Small tools ship first."));
    const QString typed = QStringLiteral("## Angle\nSmall tools ship first.");
    ASSERT_EQ(plan->toPlainText(), typed);
    EXPECT_TRUE(window->dirty());
    test::settleEvents();
    window->grab().save(test::outputFolder(QStringLiteral("editors")) + QStringLiteral("/idea-plan-open.png"));

    QTest::keyClick(plan, Qt::Key_Escape);
    ASSERT_NE(window->guardDialog(), nullptr) << "an unsaved plan is asked about";
    QTest::mouseClick(window->guardDialog()->findChild<QAbstractButton*>(QStringLiteral("unsavedChanges.keep")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return window->guardDialog() == nullptr; }));
    ASSERT_TRUE(window->route().has_value());
    EXPECT_EQ(plan->toPlainText(), typed);

    click(QStringLiteral("plan.save"));
    test::settleEvents();
    EXPECT_FALSE(window->dirty()) << "the plan is in the idea now";
    EXPECT_EQ(editor->state().record()[QStringLiteral("planMarkdown")], typed);
    window->grab().save(test::outputFolder(QStringLiteral("editors")) + QStringLiteral("/idea-plan-saved.png"));
    const QString id = editor->state().record().id();
    EXPECT_EQ(lookup::find(ws->records(), QStringLiteral("idea"), id), nullptr) << "only Save stores the idea";
    click(QStringLiteral("recordEditor.save"));
    const WorkspaceRecord* stored = lookup::find(ws->records(), QStringLiteral("idea"), id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ((*stored)[QStringLiteral("planMarkdown")], typed);
    EXPECT_EQ((*stored)[QStringLiteral("topic")], QStringLiteral("Small tools"));
    EXPECT_EQ(routed<ideas::SavedIdeaRoute>().idea.id(), id);
}

// A document opened from the library covers the browser with its editor; its Close returns to the
// browser.
TEST_F(WindowTest, ADocumentOpensInItsEditorOverTheBrowser)
{
    const WorkspaceRecord script = add(QStringLiteral("script"), {{QStringLiteral("title"), QStringLiteral("Episode 1")}});
    click(QStringLiteral("page.Library"));
    auto* page = find<library::DraftsBrowserPage>(QStringLiteral("pageFrame.Library"));
    window->open(script);
    ASSERT_NE(page->documentEditor(), nullptr);
    EXPECT_TRUE(page->documentEditor()->isVisible());
    EXPECT_FALSE(page->browser()->isVisible());
    EXPECT_EQ(page->documentEditor()->findChild<QLineEdit*>(QStringLiteral("longform.title"))->text(), QStringLiteral("Episode 1"));
    window->grab().save(test::outputFolder(QStringLiteral("editors")) + QStringLiteral("/document-script.png"));

    QTest::mouseClick(page->documentEditor()->findChild<QAbstractButton*>(QStringLiteral("longform.back")), Qt::LeftButton);
    EXPECT_FALSE(documents().document().has_value());
    EXPECT_EQ(page->documentEditor(), nullptr);
    EXPECT_TRUE(page->browser()->isVisible());
    EXPECT_EQ(window->page(), WorkspacePage::library);
}

// A document's revision history and outline take its editor's place over the browser and give it
// back as it was: a restored version becomes the editor's text, a plan saved in the outline is
// stored on the document, and a document gone meanwhile brings the editor back.
TEST_F(WindowTest, ADocumentsHistoryAndOutlineTakeTheEditorsPlaceAndGiveItBack)
{
    WorkspaceRecord newsletter =
        add(QStringLiteral("newsletter"), {{QStringLiteral("title"), QStringLiteral("Issue 1")}, {QStringLiteral("body"), QStringLiteral("First words.")}});
    newsletter.setText(QStringLiteral("body"), QStringLiteral("Second words."));
    newsletter = ws->save(newsletter);
    const auto stored = [&] {
        const WorkspaceRecord* found = lookup::find(ws->records(), QStringLiteral("newsletter"), newsletter.id());
        return found ? *found : WorkspaceRecord();
    };
    click(QStringLiteral("page.Library"));
    auto* page = find<library::DraftsBrowserPage>(QStringLiteral("pageFrame.Library"));
    window->open(newsletter);
    ASSERT_NE(page->documentEditor(), nullptr);
    const auto shown = [&](const QString& name) {
        auto* widget = page->documentEditor()->findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(window.get());
    };
    auto* subtitle = page->documentEditor()->findChild<QLineEdit*>(QStringLiteral("longform.subtitle"));
    auto* body = page->documentEditor()->findChild<QPlainTextEdit*>(QStringLiteral("longform.body"));
    ASSERT_TRUE(subtitle && body);
    window->grab().save(test::outputFolder(QStringLiteral("editors")) + QStringLiteral("/document-newsletter.png"));

    // History saves first, and Back returns to the words as they were.
    subtitle->setFocus();
    QTest::keyClicks(subtitle, QStringLiteral("Typed"));
    click(QStringLiteral("history.open"));
    EXPECT_EQ(stored()[QStringLiteral("subtitle")], QStringLiteral("Typed"));
    ASSERT_TRUE(shown(QStringLiteral("history.back")));
    EXPECT_FALSE(shown(QStringLiteral("longform.body")));
    EXPECT_EQ(window->focusWidget()->objectName(), QStringLiteral("history.back")) << "the keyboard starts on Back";
    window->grab().save(test::outputFolder(QStringLiteral("editors")) + QStringLiteral("/document-history.png"));
    click(QStringLiteral("history.back"));
    test::settleEvents();
    EXPECT_TRUE(shown(QStringLiteral("longform.body")));
    EXPECT_FALSE(shown(QStringLiteral("history.back")));
    EXPECT_EQ(subtitle->text(), QStringLiteral("Typed"));
    EXPECT_EQ(window->focusWidget()->objectName(), QStringLiteral("history.open")) << "and returns where it was";
    EXPECT_TRUE(documents().document().has_value());

    // The oldest version, chosen and restored, is the editor's text again and stays open.
    click(QStringLiteral("history.open"));
    auto* history = page->documentEditor()->findChild<editors::ContentRevisionHistoryPage*>();
    ASSERT_NE(history, nullptr);
    auto* list = history->findChild<QListView*>();
    ASSERT_NE(list, nullptr);
    const QModelIndex oldest = list->model()->index(list->model()->rowCount() - 1, 0);
    ASSERT_GE(oldest.row(), 1);
    list->scrollTo(oldest);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(oldest).center());
    ASSERT_EQ(history->selectedID(), history->model()->revisions().last().id);
    click(QStringLiteral("history.restore"));
    test::settleEvents();
    EXPECT_EQ(stored()[QStringLiteral("body")], QStringLiteral("First words."));
    EXPECT_TRUE(shown(QStringLiteral("longform.body")));
    EXPECT_EQ(body->toPlainText(), QStringLiteral("First words."));
    EXPECT_FALSE(window->dirty()) << "the restored version is the editor's base";
    EXPECT_TRUE(documents().document().has_value());

    // Add outline: the plan saved there is stored on the document, and the link shows it again.
    EXPECT_FALSE(shown(QStringLiteral("longform.outline")));
    ASSERT_TRUE(test::clickMenuItem(page->documentEditor()->findChild<QWidget*>(QStringLiteral("longform.more")),
                                    QStringLiteral("Add outline")));
    ASSERT_TRUE(shown(QStringLiteral("outline.page")));
    EXPECT_FALSE(shown(QStringLiteral("longform.body")));
    EXPECT_EQ(window->focusWidget()->objectName(), QStringLiteral("outline.back"));
    auto* view = page->documentEditor()->findChild<StudioSegmentedControl*>(QStringLiteral("plan.view"));
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view->segments().at(1), Qt::LeftButton);
    auto* plan = page->documentEditor()->findChild<QPlainTextEdit*>(QStringLiteral("plan.markdown"));
    ASSERT_TRUE(plan && plan->isVisible());
    plan->setFocus();
    QTest::keyClicks(plan, QStringLiteral("## Angle"));
    click(QStringLiteral("plan.save"));
    test::settleEvents();
    EXPECT_EQ(stored()[QStringLiteral("planMarkdown")], QStringLiteral("## Angle"));
    EXPECT_FALSE(shown(QStringLiteral("outline.page")));
    EXPECT_TRUE(shown(QStringLiteral("longform.outline")));
    click(QStringLiteral("longform.outline"));
    ASSERT_TRUE(shown(QStringLiteral("outline.page")));
    window->grab().save(test::outputFolder(QStringLiteral("editors")) + QStringLiteral("/document-outline.png"));

    // Trashed elsewhere while the outline shows: the editor is back.
    ws->trashLibraryItem(stored());
    test::settleEvents();
    EXPECT_FALSE(shown(QStringLiteral("outline.page")));
    EXPECT_TRUE(shown(QStringLiteral("longform.body")));
}

// In its record route a document's history is shown the same way; a restored version is a save of
// the record route, which leaves the route.
TEST_F(WindowTest, ARestoredVersionInTheRecordRouteLeavesTheRoute)
{
    WorkspaceRecord script =
        add(QStringLiteral("script"), {{QStringLiteral("title"), QStringLiteral("Episode 1")}, {QStringLiteral("body"), QStringLiteral("Cold open.")}});
    script.setText(QStringLiteral("body"), QStringLiteral("Warm open."));
    script = ws->save(script);
    window->showRoute(editors::RecordRoute{script});
    ASSERT_TRUE(visible(QStringLiteral("longform.body")));
    click(QStringLiteral("history.open"));
    ASSERT_TRUE(visible(QStringLiteral("history.back")));
    click(QStringLiteral("history.back"));
    test::settleEvents();
    ASSERT_TRUE(visible(QStringLiteral("longform.body")));
    EXPECT_TRUE(window->route().has_value());

    click(QStringLiteral("history.open"));
    auto* list = window->findChild<editors::ContentRevisionHistoryPage*>()->findChild<QListView*>();
    ASSERT_NE(list, nullptr);
    const QModelIndex oldest = list->model()->index(list->model()->rowCount() - 1, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(oldest).center());
    click(QStringLiteral("history.restore"));
    test::settleEvents();
    EXPECT_EQ((*lookup::find(ws->records(), QStringLiteral("script"), script.id()))[QStringLiteral("body")], QStringLiteral("Cold open."));
    EXPECT_FALSE(window->route().has_value());
}

TEST_F(WindowTest, AReminderWaitsForTheOpenRouteAndThenShowsTheDraft)
{
    click(QStringLiteral("quickX.open"));
    services->schedulingStatus().setScheduleReminderDraftID(QStringLiteral("draft-42"));
    EXPECT_EQ(window->page(), WorkspacePage::workspace);
    EXPECT_TRUE(services->schedulingStatus().scheduleReminderDraftID().has_value());
    click(QStringLiteral("route.close"));
    EXPECT_EQ(window->page(), WorkspacePage::schedule);
    EXPECT_EQ(schedule().focusDraftID(), QStringLiteral("draft-42"));
    EXPECT_FALSE(services->schedulingStatus().scheduleReminderDraftID().has_value());

    // With unsaved work the guard asks; keeping on editing drops the reminder.
    click(QStringLiteral("page.Research"));
    window->markDirty(true);
    services->schedulingStatus().setScheduleReminderDraftID(QStringLiteral("draft-43"));
    ASSERT_NE(window->guardDialog(), nullptr);
    QTest::mouseClick(window->guardDialog()->findChild<QPushButton*>(QStringLiteral("unsavedChanges.keep")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return window->guardDialog() == nullptr; }));
    EXPECT_EQ(window->page(), WorkspacePage::research);
    EXPECT_FALSE(services->schedulingStatus().scheduleReminderDraftID().has_value());
}

TEST_F(WindowTest, BadgesCountByTheirRules)
{
    add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("One")}, {QStringLiteral("text"), QStringLiteral("Body")}, {QStringLiteral("status"), QStringLiteral("draft")}});
    add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("Two")}, {QStringLiteral("text"), QStringLiteral("Body")}, {QStringLiteral("status"), QStringLiteral("draft")}});
    add(QStringLiteral("reply-inbox"), {{QStringLiteral("status"), QStringLiteral("unread")}, {QStringLiteral("title"), QStringLiteral("Mention")}, {QStringLiteral("author"), QStringLiteral("ana")}, {QStringLiteral("text"), QStringLiteral("Hi")}});
    EXPECT_EQ(pageBadgeCount(*ws, WorkspacePage::ideas), 5);
    EXPECT_EQ(pageBadgeCount(*ws, WorkspacePage::replies), 1);
    EXPECT_EQ(pageBadgeCount(*ws, WorkspacePage::analytics), std::nullopt);
    // The counts of one pass agree with the lists each page shows, for the selected project only.
    const QString selected = ws->projectID();
    const QString elsewhere = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Elsewhere")}}).id();
    ws->selectProject(elsewhere);
    add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("Three")}, {QStringLiteral("text"), QStringLiteral("Body")}, {QStringLiteral("status"), QStringLiteral("draft")}});
    add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Post")}});
    ws->selectProject(selected);
    const PageBadgeCounts counts = pageBadgeCounts(*ws);
    EXPECT_EQ(counts.ideas, 5);
    EXPECT_EQ(counts.library, ws->workspaceDrafts().size());
    EXPECT_EQ(counts.trash, ws->trashedRecords().size());
    for (WorkspacePage page : allWorkspacePages)
        EXPECT_EQ(counts.of(page), pageBadgeCount(*ws, page)) << rawValue(page).toStdString();
    // The sidebar catches up once the saves are done.
    QApplication::processEvents();
    auto* badge = find<StudioRow>(QStringLiteral("page.Post ideas"))->findChild<QLabel*>(QStringLiteral("badge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->isVisibleTo(window.get()));
    EXPECT_EQ(badge->text(), QStringLiteral("5"));
    auto* none = find<StudioRow>(QStringLiteral("page.Analytics"))->findChild<QLabel*>(QStringLiteral("badge"));
    EXPECT_FALSE(none->isVisibleTo(window.get()));
}

// The sidebar keeps its badges from the records each write replaced; after every step of a mixed
// sequence they show what a full count of the workspace gives.
TEST_F(WindowTest, ABadgeThatShowsAfterAThemeChangeIsFramedInThatTheme)
{
    const QColor paperRule = window->studioPalette().rule();
    ws->set(QStringLiteral("theme"), QStringLiteral("graphite"));
    QApplication::processEvents();
    const QColor graphiteRule = window->studioPalette().rule();
    ASSERT_NE(graphiteRule.rgb(), paperRule.rgb());
    auto* badge = find<StudioRow>(QStringLiteral("page.Replies"))->findChild<QLabel*>(QStringLiteral("badge"));
    ASSERT_NE(badge, nullptr);
    ASSERT_FALSE(badge->isVisibleTo(window.get()));
    add(QStringLiteral("reply-inbox"), {{QStringLiteral("status"), QStringLiteral("unread")}, {QStringLiteral("title"), QStringLiteral("Mention")}, {QStringLiteral("author"), QStringLiteral("ana")}, {QStringLiteral("text"), QStringLiteral("Hi")}});
    QApplication::processEvents();
    ASSERT_TRUE(badge->isVisibleTo(window.get()));
    const QImage picture = badge->grab().toImage();
    EXPECT_EQ(picture.pixelColor(0, picture.height() / 2).rgb(), graphiteRule.rgb());
}

TEST_F(WindowTest, BadgesFollowEveryWriteAsAFullCountWould)
{
    const auto stored = [&](const QString& id) {
        for (const QList<WorkspaceRecord>* list : {&ws->records(), &ws->trashedRecords()})
            for (const WorkspaceRecord& record : *list)
                if (record.id() == id)
                    return record;
        ADD_FAILURE() << "no record " << id.toStdString();
        return WorkspaceRecord();
    };
    const auto edited = [&](const QString& id, const QString& key, const QJsonValue& value) {
        WorkspaceRecord record = stored(id);
        record.fields.insert(key, value);
        ws->save(record);
    };
    const QString first = ws->projectID();
    QString idea, post, mention, second;
    Workspace other(folder.file(QStringLiteral("ws")));
    ASSERT_FALSE(other.startupError().has_value());
    const QJsonObject queued{{QStringLiteral("status"), QStringLiteral("queued")}};
    const QJsonObject draftIdea{{QStringLiteral("topic"), QStringLiteral("Topic")}, {QStringLiteral("text"), QStringLiteral("Body")}, {QStringLiteral("status"), QStringLiteral("draft")}};

    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"an idea in draft", [&] { idea = add(QStringLiteral("idea"), draftIdea).id(); }},
        {"a queued post", [&] { post = add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Post")}, {QStringLiteral("schedule"), queued}}).id(); }},
        {"an unread mention", [&] { mention = add(QStringLiteral("reply-inbox"), {{QStringLiteral("status"), QStringLiteral("unread")}, {QStringLiteral("title"), QStringLiteral("Mention")}, {QStringLiteral("text"), QStringLiteral("Hi")}}).id(); }},
        {"a scheduled newsletter", [&] { add(QStringLiteral("newsletter"), {{QStringLiteral("title"), QStringLiteral("Issue")}, {QStringLiteral("state"), QStringLiteral("scheduled")}}); }},
        {"the post edited", [&] { edited(post, QStringLiteral("content"), QStringLiteral("Edited")); }},
        {"the mention read", [&] { edited(mention, QStringLiteral("status"), QStringLiteral("read")); }},
        {"the post posted", [&] { edited(post, QStringLiteral("schedule"), QJsonObject{{QStringLiteral("status"), QStringLiteral("posted")}}); }},
        {"the idea trashed", [&] { ws->trashLibraryItem(stored(idea)); }},
        {"the idea restored", [&] { ws->restoreLibraryItem(stored(idea)); }},
        {"two saves in one transaction", [&] {
             ws->withChanges([&] {
                 add(QStringLiteral("idea"), draftIdea);
                 add(QStringLiteral("script"), {{QStringLiteral("title"), QStringLiteral("Script")}});
             });
         }},
        {"a transaction that fails after a save", [&] {
             EXPECT_THROW(ws->withChanges([&] {
                 add(QStringLiteral("idea"), draftIdea);
                 throw WorkspaceError(QStringLiteral("Refused."));
             }), WorkspaceError);
         }},
        {"another process's write", [&] {
             other.refreshAfterExternalWrite();
             WorkspaceRecord record = WorkspaceRecord::newRecord(QStringLiteral("idea"), first, QDateTime::currentDateTimeUtc());
             for (auto it = draftIdea.begin(); it != draftIdea.end(); ++it)
                 record.fields.insert(it.key(), it.value());
             other.save(record);
             ws->refreshAfterExternalWrite();
         }},
        {"another project, selected, with a draft", [&] {
             second = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Second")}}).id();
             ws->selectProject(second);
             add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("There")}});
         }},
        {"the first project selected back, then a save", [&] {
             ws->selectProject(first);
             add(QStringLiteral("idea"), draftIdea);
         }},
        {"the idea trashed and deleted", [&] {
             ws->trashLibraryItem(stored(idea));
             ws->deleteLibraryItem(stored(idea));
         }},
    };
    PageBadgeCounts highest;
    for (const auto& [name, step] : steps) {
        step();
        QApplication::processEvents();
        const PageBadgeCounts counts = pageBadgeCounts(*ws);
        for (WorkspacePage page : allWorkspacePages) {
            const std::optional<int> expected = counts.of(page);
            if (!expected)
                continue;
            auto* badge = find<StudioRow>(QStringLiteral("page.") + rawValue(page))->findChild<QLabel*>(QStringLiteral("badge"));
            ASSERT_NE(badge, nullptr);
            const int shown = badge->isVisibleTo(window.get()) ? badge->text().toInt() : 0;
            EXPECT_EQ(shown, *expected) << name << ": " << rawValue(page).toStdString();
        }
        highest = {std::max(highest.ideas, counts.ideas), std::max(highest.schedule, counts.schedule),
                   std::max(highest.replies, counts.replies), std::max(highest.library, counts.library),
                   std::max(highest.trash, counts.trash)};
    }
    // Every badge had something to count along the way.
    EXPECT_GE(highest.ideas, 2);
    EXPECT_GE(highest.schedule, 1);
    EXPECT_GE(highest.replies, 1);
    EXPECT_GE(highest.library, 2);
    EXPECT_GE(highest.trash, 1);
}

TEST_F(WindowTest, SidebarRowsAndTheProductNameTellAssistiveTechnologyWhatTheyAre)
{
    const QString first = ws->projects().at(0).id();
    const QString second = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Second")}}).id();
    QApplication::processEvents();

    QAccessibleInterface* research = QAccessible::queryAccessibleInterface(find(QStringLiteral("page.Research")));
    ASSERT_NE(research, nullptr);
    EXPECT_EQ(research->text(QAccessible::Name), QStringLiteral("Research"));
    EXPECT_FALSE(research->state().selected);
    click(QStringLiteral("page.Research"));
    EXPECT_TRUE(research->state().selected);

    auto row = [&](const QString& id) { return projectAccessible(id); };
    ASSERT_NE(row(second), nullptr);
    EXPECT_EQ(row(second)->text(QAccessible::Name), QStringLiteral("Second"));
    EXPECT_TRUE(row(first)->state().selected);
    EXPECT_FALSE(row(second)->state().selected);
    ASSERT_NE(row(first)->actionInterface(), nullptr);
    EXPECT_TRUE(row(first)->actionInterface()->actionNames().contains(QStringLiteral("Move up")));
    // "Move up" on the first project is offered and changes nothing; "Move down" moves it.
    row(first)->actionInterface()->doAction(QStringLiteral("Move up"));
    EXPECT_EQ(projectOrder(), (QStringList{first, second}));
    row(first)->actionInterface()->doAction(QStringLiteral("Move down"));
    EXPECT_EQ(projectOrder(), (QStringList{second, first}));
    EXPECT_FALSE(research->actionInterface()->actionNames().contains(QStringLiteral("Move up")));

    // The product name in the toolbar is a heading.
    QAccessibleInterface* name = QAccessible::queryAccessibleInterface(find(QStringLiteral("productName")));
    EXPECT_EQ(name->role(), QAccessible::Heading);
    EXPECT_EQ(name->text(QAccessible::Name), QStringLiteral("Quillmere"));
}

TEST_F(WindowTest, OnlyAProjectDragOfThisWindowReordersProjects)
{
    const QString first = ws->projects().at(0).id();
    const QString second = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Second")}}).id();
    const QString third = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Third")}}).id();
    const QStringList before = projectOrder();
    ASSERT_EQ(before.size(), 3);

    auto dragInto = [&](const QString& targetID, QMimeData& mime) { return sendDrag<QDragEnterEvent>(targetID, mime); };

    // Text dragged in from another application never reorders, even when it names a project.
    QMimeData text;
    text.setText(before[2]);
    EXPECT_FALSE(dragInto(before[0], text));
    EXPECT_EQ(projectOrder(), before);

    QMimeData project;
    project.setData(QLatin1String(projectDragMimeType), before[2].toUtf8());
    project.setText(before[2]);
    EXPECT_FALSE(dragInto(before[0], project)) << "no drag of ours is under way";

    window->beginProjectDrag(before[2]);
    EXPECT_TRUE(dragInto(before[0], project));
    EXPECT_EQ(projectOrder(), (QStringList{before[2], before[0], before[1]}));
    EXPECT_TRUE(sendDrag<QDropEvent>(before[0], project));
    EXPECT_FALSE(window->draggedProjectID().has_value());
    Q_UNUSED(first);
    Q_UNUSED(second);
    Q_UNUSED(third);
}

TEST_F(WindowTest, NoticesErrorsAndPostResultsComeUpAsBanners)
{
    // The banner colour at the foot of a banner, below its text.
    auto glass = [&](const QString& name) {
        const QImage image = find(name)->grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() - 4);
    };
    auto nearControl = [&](const QColor& color) {
        const QColor control = window->studioPalette().control();
        return std::abs(color.red() - control.red()) + std::abs(color.green() - control.green())
                   + std::abs(color.blue() - control.blue())
               <= 6;
    };

    ws->setNotice(QStringLiteral("Backup ZIP saved"));
    ASSERT_TRUE(visible(QStringLiteral("notice")));
    auto* notice = find<QPushButton>(QStringLiteral("notice"));
    EXPECT_EQ(notice->text(), QStringLiteral("Backup ZIP saved"));
    // Its face is padded 12 all round on the status glass, the paper control on paper.
    EXPECT_EQ(notice->height(), 24 + std::max(14, notice->fontMetrics().height()));
    EXPECT_GE(notice->width(), 24 + notice->fontMetrics().horizontalAdvance(notice->text()));
    EXPECT_TRUE(nearControl(glass(QStringLiteral("notice")))) << glass(QStringLiteral("notice")).name().toStdString();
    click(QStringLiteral("notice"));
    EXPECT_FALSE(ws->notice().has_value());
    EXPECT_FALSE(visible(QStringLiteral("notice")));

    // A notice waits while a post result is shown.
    services->schedulingStatus().setPostResultNotice(PostResultNotice{QStringLiteral("d-1"), QStringLiteral("Posted to X.")});
    ws->setNotice(QStringLiteral("Saved"));
    EXPECT_TRUE(visible(QStringLiteral("banner")));
    EXPECT_FALSE(visible(QStringLiteral("notice")));
    EXPECT_EQ(find<QLabel>(QStringLiteral("banner.text"))->text(), QStringLiteral("Posted to X."));
    // It stands on the same status glass.
    EXPECT_TRUE(nearControl(glass(QStringLiteral("banner")))) << glass(QStringLiteral("banner")).name().toStdString();
    click(QStringLiteral("post-result.view"));
    EXPECT_FALSE(services->schedulingStatus().postResultNotice().has_value());
    EXPECT_EQ(window->page(), WorkspacePage::schedule);
    EXPECT_EQ(schedule().focusDraftID(), QStringLiteral("d-1"));
    EXPECT_TRUE(visible(QStringLiteral("notice")));

    // Redrawing the window does not start the notice's 5 seconds over, also while the window is closed.
    auto* timer = window->findChild<QTimer*>(QStringLiteral("notice.timer"));
    ASSERT_NE(timer, nullptr);
    window->hide();
    ws->setNotice(QStringLiteral("Backup finished"));
    QTest::qWait(300);
    window->navigate();
    EXPECT_TRUE(timer->isActive());
    EXPECT_LE(timer->remainingTime(), 4800);
    window->show();

    ws->setError(QStringLiteral("The draft changed. Open the review again."));
    ASSERT_NE(window->errorAlert(), nullptr);
    EXPECT_EQ(window->errorAlert()->windowTitle(), QStringLiteral("Quillmere"));
    EXPECT_EQ(window->errorAlert()->text(), QStringLiteral("The draft changed. Open the review again."));
    QTest::mouseClick(window->errorAlert()->findChild<QPushButton*>(QStringLiteral("errorAlert.ok")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !ws->error().has_value(); }));
}

TEST_F(WindowTest, SidebarToggleAndExpandedPreview)
{
    click(QStringLiteral("sidebarToggle"));
    EXPECT_FALSE(window->showsSidebar());
    EXPECT_FALSE(visible(QStringLiteral("sidebar")));
    EXPECT_EQ(find(QStringLiteral("sidebarToggle"))->toolTip(), QStringLiteral("Show sidebar"));
    // Command-comma still reaches Settings with the sidebar hidden.
    QTest::keyClick(window.get(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(window->page(), WorkspacePage::settings);
    click(QStringLiteral("quick.workspace"));
    click(QStringLiteral("sidebarToggle"));
    EXPECT_TRUE(window->showsSidebar());

    drafts().setPreviewExpanded(true);
    EXPECT_EQ(find(QStringLiteral("sidebarToggle"))->toolTip(), QStringLiteral("Exit full-window preview"));
    EXPECT_FALSE(visible(QStringLiteral("sidebar")));
    click(QStringLiteral("sidebarToggle"));
    EXPECT_FALSE(drafts().previewExpanded());
    EXPECT_TRUE(window->showsSidebar());

    drafts().setPreviewExpanded(true);
    click(QStringLiteral("quick.settings"));
    EXPECT_FALSE(drafts().previewExpanded()) << "changing the page collapses the preview";
}

TEST_F(WindowTest, AReminderWaitingOnARouteComesAfterWhatTheRouteDidOnClosing)
{
    // Saving a project closes its route, selects it and shows the Workspace page; the waiting
    // reminder then moves on to the schedule page.
    const WorkspaceRecord project = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Spring")}});
    window->showRoute(editors::RecordRoute{project});
    services->schedulingStatus().setScheduleReminderDraftID(QStringLiteral("draft-7"));
    editors::recordSaved(*window, project);
    QApplication::processEvents();
    EXPECT_EQ(ws->projectID(), project.id());
    EXPECT_EQ(window->page(), WorkspacePage::schedule);
    EXPECT_EQ(schedule().focusDraftID(), QStringLiteral("draft-7"));

    // A media draft closes the saved-idea route and opens in the studio before the reminder.
    const WorkspaceRecord idea = add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("T")}, {QStringLiteral("text"), QStringLiteral("B")}});
    window->showRoute(ideas::SavedIdeaRoute{idea});
    services->schedulingStatus().setScheduleReminderDraftID(QStringLiteral("draft-8"));
    ideas::createMediaDraft(*window, QStringLiteral("instagram"), idea);
    QApplication::processEvents();
    EXPECT_EQ(studio().draft()->fields.value(QLatin1String("ideaId")).toString(), idea.id());
    EXPECT_EQ(window->page(), WorkspacePage::schedule);
    EXPECT_EQ(schedule().focusDraftID(), QStringLiteral("draft-8"));
}

TEST_F(WindowTest, ANewslettersTitleFromATopicEndsOnAWholeCharacter)
{
    // The 300th character is a family emoji of five code points joined by zero-width joiners.
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const QString kept = QString(299, QLatin1Char('t')) + family;
    const QString topic = kept + QStringLiteral("e\u0301 more");
    const WorkspaceRecord idea = add(QStringLiteral("idea"), {{QStringLiteral("topic"), topic},
                                                              {QStringLiteral("text"), QStringLiteral("Body")}});
    ideas::draftNewsletter(*window, idea);
    ASSERT_TRUE(documents().document().has_value());
    EXPECT_EQ(documents().document()->fields.value(QLatin1String("title")).toString(), kept);
}

TEST_F(WindowTest, DocumentsOpenOverTheBrowserAndReturnWhereTheyCameFrom)
{
    click(QStringLiteral("page.Post ideas"));
    const WorkspaceRecord idea = add(QStringLiteral("idea"), {{QStringLiteral("topic"), QString(400, QLatin1Char('t'))},
                                                              {QStringLiteral("text"), QStringLiteral("Body")}});
    ideas::draftNewsletter(*window, idea);
    ASSERT_TRUE(documents().document().has_value());
    EXPECT_EQ(documents().document()->kind, QStringLiteral("newsletter"));
    EXPECT_EQ(documents().document()->fields.value(QLatin1String("title")).toString().size(), 300);
    EXPECT_EQ(documents().idea()->id(), idea.id());
    EXPECT_EQ(window->page(), WorkspacePage::workspace);
    const QString newsletterID = documents().document()->id();
    documents().back();
    EXPECT_EQ(window->page(), WorkspacePage::ideas);
    EXPECT_EQ(drafts().returnedDocumentID(), newsletterID);
    EXPECT_FALSE(documents().document().has_value());
    EXPECT_FALSE(documents().idea().has_value());

    // An X article opened from a post in the studio returns to that post.
    const WorkspaceRecord post = add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Thread")}});
    const WorkspaceRecord article = add(QStringLiteral("article"), {{QStringLiteral("title"), QStringLiteral("Long read")}});
    window->open(post);
    EXPECT_EQ(window->page(), WorkspacePage::studio);
    window->showRoute(library::PostArticleRoute{article, post});
    EXPECT_EQ(window->page(), WorkspacePage::workspace);
    EXPECT_EQ(crumb(QStringLiteral("crumb.document")), QStringLiteral("X article"));
    window->open(WorkspaceRecord::newRecord(QStringLiteral("draft"), ws->projectID(), ws->now())); // the studio moves on meanwhile
    documents().back();
    EXPECT_EQ(window->page(), WorkspacePage::studio);
    EXPECT_EQ(studio().draft()->id(), post.id());
    EXPECT_EQ(drafts().returnedDocumentID(), post.id());
}

TEST_F(WindowTest, AReplyDraftIsMadeForAMentionAndOpenedInTheStudio)
{
    WorkspaceRecord mention = WorkspaceRecord::newRecord(QStringLiteral("reply-inbox"), QString(), QDateTime::currentDateTimeUtc());
    mention.fields.insert(QStringLiteral("id"), QStringLiteral("reply-x-acct-7"));
    mention.setText(QStringLiteral("platform"), QStringLiteral("x"));
    mention.setText(QStringLiteral("postId"), QStringLiteral("7"));
    mention.setText(QStringLiteral("author"), QStringLiteral("someone"));
    mention.setText(QStringLiteral("text"), QStringLiteral("What do you think?"));
    mention.setText(QStringLiteral("url"), QStringLiteral("https://x.com/someone/status/7"));
    audience::saveReplyPage(*ws, {mention}, QStringLiteral("acct:1"), {});

    // Without a selected project a new project opens instead, and no draft is stored.
    const QString selected = ws->projectID();
    const qsizetype stored = ws->records().size();
    ws->selectProject(QStringLiteral("no-such-project"));
    audience::draftReply(*window, mention);
    ASSERT_TRUE(window->route().has_value());
    EXPECT_EQ(routed<editors::RecordRoute>().record.kind, QStringLiteral("project"));
    EXPECT_EQ(ws->records().size(), stored);
    window->closeRoute();
    ws->selectProject(selected);

    audience::draftReply(*window, mention);
    EXPECT_FALSE(ws->error().has_value());
    EXPECT_EQ(window->page(), WorkspacePage::studio);
    ASSERT_TRUE(studio().draft().has_value());
    EXPECT_EQ(studio().draft()->projectID(), ws->projectID());

    WorkspaceRecord gone = mention;
    gone.fields.insert(QStringLiteral("id"), QStringLiteral("reply-x-acct-8"));
    audience::draftReply(*window, gone);
    EXPECT_EQ(ws->error(), QStringLiteral("This reply no longer exists."));
}

TEST_F(WindowTest, EditingAPostInPlaceAndTheRouteCallbacks)
{
    const WorkspaceRecord post = add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Hello")}});
    window->showRoute(library::EditPostRoute{post});
    EXPECT_EQ(drafts().postBeingEdited()->id(), post.id());
    window->markDirty(true);
    window->showRoute(library::EditPostRoute{post});
    EXPECT_EQ(window->guardDialog(), nullptr) << "the post already being edited asks nothing";
    window->markDirty(false);

    const WorkspaceRecord idea = add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("T")}, {QStringLiteral("text"), QStringLiteral("B")}});
    window->showRoute(library::EditPostRoute{idea});
    EXPECT_FALSE(drafts().postBeingEdited().has_value()) << "the leave step closes the in-place editor";
    ASSERT_TRUE(window->route().has_value());
    EXPECT_TRUE(window->route()->is<editors::RecordRoute>());

    // Saving an idea leads to its saved-idea page; saving a project selects it; anything else closes.
    editors::recordSaved(*window, idea);
    EXPECT_TRUE(window->route()->is<ideas::SavedIdeaRoute>());
    editors::recordSaved(*window, add(QStringLiteral("source"), {{QStringLiteral("title"), QStringLiteral("Ref")}, {QStringLiteral("url"), QStringLiteral("https://example.com")}}));
    EXPECT_FALSE(window->route().has_value());
    const WorkspaceRecord project = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("New one")}});
    click(QStringLiteral("page.Research"));
    window->showRoute(editors::RecordRoute{project});
    editors::recordSaved(*window, project);
    EXPECT_FALSE(window->route().has_value());
    EXPECT_EQ(ws->projectID(), project.id());
    EXPECT_EQ(window->page(), WorkspacePage::workspace);

    // Idea actions report what they made, pointing at the X post when there is one.
    WorkspaceRecord linkedIn = WorkspaceRecord::newRecord(QStringLiteral("draft"), project.id(), QDateTime::currentDateTimeUtc());
    linkedIn.setText(QStringLiteral("platform"), QStringLiteral("linkedin"));
    WorkspaceRecord x = WorkspaceRecord::newRecord(QStringLiteral("draft"), project.id(), QDateTime::currentDateTimeUtc());
    ideas::reportIdeaActionDrafts(services->ideaStatus(), {});
    EXPECT_FALSE(services->ideaStatus().ideaDraftNotice().has_value());
    ideas::reportIdeaActionDrafts(services->ideaStatus(), {linkedIn, x});
    EXPECT_EQ(services->ideaStatus().ideaDraftNotice()->message, QStringLiteral("Created 2 drafts"));
    EXPECT_EQ(services->ideaStatus().ideaDraftNotice()->draftID, x.id());
    ideas::reportIdeaActionDrafts(services->ideaStatus(), {linkedIn});
    EXPECT_EQ(services->ideaStatus().ideaDraftNotice()->message, QStringLiteral("Created 1 draft"));
    EXPECT_TRUE(visible(QStringLiteral("banner")));

    // The quick X post goes to the review with its text, unstored.
    window->showRoute(publishing::quickXReview(ws->projectID(), QStringLiteral("Shipping today."), ws->now()));
    ASSERT_TRUE(window->route().has_value());
    EXPECT_TRUE(window->route()->is<publishing::PublicationRoute>());
    EXPECT_TRUE(routed<publishing::PublicationRoute>().quickX);
    EXPECT_FALSE(routed<publishing::PublicationRoute>().scheduleAt.has_value());
    EXPECT_EQ(routed<publishing::PublicationRoute>().draft[QStringLiteral("platform")], QStringLiteral("x"));
    EXPECT_EQ(routed<publishing::PublicationRoute>().draft[QStringLiteral("format")], QStringLiteral("post"));
    EXPECT_EQ(routed<publishing::PublicationRoute>().draft[QStringLiteral("content")], QStringLiteral("Shipping today."));

    ideas::createMediaDraft(*window, QStringLiteral("tiktok"), idea);
    EXPECT_FALSE(window->route().has_value());
    EXPECT_EQ(window->page(), WorkspacePage::studio);
    EXPECT_EQ(studio().draft()->fields.value(QLatin1String("format")).toString(), QStringLiteral("video"));
    EXPECT_EQ(studio().draft()->fields.value(QLatin1String("ideaId")).toString(), idea.id());
}

TEST_F(WindowTest, AnInPlaceEditorAskingForItsArticleGoesOnlyAfterItsOwnHandler)
{
    const WorkspaceRecord article = add(QStringLiteral("article"), {{QStringLiteral("title"), QStringLiteral("Long read")}});
    const WorkspaceRecord post = add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Thread")},
                                                               {QStringLiteral("xArticleID"), article.id()}});
    window->showRoute(library::EditPostRoute{post});
    QApplication::processEvents();
    QPointer<editors::PostInlineEditor> editor = window->findChild<editors::PostInlineEditor*>(QStringLiteral("library.inlineEditor"));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isVisibleTo(window.get()));

    // The editor's own request closes it and opens the article over the browser; the editor itself
    // is let go once the request's handler returned.
    Q_EMIT editor->openArticle(article, post);
    EXPECT_FALSE(drafts().postBeingEdited().has_value());
    ASSERT_TRUE(documents().document().has_value());
    EXPECT_EQ(documents().document()->id(), article.id());
    EXPECT_EQ(crumb(QStringLiteral("crumb.document")), QStringLiteral("X article"));
    ASSERT_NE(editor, nullptr) << "not deleted inside its own signal";
    EXPECT_FALSE(editor->isVisibleTo(window.get()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(editor, nullptr);

    // Back from the article, the browser selects the post it was opened from.
    documents().back();
    EXPECT_EQ(drafts().returnedDocumentID(), post.id());
    EXPECT_EQ(window->page(), WorkspacePage::workspace);
}

// "Post now…", whose review comes later, says so in the same place wherever it is pressed: on the
// line under its own buttons, in the one sentence, opening no page.
TEST_F(WindowTest, PostNowSaysItComesLaterUnderItsOwnButtons)
{
    const WorkspaceRecord post = add(QStringLiteral("draft"), {{QStringLiteral("title"), QStringLiteral("Small tools")},
                                                               {QStringLiteral("content"), QStringLiteral("Small tools win.")},
                                                               {QStringLiteral("platform"), QStringLiteral("x")}});
    // The line shows the sentence right under the buttons' row.
    const auto saidUnder = [&](QWidget* buttons, QLabel* line) {
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(line->isVisibleTo(window.get()));
        EXPECT_EQ(line->text(), notBuiltYetSentence);
        const int foot = buttons->mapTo(window.get(), QPoint(0, buttons->height())).y();
        const int top = line->mapTo(window.get(), QPoint(0, 0)).y();
        EXPECT_GE(top, foot);
        EXPECT_LT(top - foot, 24);
        EXPECT_FALSE(window->route().has_value()) << "no page opens to say it";
    };
    const auto press = [](QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible() && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        test::settleEvents();
    };

    click(QStringLiteral("page.Workspace"));
    test::settleEvents();
    library::PostPreview* preview = nullptr;
    for (auto* candidate : window->findChildren<library::PostPreview*>())
        if (candidate->isVisibleTo(window.get()) && candidate->record().id() == post.id())
            preview = candidate;
    ASSERT_NE(preview, nullptr);
    EXPECT_FALSE(preview->notYetMessage()->isVisibleTo(window.get()));
    press(preview->findChild<QAbstractButton*>(QStringLiteral("post.now")));
    saidUnder(preview->actions(), preview->notYetMessage());
    window->grab().save(test::outputFolder(QStringLiteral("notyet")) + QStringLiteral("/library-post-now.png"));

    window->open(post);
    test::settleEvents();
    auto* actions = window->findChild<editors::DraftPublishingActions*>();
    ASSERT_NE(actions, nullptr);
    press(actions->postNowButton());
    saidUnder(actions->postNowButton()->parentWidget(), actions->unavailableLine());
    window->grab().save(test::outputFolder(QStringLiteral("notyet")) + QStringLiteral("/studio-post-now.png"));
}

TEST_F(WindowTest, TheLibraryPreviewsOwnButtonAndMenuMayTakeItAway)
{
    const WorkspaceRecord post = add(QStringLiteral("draft"), {{QStringLiteral("title"), QStringLiteral("Small tools")},
                                                               {QStringLiteral("content"), QStringLiteral("Small tools win.")},
                                                               {QStringLiteral("platform"), QStringLiteral("x")}});
    const auto stored = [&] {
        for (const QList<WorkspaceRecord>* list : {&ws->records(), &ws->trashedRecords()})
            for (const WorkspaceRecord& record : *list)
                if (record.id() == post.id())
                    return record;
        return WorkspaceRecord();
    };
    const auto shownPreview = [&]() -> library::PostPreview* {
        test::settleEvents();
        for (auto* preview : window->findChildren<library::PostPreview*>())
            if (preview->isVisibleTo(window.get()) && preview->record().id() == post.id())
                return preview;
        return nullptr;
    };
    QPointer<library::PostPreview> preview = shownPreview();
    ASSERT_TRUE(preview);

    // "Create linked article" makes the article and opens it over the browser.
    auto* create = preview->content()->findChild<QAbstractButton*>(QStringLiteral("xArticle.createLinked"));
    ASSERT_NE(create, nullptr);
    QTest::mouseClick(create, Qt::LeftButton, {}, create->rect().center());
    test::settleEvents();
    EXPECT_FALSE(ws->error()) << ws->error()->toStdString();
    ASSERT_TRUE(documents().document().has_value());
    EXPECT_EQ(documents().document()->kind, QStringLiteral("article"));
    EXPECT_EQ(stored()[QStringLiteral("xArticleID")], documents().document()->id());
    documents().back();

    // Back on the post, "More actions" then "Move to Trash" takes the post and its preview away.
    preview = shownPreview();
    ASSERT_TRUE(preview);
    ASSERT_TRUE(test::clickMenuItem(preview->moreActions(), QStringLiteral("Move to Trash")));
    EXPECT_FALSE(ws->error()) << ws->error()->toStdString();
    EXPECT_TRUE(Workspace::isInTrash(stored()));
    EXPECT_FALSE(preview);
}

TEST_F(WindowTest, ChoosingAProjectInTheSidebarStartsTheStudioAfresh)
{
    const WorkspaceRecord post = add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Hello")}});
    window->open(post);
    ASSERT_EQ(studio().draft()->id(), post.id());
    // Saving a new project selects it and leaves the studio's draft alone.
    const WorkspaceRecord project = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Second")}});
    window->showRoute(editors::RecordRoute{project});
    editors::recordSaved(*window, project);
    EXPECT_EQ(ws->projectID(), project.id());
    EXPECT_TRUE(studio().draft().has_value());
    // Choosing a project in the sidebar starts it afresh: the studio row then opens a new idea.
    clickProject(project.id());
    EXPECT_FALSE(studio().draft().has_value());
    click(QStringLiteral("page.Writing studio"));
    ASSERT_TRUE(window->route().has_value());
    EXPECT_EQ(routed<editors::RecordRoute>().record.kind, QStringLiteral("idea"));
}

TEST(ProjectMarkTest, AProjectIconKeyDrawsItsSymbolAndAnyOtherAFilledCircle)
{
    const StudioPalette palette;
    // What the mark draws, on a clear ground.
    auto drawn = [](QWidget& widget) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("studio"), QStringLiteral("paintpalette.fill")},
        {QStringLiteral("folder"), QStringLiteral("folder.fill")},
        {QStringLiteral("code"), QStringLiteral("chevron.left.forwardslash.chevron.right")},
        {QStringLiteral("dot"), QStringLiteral("circle.fill")},
        {QStringLiteral("Book"), QStringLiteral("circle.fill")},
        {QStringLiteral("folder.fill"), QStringLiteral("circle.fill")},
    };
    for (const auto& [icon, symbol] : cases) {
        WorkspaceRecord project = WorkspaceRecord::newRecord(QStringLiteral("project"), QString(), QDateTime::currentDateTimeUtc());
        project.setText(QStringLiteral("icon"), icon);
        ProjectMark mark(project, 12, palette);
        EXPECT_EQ(mark.size(), QSize(16, 16));
        QImage expected(mark.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        StudioIcons::paint(painter, QRectF(2, 2, 12, 12), symbol, palette.project(QStringLiteral("#C4613C")));
        painter.end();
        EXPECT_EQ(drawn(mark), expected) << icon.toStdString();
    }
}

TEST(WindowStartup, AWorkspaceThatFailedToOpenShowsWhy)
{
    test::TempFolder folder;
    QFile blocker(folder.file(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Workspace ws(folder.file(QStringLiteral("file/ws")));
    ASSERT_TRUE(ws.startupError().has_value());
    const auto services = test::fakeServices();
    WorkspaceWindow window(ws, *services);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* title = window.findChild<QLabel*>(QStringLiteral("startupError.title"));
    ASSERT_TRUE(title && title->isVisible());
    EXPECT_EQ(title->text(), QStringLiteral("Couldn’t open your studio"));
    auto* description = window.findChild<QLabel*>(QStringLiteral("startupError.description"));
    EXPECT_EQ(description->text(), *ws.startupError());
    // The whole sentence shows, wrapped if need be.
    const QRect needed = description->fontMetrics().boundingRect(QRect(0, 0, description->contentsRect().width(), 0),
                                                                 Qt::TextWordWrap | Qt::AlignHCenter, description->text());
    EXPECT_GE(description->contentsRect().height(), needed.height());
    EXPECT_GE(description->contentsRect().width(), needed.width());
    EXPECT_FALSE(window.findChild<QWidget*>(QStringLiteral("sidebar"))->isVisible());
    // No New idea button is there, so Command-N starts nothing that would hide behind the view.
    QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
    EXPECT_FALSE(window.route().has_value());
    EXPECT_TRUE(window.findChild<QWidget*>(QStringLiteral("quick.settings"))->isVisible());
    window.grab().save(test::outputFolder(QStringLiteral("window")) + QStringLiteral("/startup-error.png"));
}

TEST(WindowStartup, AWorkspaceWithAPlantedTriggerIsRefusedOnTheStartupPage)
{
    test::TempFolder folder;
    { Workspace made(folder.file(QStringLiteral("ws"))); }
    const QString file = folder.file(QStringLiteral("ws/workspace.sqlite"));
    test::plantInFile(file, "CREATE TRIGGER wipe AFTER INSERT ON records BEGIN DELETE FROM records; END;");
    const QByteArray before = test::fileBytes(file);
    {
        Workspace ws(folder.file(QStringLiteral("ws")));
        const auto services = test::fakeServices();
        WorkspaceWindow window(ws, *services);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* description = window.findChild<QLabel*>(QStringLiteral("startupError.description"));
        ASSERT_TRUE(description && description->isVisible());
        EXPECT_EQ(description->text(), QStringLiteral("The workspace database contains triggers, views or other "
                                                      "objects that Quillmere does not create."));
    }
    EXPECT_EQ(test::fileBytes(file), before);
}

TEST(WindowStartup, RunFoldersLeftByAKilledProcessAreRemovedOnceTheWindowShows)
{
    test::TempFolder folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.file(QStringLiteral("preferences")));
    // One folder whose run was killed (nobody holds its lock) and one of a run still going.
    const QString left = QDir::temp().filePath(QStringLiteral("QuillmereAgent-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    ASSERT_TRUE(QDir().mkdir(left));
    const PrivateTemporaryFolder live(QStringLiteral("QuillmereAgent-"));
    ASSERT_TRUE(live.isValid());
    Workspace ws(folder.file(QStringLiteral("ws")));
    const auto services = test::fakeServices();
    WorkspaceWindow window(ws, *services);
    window.resize(1100, 720);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(left); }));
    EXPECT_TRUE(QFileInfo::exists(live.path()));
}

TEST(WindowStartup, ADamagedWorkspaceIsSaidOnceInABannerWithTheWayBack)
{
    test::TempFolder folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.file(QStringLiteral("preferences")));
    { Workspace made(folder.file(QStringLiteral("ws"))); }
    // Damage that no save reaches: only the check after the first paint finds it.
    test::damageRootPage(folder.file(QStringLiteral("ws/workspace.sqlite")), "agent_chats_project");
    Workspace ws(folder.file(QStringLiteral("ws")));
    ASSERT_FALSE(ws.startupError());
    const auto services = test::fakeServices();
    WorkspaceWindow window(ws, *services);
    window.resize(1100, 720);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* banner = window.findChild<QWidget*>(QStringLiteral("damage"));
    ASSERT_NE(banner, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return banner->isVisible(); }));
    auto* text = window.findChild<QLabel*>(QStringLiteral("damage.text"));
    EXPECT_EQ(text->text(), QStringLiteral("The workspace database is damaged, so Quillmere no longer saves changes "
                                           "to it. Quit Quillmere and keep a copy of the workspace folder; restoring "
                                           "it from a backup comes in a later version."));
    // The whole text shows, wrapped, inside the window.
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    EXPECT_TRUE(window.rect().contains(QRect(banner->mapTo(&window, QPoint()), banner->size())));
    window.grab().save(test::outputFolder(QStringLiteral("window")) + QStringLiteral("/damaged-workspace.png"));

    // A save the writer tries is refused with the sentence.
    WorkspaceRecord draft = WorkspaceRecord::newRecord(QStringLiteral("draft"), ws.projectID(), ws.now());
    draft.setText(QStringLiteral("title"), QStringLiteral("Kept out"));
    draft.setText(QStringLiteral("content"), QStringLiteral("Words that must not go into a damaged file."));
    EXPECT_EQ(test::errorOf([&] { ws.save(draft); }), QStringLiteral("The workspace database is damaged."));

    auto* dismiss = window.findChild<QAbstractButton*>(QStringLiteral("damage.dismiss"));
    ASSERT_TRUE(dismiss && dismiss->isVisible());
    QTest::mouseClick(dismiss, Qt::LeftButton, {}, dismiss->rect().center());
    QApplication::processEvents();
    EXPECT_FALSE(banner->isVisible());
    // Later refusals and checks do not bring it back.
    EXPECT_EQ(test::errorOf([&] { ws.set(QStringLiteral("k"), 1); }), QStringLiteral("The workspace database is damaged."));
    ws.checkDatabase();
    ws.setNotice(QStringLiteral("Saved"));
    QApplication::processEvents();
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(WindowTest, AgentAccessIsCheckedWhenTheWindowShowsAndWhenItIsTurnedOn)
{
    int checks = 0;
    services->connectionCheck = [&checks](const QString&,
                                          const std::optional<QString>&) -> QCoro::Task<AgentConnectionCheck::Result> {
        ++checks;
        co_return AgentConnectionCheck::Result{7, 1};
    };
    ws->set(QStringLiteral("mcpEnabled"), true);
    ASSERT_TRUE(test::waitUntil([&] { return services->agentStatus().verifiedAgentConnection().has_value(); }));
    EXPECT_EQ(checks, 1);
    ws->set(QStringLiteral("theme"), QStringLiteral("graphite"));
    ws->set(QStringLiteral("mcpEnabled"), false);
    QApplication::processEvents();
    EXPECT_EQ(checks, 1) << "only a change to on checks";

    // A window shown over a workspace whose access is already on checks once at first showing.
    ws->set(QStringLiteral("mcpEnabled"), true);
    ASSERT_TRUE(test::waitUntil([&] { return checks == 2; }));
    WorkspaceWindow second(*ws, *services);
    second.show();
    ASSERT_TRUE(test::waitUntil([&] { return checks == 3; }));
}

TEST_F(WindowTest, AskMyAgentNeedsAConnectedAgentWhoseProgramIsInstalled)
{
    // The chosen agent (codex unless chosen otherwise) is found among its install locations.
    test::TempFolder home;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    auto restoreHome = qScopeGuard([&] { qputenv("HOME", savedHome); });
    services->connectionCheck = [](const QString&, const std::optional<QString>&) -> QCoro::Task<AgentConnectionCheck::Result> {
        co_return AgentConnectionCheck::Result{7, 1};
    };

    ws->set(QStringLiteral("mcpEnabled"), true);
    ASSERT_TRUE(test::waitUntil([&] { return services->agentStatus().verifiedAgentConnection().has_value(); }));
    EXPECT_FALSE(visible(QStringLiteral("agentChat.open"))) << "the agent's program is not installed";

    ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral(".npm-global/bin"))));
    QFile program(home.file(QStringLiteral(".npm-global/bin/codex")));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
    window->navigate(); // any redraw looks again
    ASSERT_TRUE(visible(QStringLiteral("agentChat.open")));
    EXPECT_TRUE(find(QStringLiteral("agentChat.open"))->isEnabled());

    // Shift-Command-K opens the chat at once, without asking about unsaved changes.
    window->markDirty(true);
    QTest::keyClick(window.get(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(test::waitUntil([&] { return window->showsAgentChat(); }));
    EXPECT_EQ(window->guardDialog(), nullptr);
    ASSERT_TRUE(visible(QStringLiteral("agentChat")));
    // The sheet stands on the canvas.
    const QImage sheet = find(QStringLiteral("agentChat"))->grab().toImage();
    EXPECT_EQ(sheet.pixelColor(sheet.width() - 10, sheet.height() - 10).rgb(), window->studioPalette().canvas().rgb());

    // Turning agent access off closes the chat and takes the button away.
    ws->set(QStringLiteral("mcpEnabled"), false);
    QApplication::processEvents();
    EXPECT_FALSE(window->showsAgentChat());
    EXPECT_FALSE(visible(QStringLiteral("agentChat.open")));
    ASSERT_TRUE(test::waitUntil([&] { return !visible(QStringLiteral("agentChat")); }));

    // With no project selected the button stays but is disabled.
    ws->set(QStringLiteral("mcpEnabled"), true);
    ASSERT_TRUE(test::waitUntil([&] { return visible(QStringLiteral("agentChat.open")); }));
    ws->selectProject(QStringLiteral("no-such-project"));
    QApplication::processEvents();
    EXPECT_FALSE(find(QStringLiteral("agentChat.open"))->isEnabled());
}

TEST_F(WindowTest, AgentInvitationShowsOnTheWorkspacePageUntilAnsweredOnce)
{
    ASSERT_TRUE(visible(QStringLiteral("agentInvitation")));
    click(QStringLiteral("page.Library"));
    EXPECT_FALSE(visible(QStringLiteral("agentInvitation"))) << "the workspace page only";
    click(QStringLiteral("page.Workspace"));
    window->openQuickX();
    EXPECT_FALSE(visible(QStringLiteral("agentInvitation"))) << "not under a route";
    window->closeRoute();
    ASSERT_TRUE(visible(QStringLiteral("agentInvitation")));
    // Agent access hides it without answering it.
    ws->set(QStringLiteral("mcpEnabled"), true);
    QApplication::processEvents();
    EXPECT_FALSE(visible(QStringLiteral("agentInvitation")));
    ws->set(QStringLiteral("mcpEnabled"), false);
    QApplication::processEvents();
    ASSERT_TRUE(visible(QStringLiteral("agentInvitation")));

    // "Set up AI agents" answers it and opens the setup guide, whose closing ends its showing.
    window->markDirty(true);
    click(QStringLiteral("agentInvitation.open"));
    EXPECT_EQ(window->guardDialog(), nullptr);
    EXPECT_FALSE(visible(QStringLiteral("agentInvitation")));
    EXPECT_TRUE(window->showsConnectionGuide());
    ASSERT_TRUE(test::waitUntil([&] { return visible(QStringLiteral("connectionGuide")); }));
    click(QStringLiteral("connectionGuide.close"));
    ASSERT_TRUE(test::waitUntil([&] { return !window->showsConnectionGuide(); }));

    // Answered once, it stays answered for every later window.
    WorkspaceWindow later(*ws, *services);
    later.show();
    EXPECT_FALSE(later.findChild<QWidget*>(QStringLiteral("agentInvitation"))->isVisibleTo(&later));
}

TEST_F(WindowTest, EscapeClosesEveryRouteAndSheet)
{
    // An editor route closes on Escape, as its Close button would.
    click(QStringLiteral("quickX.open"));
    ASSERT_TRUE(window->route().has_value());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->route().has_value());

    // The record editor of a new idea closes on Escape too.
    click(QStringLiteral("page.Writing studio"));
    ASSERT_TRUE(window->route().has_value());
    EXPECT_TRUE(visible(QStringLiteral("recordEditor")));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->route().has_value());

    // Unsaved changes are asked about first; keeping them keeps the route.
    click(QStringLiteral("quickX.open"));
    window->markDirty(true);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_NE(window->guardDialog(), nullptr);
    EXPECT_TRUE(window->route().has_value());
    auto* keep = window->guardDialog()->findChild<QAbstractButton*>(QStringLiteral("unsavedChanges.keep"));
    ASSERT_NE(keep, nullptr);
    QTest::mouseClick(keep, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return window->guardDialog() == nullptr; }));
    EXPECT_TRUE(window->route().has_value());
    window->markDirty(false);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->route().has_value());

    // A sheet in a window of its own closes on Escape as well.
    click(QStringLiteral("agentInvitation.open"));
    ASSERT_TRUE(test::waitUntil([&] { return visible(QStringLiteral("connectionGuide")); }));
    QTest::keyClick(find(QStringLiteral("connectionGuide")), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !window->showsConnectionGuide(); }));
}

TEST_F(WindowTest, AgentInvitationNotNowHidesItForGood)
{
    click(QStringLiteral("agentInvitation.skip"));
    EXPECT_FALSE(visible(QStringLiteral("agentInvitation")));
    EXPECT_FALSE(window->showsConnectionGuide());
    window.reset();
    window = std::make_unique<WorkspaceWindow>(*ws, *services);
    window->show();
    EXPECT_FALSE(visible(QStringLiteral("agentInvitation")));
}

TEST_F(WindowTest, SupportReminderWaitsForAQuietEligibleWindowAndTheThrottle)
{
    auto* timer = window->findChild<QTimer*>(QStringLiteral("supportReminder.timer"));
    ASSERT_NE(timer, nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_FALSE(window->canShowSupportReminder()) << "fewer than five completed writings";
    services->preferences().set(Preferences::Key::completedWriting, 5);
    window->navigate();
    ASSERT_TRUE(window->canShowSupportReminder());
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 8000);

    // Unsaved changes, another page or a waiting reminder stop the wait; becoming eligible again starts it over.
    window->markDirty(true);
    EXPECT_FALSE(timer->isActive());
    window->markDirty(false);
    EXPECT_TRUE(timer->isActive());
    click(QStringLiteral("page.Research"));
    EXPECT_FALSE(window->canShowSupportReminder());
    EXPECT_FALSE(timer->isActive());

    // Never while another sheet is attached: the check after the wait refuses it.
    click(QStringLiteral("page.Workspace"));
    click(QStringLiteral("agentInvitation.open"));
    ASSERT_TRUE(test::waitUntil([&] { return visible(QStringLiteral("connectionGuide")); }));
    timer->setInterval(10);
    window->markDirty(true);
    window->markDirty(false);
    QTest::qWait(100);
    EXPECT_FALSE(window->showsSupportReminder());
    click(QStringLiteral("connectionGuide.close"));
    ASSERT_TRUE(test::waitUntil([&] { return !window->showsConnectionGuide(); }));

    // Becoming eligible again, in the active window, starts the (shortened) wait over.
    auto waitAgain = [&] {
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->markDirty(true);
        window->markDirty(false);
    };
    waitAgain();
    ASSERT_TRUE(test::waitUntil([&] { return window->showsSupportReminder(); }));
    ASSERT_TRUE(test::waitUntil([&] { return visible(QStringLiteral("supportReminder")); }));
    click(QStringLiteral("supportSheet.later"));
    ASSERT_TRUE(test::waitUntil([&] { return !window->showsSupportReminder(); }));

    // The throttle allows one reminder a week.
    waitAgain();
    QTest::qWait(100);
    EXPECT_FALSE(window->showsSupportReminder());
}

// On a dark theme the brightest pixel of a text is its colour.
QColor textColor(QWidget* widget, const QRect& area = {})
{
    const QImage image = widget->grab(area.isEmpty() ? QRect(QPoint(0, 0), QSize(-1, -1)) : area).toImage();
    QColor best;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor color = image.pixelColor(x, y);
            if (!best.isValid() || color.lightness() > best.lightness())
                best = color;
        }
    }
    return best;
}

// Rounding through premultiplied alpha may move a channel of a drawn symbol by one.
bool nearly(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 3;
}

TEST_F(WindowTest, TextAndSymbolsTakeTheirRolesInTheTheme)
{
    add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Field notes")}});
    ws->set(QStringLiteral("theme"), QStringLiteral("graphite"));
    QApplication::processEvents();
    const StudioPalette palette = window->studioPalette();
    auto label = [&](const QString& text) -> QLabel* {
        for (QLabel* candidate : window->findChildren<QLabel*>()) {
            if (candidate->text() == text && candidate->isVisibleTo(window.get()))
                return candidate;
        }
        ADD_FAILURE() << text.toStdString();
        return nullptr;
    };
    // Rows draw their text in `ink` when selected and `muted` otherwise, also inside button rows.
    EXPECT_EQ(textColor(label(QStringLiteral("Schedule"))).rgb(), palette.muted().rgb());
    QString fieldNotes;
    for (const WorkspaceRecord& project : ws->projects()) {
        if (project.title() == QStringLiteral("Field notes"))
            fieldNotes = project.id();
    }
    const QRect fieldNotesTitle = ProjectRowDelegate::layout(projectRow(fieldNotes), false).title;
    EXPECT_EQ(textColor(projectList()->viewport(), fieldNotesTitle).rgb(), palette.muted().rgb());
    QLabel* selectedRow = nullptr;
    for (QLabel* candidate : find(QStringLiteral("page.Workspace"))->findChildren<QLabel*>()) {
        if (candidate->text() == QStringLiteral("Workspace"))
            selectedRow = candidate;
    }
    ASSERT_NE(selectedRow, nullptr);
    EXPECT_EQ(textColor(selectedRow).rgb(), palette.ink().rgb());
    EXPECT_EQ(textColor(find(QStringLiteral("projectsHeader"))).rgb(), palette.muted().rgb());
    // The workspace bar is `muted` but for its first crumb.
    EXPECT_EQ(textColor(find(QStringLiteral("crumb.workspace"))).rgb(), palette.ink().rgb());
    EXPECT_EQ(textColor(find(QStringLiteral("crumb.page"))).rgb(), palette.muted().rgb());
    // "Ask Quillmere" is in the bar's own font and colour.
    QWidget* ask = find(QStringLiteral("assistant.open"));
    EXPECT_EQ(ask->font().pixelSize(), find(QStringLiteral("crumb.page"))->font().pixelSize());
    EXPECT_TRUE(nearly(textColor(ask), palette.muted()));
    // Symbols are drawn again in the new theme's colours.
    int chevrons = 0;
    for (QLabel* symbol : window->findChildren<QLabel*>()) {
        if (symbol->property("quillmereSymbol").toString() != QStringLiteral("chevron.right"))
            continue;
        ++chevrons;
        const QImage image = symbol->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        QColor opaque;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (!opaque.isValid() || image.pixelColor(x, y).alpha() > opaque.alpha())
                    opaque = image.pixelColor(x, y);
            }
        }
        EXPECT_TRUE(nearly(opaque, palette.muted()));
    }
    EXPECT_EQ(chevrons, 2);
}

TEST(WindowSize, TheContentOpensAtItsDefaultSizeBelowTheMenusAndToolbar)
{
    test::TempFolder folder;
    Workspace ws(folder.file(QStringLiteral("ws")));
    const auto services = test::fakeServices();
    WorkspaceWindow window(ws, *services);
    window.menuBar()->addMenu(QStringLiteral("Help"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.centralWidget()->size(), QSize(1180, 810));
    EXPECT_GT(window.height(), 810) << "menu bar and toolbar come on top";
    // The content never gets smaller than its minimum (870 wide, and low enough that the window fits a
    // 1280 by 720 screen), nor squeezes the sidebar's buttons.
    window.resize(400, 300);
    QApplication::processEvents();
    EXPECT_GE(window.centralWidget()->width(), 870);
    EXPECT_GE(window.centralWidget()->height(), minimumContentSize.height());
    EXPECT_LE(window.height(), 720);
    // The sidebar scrolls rather than holding the window taller than that, and still reaches Settings.
    EXPECT_EQ(window.centralWidget()->height(), minimumContentSize.height());
    auto* sidebar = window.findChild<QScrollArea*>(QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, nullptr);
    QWidget* settings = window.findChild<QWidget*>(QStringLiteral("page.Settings"));
    sidebar->ensureWidgetVisible(settings);
    EXPECT_FALSE(settings->visibleRegion().isEmpty());
    for (QPushButton* button : window.findChild<QWidget*>(QStringLiteral("sidebar"))->findChildren<QPushButton*>()) {
        if (button->isVisibleTo(&window)) {
            EXPECT_GE(button->height(), button->sizeHint().height()) << button->objectName().toStdString();
        }
    }
}

TEST_F(WindowTest, ProjectRowsShowFullyInsideTheirList)
{
    add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Field notes")}});
    add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("A project with a name far too long for the sidebar")},
                                    {QStringLiteral("sample"), true}});
    QApplication::processEvents();
    ProjectListView* list = projectList();
    QWidget* viewport = list->viewport();
    ASSERT_EQ(list->projects()->rowCount(), 3);
    int samples = 0;
    for (int row = 0; row < list->projects()->rowCount(); ++row) {
        const QModelIndex index = list->projects()->index(row);
        const QRect shown = list->visualRect(index);
        EXPECT_TRUE(viewport->rect().contains(shown)) << row;
        EXPECT_GE(shown.height(), 32);
        // The title gives way to the row's width (it ends in "…") and never overlaps the Sample tag.
        const bool sample = index.data(ProjectListModel::SampleRole).toBool();
        const ProjectRowDelegate::Layout parts = ProjectRowDelegate::layout(shown, sample);
        EXPECT_GE(parts.face.height(), 32);
        EXPECT_LE(parts.title.right(), shown.right());
        EXPECT_GT(parts.title.left(), parts.mark.right());
        if (sample) {
            ++samples;
            EXPECT_LT(parts.title.right(), parts.sample.left());
            EXPECT_LE(parts.sample.right(), shown.right());
            // The tag is set in the system's caption-2 style, not the interface font.
            EXPECT_EQ(ProjectRowDelegate::sampleFont(), studioTextFont(StudioTextStyle::caption2));
            EXPECT_GE(parts.sample.width(), QFontMetrics(ProjectRowDelegate::sampleFont()).horizontalAdvance(QStringLiteral("Sample")));
        }
    }
    EXPECT_GE(samples, 1);
}

TEST_F(WindowTest, NoSidebarRowIsCutThroughAtAnyHeight)
{
    for (int i = 0; i < 6; ++i)
        add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Project %1").arg(i)}});
    QApplication::processEvents();
    auto* sidebar = find<QScrollArea>(QStringLiteral("sidebar"));
    QWidget* viewport = sidebar->viewport();
    QWidget* rows = sidebar->widget();
    QScrollBar* bar = sidebar->verticalScrollBar();
    ProjectListView* list = projectList();
    QWidget* settings = find(QStringLiteral("page.Settings"));

    // What of the sidebar is drawn, in its viewport: the viewport less any part of the rows masked out.
    auto shownPart = [&] {
        QRegion shown(viewport->rect());
        if (!rows->mask().isEmpty())
            shown &= rows->mask().translated(rows->pos());
        return shown;
    };
    auto inViewport = [&](QWidget* widget) { return QRect(widget->mapTo(viewport, QPoint()), widget->size()); };
    auto wholeOrNone = [](const QRegion& shown, const QRect& row) {
        const QRegion part = shown.intersected(row);
        return part.isEmpty() || part == QRegion(row);
    };
    auto checkRows = [&](int height) {
        const QRegion shown = shownPart();
        const QString where = QStringLiteral("window height %1, scrolled %2").arg(height).arg(bar->value());
        QList<QWidget*> fixed{find(QStringLiteral("projectsHeader"))};
        for (QAbstractButton* button : rows->findChildren<QAbstractButton*>()) {
            if (button->isVisibleTo(rows))
                fixed << button;
        }
        for (QWidget* row : fixed) {
            EXPECT_TRUE(wholeOrNone(shown, inViewport(row)))
                << row->objectName().toStdString() << " " << where.toStdString();
            // Nor is a row squeezed to fit.
            EXPECT_GE(row->height(), row->sizeHint().height()) << row->objectName().toStdString() << " " << where.toStdString();
        }
        // A project row is drawn where the list's viewport, the list and the sidebar's shown part meet.
        const QPoint listAt = list->viewport()->mapTo(viewport, QPoint());
        const QRect listClip = list->viewport()->rect().intersected(list->contentsRect().translated(-list->viewport()->pos()));
        const QRegion projectsShown = shown.intersected(listClip.translated(listAt));
        for (int row = 0; row < list->projects()->rowCount(); ++row) {
            const QRect face = ProjectRowDelegate::layout(list->visualRect(list->projects()->index(row)), false).face;
            EXPECT_TRUE(wholeOrNone(projectsShown, face.translated(listAt))) << "project " << row << " " << where.toStdString();
        }
    };

    window->resize(1, 1);
    QApplication::processEvents();
    const int minimum = window->height();
    ASSERT_LT(viewport->height(), rows->minimumSizeHint().height()) << "the smallest window scrolls the sidebar";
    // Straight from the first size to the smallest.
    checkRows(minimum);
    // From the smallest window to one whose sidebar holds every row with the projects stretched.
    for (int height = minimum; height <= minimum + 260; ++height) {
        window->resize(window->width(), height);
        QApplication::processEvents();
        ASSERT_EQ(window->height(), height);
        checkRows(height);
        // Every place the sidebar scrolls to: its arrows down and up, and its thumb dragged across.
        int steps = 0;
        for (int before = -1; before != bar->value() && steps < 100; ++steps) {
            before = bar->value();
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            QApplication::processEvents();
            checkRows(height);
        }
        EXPECT_EQ(bar->value(), bar->maximum());
        EXPECT_TRUE(shownPart().intersected(inViewport(settings)) == QRegion(inViewport(settings)))
            << "Settings is reached at height " << height;
        for (int before = -1; before != bar->value() && steps < 200; ++steps) {
            before = bar->value();
            bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
            QApplication::processEvents();
            checkRows(height);
        }
        EXPECT_EQ(bar->value(), 0);
        for (int value = 0; value <= bar->maximum(); value += 7) {
            bar->setValue(value);
            QApplication::processEvents();
            checkRows(height);
        }
        // A row brought into view, as Tab does, shows whole.
        for (QAbstractButton* button : rows->findChildren<QAbstractButton*>()) {
            sidebar->ensureWidgetVisible(button);
            QApplication::processEvents();
            EXPECT_TRUE(shownPart().intersected(inViewport(button)) == QRegion(inViewport(button)))
                << button->objectName().toStdString() << " at height " << height;
            checkRows(height);
        }
    }

    // Pictures of the smallest sidebar in each theme, at its top and at its end.
    window->resize(window->width(), minimum);
    QApplication::processEvents();
    checkRows(minimum);
    const QString out = test::outputFolder(QStringLiteral("sidebar"));
    for (StudioTheme theme : allStudioThemes) {
        ws->set(QStringLiteral("theme"), rawValue(theme));
        for (int value : {0, bar->maximum()}) {
            bar->setValue(value);
            QApplication::processEvents();
            EXPECT_TRUE(sidebar->grab().save(out + QStringLiteral("/smallest-%1-%2.png")
                                                      .arg(rawValue(theme), value == 0 ? QStringLiteral("top") : QStringLiteral("end"))));
        }
    }
}

TEST_F(WindowTest, PicturesOfEachTheme)
{
    add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Field notes")}, {QStringLiteral("color"), QStringLiteral("#3C7FC4")}});
    add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("One")}, {QStringLiteral("text"), QStringLiteral("Body")}, {QStringLiteral("status"), QStringLiteral("draft")}});
    const QString out = test::outputFolder(QStringLiteral("window"));
    for (const QString& theme : {QStringLiteral("warm-paper"), QStringLiteral("graphite"), QStringLiteral("native-light")}) {
        ws->set(QStringLiteral("theme"), theme);
        QApplication::processEvents();
        EXPECT_EQ(rawValue(window->theme()), theme);
        const QImage picture = window->grab().toImage();
        ASSERT_FALSE(picture.isNull());
        // The canvas behind the content takes the theme's colour: the page's right margin, clear of
        // the preview pane and its scroll bar.
        const QColor canvas = window->studioPalette().canvas();
        EXPECT_EQ(picture.pixelColor(picture.width() - 12, picture.height() / 2).rgb(), canvas.rgb()) << theme.toStdString();
        EXPECT_TRUE(picture.save(out + QStringLiteral("/") + theme + QStringLiteral(".png")));
    }
    ws->setNotice(QStringLiteral("Backup ZIP saved"));
    click(QStringLiteral("page.Post ideas"));
    window->grab().save(out + QStringLiteral("/notice.png"));
    services->schedulingStatus().setPostResultNotice(PostResultNotice{QStringLiteral("d-1"), QStringLiteral("Posted to X.")});
    window->grab().save(out + QStringLiteral("/post-result.png"));
    services->schedulingStatus().setPostResultNotice(std::nullopt);
    click(QStringLiteral("quickX.open"));
    window->grab().save(out + QStringLiteral("/route.png"));
}


TEST_F(WindowTest, AWriterWalksEveryPageProjectSizeAndTheme)
{
    const QString out = test::outputFolder(QStringLiteral("walk"));
    for (int i = 0; i < 14; ++i)
        add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Project %1").arg(i)}});
    QApplication::processEvents();
    for (WorkspacePage page : allWorkspacePages) {
        click(QStringLiteral("page.") + rawValue(page));
        window->grab().save(out + QStringLiteral("/page-") + rawValue(page) + QStringLiteral(".png"));
        // Without a draft the studio row opens a new idea's editor; its Close returns to the sidebar.
        if (page == WorkspacePage::studio) {
            ASSERT_TRUE(window->route().has_value());
            EXPECT_EQ(routed<editors::RecordRoute>().record.kind, QStringLiteral("idea"));
            click(QStringLiteral("route.close"));
        } else {
            EXPECT_EQ(window->selectedPage(), page) << rawValue(page).toStdString();
        }
        EXPECT_TRUE(visible(QStringLiteral("sidebar")));
    }
    for (const WorkspaceRecord& project : ws->projects()) {
        ProjectListView* list = projectList();
        list->scrollTo(list->projects()->index(list->projects()->rowOf(project.id())));
        ASSERT_TRUE(list->viewport()->rect().intersects(projectRow(project.id())));
        clickProject(project.id());
        EXPECT_EQ(ws->projectID(), project.id());
    }
    click(QStringLiteral("project.new"));
    window->grab().save(out + QStringLiteral("/project-new.png"));
    ASSERT_TRUE(window->route().has_value());
    EXPECT_EQ(routed<editors::RecordRoute>().record.kind, QStringLiteral("project"));
    click(QStringLiteral("route.close"));
    click(QStringLiteral("sidebarToggle"));
    EXPECT_FALSE(visible(QStringLiteral("sidebar")));
    window->grab().save(out + QStringLiteral("/nosidebar.png"));
    click(QStringLiteral("sidebarToggle"));
    EXPECT_TRUE(visible(QStringLiteral("sidebar")));
    for (QSize size : {QSize(300, 200), QSize(700, 500), QSize(2400, 1500)}) {
        window->resize(size);
        QApplication::processEvents();
        window->grab().save(out + QStringLiteral("/size-%1.png").arg(size.width()));
        EXPECT_TRUE(visible(QStringLiteral("page.Settings")));
    }
    for (const QString& theme : {QStringLiteral("graphite"), QStringLiteral("bogus"), QStringLiteral("native-dark"), QStringLiteral("system")}) {
        ws->set(QStringLiteral("theme"), theme);
        QApplication::processEvents();
        window->grab().save(out + QStringLiteral("/theme-") + theme + QStringLiteral(".png"));
    }
    ws->setNotice(QStringLiteral("A notice"));
    QApplication::processEvents();
    window->grab().save(out + QStringLiteral("/notice.png"));
}


// Settings fills its pane: the agents section runs down to the page's foot rather than stopping
// halfway above an empty band.
TEST_F(WindowTest, SettingsFillsItsPane)
{
    window->resize(1280, 720);
    click(QStringLiteral("page.Settings"));
    auto* frame = find(QStringLiteral("pageFrame.Settings"));
    ASSERT_NE(frame, nullptr);
    auto* section = frame->findChild<StudioScrollView*>();
    ASSERT_NE(section, nullptr);
    const int foot = section->mapTo(frame, QPoint(0, section->height())).y();
    EXPECT_GE(foot, frame->height() - StudioPageLayout::verticalMargin - 2) << foot << " of " << frame->height();
    EXPECT_TRUE(window->grab().save(test::outputFolder(QStringLiteral("settings")) + QStringLiteral("/page-1280x720.png")));
}

// A control's name for a failure message: its class, its name and its nearest named ancestor.
std::string describe(const QWidget* widget)
{
    QString text = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (!up->objectName().isEmpty()) {
            text += QStringLiteral(" in ") + up->objectName();
            break;
        }
    }
    return text.toStdString();
}

// A writer with only a keyboard walks each page with Tab: every control that can take the focus is
// reached, no control keeps Tab to itself, the focus never drops out of the window, and each control
// reached shows it has the focus.
TEST_F(WindowTest, TabReachesEveryControlOfEveryPageAndEachShowsItsFocus)
{
    add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Field notes")}});
    add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("One")}, {QStringLiteral("text"), QStringLiteral("Body")}, {QStringLiteral("status"), QStringLiteral("draft")}});
    add(QStringLiteral("draft"), {{QStringLiteral("title"), QStringLiteral("A draft")}, {QStringLiteral("content"), QStringLiteral("Words")}, {QStringLiteral("platform"), QStringLiteral("x")}});
    add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("Set aside")}, {QStringLiteral("text"), QStringLiteral("t")}, {QStringLiteral("status"), QStringLiteral("skipped")}});
    QApplication::setActiveWindow(window.get());
    const QString out = test::outputFolder(QStringLiteral("keyboard"));
    for (WorkspacePage page : allWorkspacePages) {
        const std::string name = rawValue(page).toStdString();
        click(QStringLiteral("page.") + rawValue(page));
        QApplication::processEvents();
        QSet<QWidget*> expected;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (!widget->isVisible() || !widget->isEnabled() || !(widget->focusPolicy() & Qt::TabFocus)
                || widget->window() != window.get() || widget->size().isEmpty())
                continue;
            QWidget* target = widget;
            while (target->focusProxy())
                target = target->focusProxy();
            expected.insert(target);
        }
        QSet<QWidget*> reached;
        QWidget* first = nullptr;
        int shown = 0;
        for (int press = 0; press < 400; ++press) {
            QWidget* before = QApplication::focusWidget();
            QTest::keyClick(before ? before : window.get(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            ASSERT_NE(now, nullptr) << name << ": the focus left the window";
            // Tab may stay only on a page's one control.
            ASSERT_TRUE(now != before || expected == QSet<QWidget*>{now}) << name << ": Tab stays in " << describe(now);
            if (now == first)
                break;
            if (!first)
                first = now;
            reached.insert(now);
            QApplication::processEvents();
            // The control shows its focus: the ring around it, or a list's ring on its current row.
            if (auto* list = qobject_cast<QAbstractItemView*>(now)) {
                EXPECT_TRUE(!list->model() || list->model()->rowCount(list->rootIndex()) == 0 || list->currentIndex().isValid())
                    << name << ": " << describe(now);
            } else {
                auto* ring = window->findChild<QFocusFrame*>(QStringLiteral("studioFocusRing"));
                ASSERT_NE(ring, nullptr);
                EXPECT_TRUE(ring->isVisible() && ring->widget() == now) << name << ": no ring on " << describe(now);
            }
            if (++shown == 3 || now == before)
                window->grab().save(out + QStringLiteral("/page-") + rawValue(page) + QStringLiteral(".png"));
            if (now == before)
                break;
        }
        for (QWidget* missed : expected - reached)
            ADD_FAILURE() << name << ": Tab never reaches " << describe(missed);
        if (page == WorkspacePage::studio && window->route())
            click(QStringLiteral("route.close"));
    }
}

// A route opened from the keyboard and closed from the keyboard gives the focus back to the control
// that opened it.
TEST_F(WindowTest, ClosingARouteReturnsTheFocusToWhatOpenedIt)
{
    QApplication::setActiveWindow(window.get());
    const auto tabTo = [&](const QString& name) {
        for (int press = 0; press < 200; ++press) {
            QWidget* now = QApplication::focusWidget();
            if (now && now->objectName() == name && now->isVisible())
                return now;
            QTest::keyClick(now ? now : window.get(), Qt::Key_Tab);
        }
        return static_cast<QWidget*>(nullptr);
    };
    QWidget* opener = tabTo(QStringLiteral("quickX.open"));
    ASSERT_NE(opener, nullptr);
    QTest::keyClick(opener, Qt::Key_Space);
    ASSERT_TRUE(window->route().has_value());
    QWidget* close = tabTo(QStringLiteral("route.close"));
    ASSERT_NE(close, nullptr);
    QTest::keyClick(close, Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_FALSE(window->route().has_value());
    EXPECT_EQ(QApplication::focusWidget(), opener);
}

TEST_F(WindowTest, ADragLetGoOutsideTheProjectsLeavesNothingBehind)
{
    const QString second = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Second")}}).id();
    const QRect row = projectRow(second);
    QWidget* viewport = projectList()->viewport();
    // The drag is let go nowhere: the offscreen platform's drag ends at once.
    QTest::mousePress(viewport, Qt::LeftButton, {}, row.topLeft() + QPoint(10, 10));
    const QPointF to = row.topLeft() + QPointF(60, 12);
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
    QApplication::processEvents();
    EXPECT_FALSE(window->draggedProjectID().has_value());
    // A later drag of the same kind from another window does not reorder these projects.
    const QStringList before = projectOrder();
    QMimeData project;
    project.setData(QLatin1String(projectDragMimeType), second.toUtf8());
    EXPECT_FALSE(sendDrag<QDragEnterEvent>(before[0], project));
    EXPECT_EQ(projectOrder(), before);
}


TEST_F(WindowTest, MoveUpAndDownFromAProjectsMenuEvenWhileRecordsChange)
{
    add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Second")}});
    add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Third")}});
    QApplication::processEvents();
    const QStringList before = projectOrder();
    auto choose = [&](const QString& id, const QString& item) {
        QStringList enabled;
        // A record saved while the menu is open (a scheduled post going out) rebuilds the rows under it.
        QTimer::singleShot(0, [&] {
            add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("Meanwhile")}, {QStringLiteral("text"), QStringLiteral("Body")},
                                         {QStringLiteral("status"), QStringLiteral("draft")}});
        });
        // The menu is looked for until it shows, however busy the machine is.
        QTimer poll;
        poll.setInterval(5);
        QDeadlineTimer opening(5000);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu && !opening.hasExpired())
                return;
            poll.stop();
            ASSERT_NE(menu, nullptr);
            for (QAction* action : menu->actions()) {
                if (action->isEnabled())
                    enabled << action->text();
            }
            for (QAction* action : menu->actions()) {
                if (action->text() == item)
                    menu->setActiveAction(action);
            }
            QTest::keyClick(menu, Qt::Key_Return);
        });
        poll.start();
        // The menu opens on the row shown.
        const QRect row = projectRow(id);
        Q_EMIT projectList()->customContextMenuRequested(row.center());
        QApplication::processEvents();
        return enabled;
    };
    EXPECT_EQ(choose(before[0], QStringLiteral("Move Down")), QStringList{QStringLiteral("Move Down")});
    EXPECT_EQ(projectOrder(), (QStringList{before[1], before[0], before[2]}));
    EXPECT_EQ(choose(before[2], QStringLiteral("Move Up")), QStringList{QStringLiteral("Move Up")});
    EXPECT_EQ(projectOrder(), (QStringList{before[1], before[2], before[0]}));
    EXPECT_EQ(choose(before[2], QStringLiteral("Move Up")), (QStringList{QStringLiteral("Move Up"), QStringLiteral("Move Down")}));
    EXPECT_EQ(projectOrder(), (QStringList{before[2], before[1], before[0]}));
}

TEST_F(WindowTest, APromptOrAlertJustAnsweredNeverSwallowsTheNextOne)
{
    // Keep editing, then at once another move: the closed prompt is still waiting to be deleted, and
    // the new move must ask again rather than wait for an answer nobody can give.
    window->markDirty(true);
    click(QStringLiteral("page.Research"));
    ASSERT_NE(window->guardDialog(), nullptr);
    window->guardDialog()->findChild<QPushButton*>(QStringLiteral("unsavedChanges.keep"))->click();
    window->pressPage(WorkspacePage::ideas);
    ASSERT_NE(window->guardDialog(), nullptr);
    EXPECT_TRUE(window->guardDialog()->isVisible());
    window->guardDialog()->findChild<QPushButton*>(QStringLiteral("unsavedChanges.discard"))->click();
    QApplication::processEvents();
    EXPECT_EQ(window->page(), WorkspacePage::ideas);
    EXPECT_FALSE(window->hasPendingNavigation());

    // An error that comes right after the last one was dismissed shows in an alert of its own.
    ws->setError(QStringLiteral("First failure."));
    ASSERT_NE(window->errorAlert(), nullptr);
    window->errorAlert()->findChild<QPushButton*>(QStringLiteral("errorAlert.ok"))->click();
    ws->setError(QStringLiteral("Second failure."));
    ASSERT_NE(window->errorAlert(), nullptr);
    EXPECT_TRUE(window->errorAlert()->isVisible());
    EXPECT_EQ(window->errorAlert()->text(), QStringLiteral("Second failure."));
}

TEST_F(WindowTest, RecordsWrittenByAnotherProcessWhileTheWindowIsBusy)
{
    const QString second = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Second")}}).id();
    const QString third = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Third")}}).id();
    QApplication::processEvents();
    Workspace other(folder.file(QStringLiteral("ws")));
    ASSERT_FALSE(other.startupError().has_value());
    auto elsewhere = [&](auto&& change) {
        other.refreshAfterExternalWrite();
        change();
        ws->refreshAfterExternalWrite();
        QApplication::processEvents();
    };
    auto projectOf = [&](const QString& id) { return *lookup::find(other.records(), QStringLiteral("project"), id); };
    auto named = [](const QString& name) {
        WorkspaceRecord project = WorkspaceRecord::newRecord(QStringLiteral("project"), QString(), QDateTime::currentDateTimeUtc());
        project.setText(QStringLiteral("name"), name);
        return project;
    };

    // A project dragged while another process deletes it, then dropped on a row of the new list.
    window->beginProjectDrag(third);
    elsewhere([&] { other.trashLibraryItem(projectOf(third)); });
    QMimeData mime;
    mime.setData(QLatin1String(projectDragMimeType), third.toUtf8());
    sendDrag<QDragEnterEvent>(second, mime);
    sendDrag<QDropEvent>(second, mime);
    EXPECT_FALSE(window->draggedProjectID().has_value());
    EXPECT_FALSE(projectOrder().contains(third));

    // The unsaved-changes prompt is up for a project row's click while that project goes elsewhere.
    window->markDirty(true);
    clickProject(second);
    ASSERT_NE(window->guardDialog(), nullptr);
    elsewhere([&] { other.save(named(QStringLiteral("Elsewhere"))); });
    elsewhere([&] { other.trashLibraryItem(projectOf(second)); });
    window->guardDialog()->findChild<QPushButton*>(QStringLiteral("unsavedChanges.discard"))->click();
    QApplication::processEvents();
    EXPECT_EQ(window->page(), WorkspacePage::workspace);

    // An editor route and a notice stay put while the records under them are reloaded.
    click(QStringLiteral("quickX.open"));
    ASSERT_TRUE(window->route().has_value());
    ws->setNotice(QStringLiteral("Saved."));
    elsewhere([&] { other.save(named(QStringLiteral("Elsewhere"))); });
    EXPECT_TRUE(window->route().has_value());
    EXPECT_TRUE(visible(QStringLiteral("notice")));
    click(QStringLiteral("route.close"));
    EXPECT_FALSE(window->route().has_value());
}

} // namespace
} // namespace quillmere

namespace quillmere {
namespace {

TEST_F(WindowTest, TheProjectListKeepsItsPlaceThroughReloads)
{
    for (int i = 0; i < 30; ++i)
        add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Project %1").arg(i)}});
    QApplication::processEvents();
    ProjectListView* list = projectList();
    ASSERT_LT(list->viewport()->height(), 30 * ProjectRowDelegate::rowHeight) << "more projects than fit";
    const QString middle = ws->projects().at(15).id();
    list->scrollTo(list->projects()->index(15), QAbstractItemView::PositionAtCenter);
    clickProject(middle);
    ASSERT_EQ(ws->projectID(), middle);
    const int scrolled = list->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    QSignalSpy resets(list->projects(), &QAbstractItemModel::modelReset);

    auto topProject = [&] { return list->projects()->projectID(list->indexAt(QPoint(1, 1)).row()); };
    const QString top = topProject();

    // A record saved and a setting changed reload the list: it stays where it was.
    add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("Meanwhile")}, {QStringLiteral("text"), QStringLiteral("Body")}});
    QApplication::processEvents();
    ws->set(QStringLiteral("theme"), QStringLiteral("graphite"));
    QApplication::processEvents();
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
    // A project added above the rows shown leaves the same rows in sight.
    add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Latest")}});
    QApplication::processEvents();
    list->doItemsLayout();
    EXPECT_EQ(topProject(), top);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(list->selectionModel()->selectedIndexes(),
              QModelIndexList{list->projects()->index(list->projects()->rowOf(middle))});
    EXPECT_TRUE(list->viewport()->rect().contains(ProjectRowDelegate::layout(projectRow(middle), false).face))
        << "the selected row stays in sight";
    EXPECT_TRUE(projectAccessible(middle)->state().selected);
    // Scrolled or not, the list shows whole rows only.
    for (int row = 0; row < list->projects()->rowCount(); ++row) {
        const QRect face = ProjectRowDelegate::layout(list->visualRect(list->projects()->index(row)), false).face;
        // Drawn where the viewport and the list's own rectangle meet: the viewport may reach past the
        // list's foot by the gap below the last row.
        const QRect shown = face.intersected(list->viewport()->rect())
                                .intersected(list->contentsRect().translated(-list->viewport()->pos()));
        if (!shown.isEmpty()) {
            EXPECT_EQ(shown.height(), face.height()) << row;
        }
    }

    // From the keyboard: the list takes focus with Tab, arrows move along it, Return chooses.
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(list->projects()->index(list->projects()->rowOf(middle)));
    QTest::keyClick(list, Qt::Key_Down);
    const QString next = list->projects()->projectID(list->currentIndex().row());
    EXPECT_EQ(next, ws->projects().at(projectOrder().indexOf(middle) + 1).id());
    QTest::keyClick(list, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(ws->projectID(), next);

    // A drag move stays moved while the list reloads under the cursor.
    const QStringList before = projectOrder();
    const QString dragged = before[17];
    const QPoint at = projectRow(before[15]).center();
    ASSERT_TRUE(list->viewport()->rect().contains(at));
    QMimeData mime;
    mime.setData(QLatin1String(projectDragMimeType), dragged.toUtf8());
    window->beginProjectDrag(dragged);
    auto dragOver = [&](auto event) {
        QApplication::sendEvent(list->viewport(), &event);
        QApplication::processEvents();
        return event.isAccepted();
    };
    ASSERT_TRUE(dragOver(QDragEnterEvent(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier)));
    const QStringList moved = projectOrder();
    EXPECT_EQ(moved.indexOf(dragged), 15);
    EXPECT_TRUE(dragOver(QDragMoveEvent(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier)));
    add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("During the drag")}, {QStringLiteral("text"), QStringLiteral("Body")}});
    ws->set(QStringLiteral("theme"), QStringLiteral("warm-paper"));
    QApplication::processEvents();
    EXPECT_TRUE(dragOver(QDragMoveEvent(at + QPoint(0, 1), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier)));
    EXPECT_EQ(projectOrder(), moved);
    EXPECT_EQ(window->draggedProjectID(), dragged);
    EXPECT_EQ(list->projects()->projectID(15), dragged);
    EXPECT_TRUE(dragOver(QDropEvent(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier)));
    EXPECT_FALSE(window->draggedProjectID().has_value());
    EXPECT_EQ(projectOrder(), moved);
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(WindowTest, EveryPageFitsASmallScreenAndNoneResizesTheWindow)
{
    const QSize small(1280, 720);
    const QString pictures = test::outputFolder(QStringLiteral("screen"));
    add(QStringLiteral("draft"), {{QStringLiteral("title"), QStringLiteral("A thread")},
                                  {QStringLiteral("platform"), QStringLiteral("x")},
                                  {QStringLiteral("format"), QStringLiteral("thread")},
                                  {QStringLiteral("content"), QString(QStringLiteral("Opening words") + XThreadText::separator
                                                                          + QStringLiteral("A reply"))}});
    window->menuBar()->addMenu(QStringLiteral("Help"));
    window->resize(small);
    QApplication::processEvents();
    ASSERT_EQ(window->size(), small);
    const auto fits = [&](const std::string& where) {
        // Pages finish laying out on the turns after they are shown.
        QTest::qWait(100);
        EXPECT_EQ(window->size(), small) << where;
        const QSize floor = window->minimumSizeHint().expandedTo(window->minimumSize());
        EXPECT_LE(floor.width(), small.width()) << where;
        EXPECT_LE(floor.height(), small.height()) << where;
    };
    fits("at first");
    for (WorkspacePage page : allWorkspacePages) {
        window->showRoute(PageRoute{page});
        const std::string name = rawValue(page).toStdString();
        fits(name);
        window->grab().save(pictures + QLatin1Char('/') + rawValue(page) + QStringLiteral(".png"));
        window->closeRoute();
    }

    // The inline editor opened from the library's preview, and Back from it.
    window->showRoute(PageRoute{WorkspacePage::library});
    QApplication::processEvents();
    click(QStringLiteral("post.edit"));
    auto* editor = window->findChild<editors::PostInlineEditor*>(QStringLiteral("library.inlineEditor"));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isVisibleTo(window.get()));
    fits("editing");
    window->grab().save(pictures + QStringLiteral("/Edit post.png"));
    click(QStringLiteral("postEditor.back"));
    fits("back from editing");
}

TEST(WindowSize, TheFirstWindowFitsTheAvailableAreaOfItsScreen)
{
    const QRect available(0, 30, 1280, 770);
    struct Case {
        QSize wanted;
        QSize minimum;
        QMargins frame;
        QRect expected;
    };
    const std::vector<Case> cases = {
        // Room enough: the wanted size, centred.
        {{1000, 600}, {870, 700}, {}, {140, 65, 1000, 700}},
        // Taller than the screen: as tall as the area, less the frame.
        {{1180, 890}, {870, 720}, {4, 28, 4, 4}, {50, 58, 1180, 738}},
        // Smaller than the minimum: the minimum stays.
        {{1180, 890}, {1300, 780}, {}, {0, 30, 1300, 780}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fittedWindowGeometry(c.wanted, c.minimum, available, c.frame), c.expected) << c.wanted.height();

    // On a 1280 by 800 screen the first window opens inside it, its sidebar's last row in sight.
    QScreen* laptop = nullptr;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->size() == QSize(1280, 800))
            laptop = screen;
    }
    if (!laptop)
        GTEST_SKIP() << "the offscreen screens of the test fixture are not in use";
    test::TempFolder folder;
    Workspace ws(folder.file(QStringLiteral("ws")));
    const std::unique_ptr<AppServices> laptopServices = test::fakeServices();
    WorkspaceWindow window(ws, *laptopServices);
    window.menuBar()->addMenu(QStringLiteral("Help"));
    // Placed on that screen, low enough that the window's first size would reach past its foot.
    window.move(laptop->geometry().topLeft() + QPoint(40, 60));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(laptop->availableGeometry().contains(window.frameGeometry()))
        << window.frameGeometry().y() << " " << window.frameGeometry().height();
    EXPECT_GE(window.centralWidget()->height(), 660);
    auto* sidebar = window.findChild<QScrollArea*>(QStringLiteral("sidebar"));
    QWidget* settings = window.findChild<QWidget*>(QStringLiteral("page.Settings"));
    const QRect shown(settings->mapTo(sidebar->viewport(), QPoint()), settings->size());
    EXPECT_TRUE(sidebar->viewport()->rect().contains(shown));
    // The project list shows whole rows only.
    auto* list = window.findChild<ProjectListView*>(QStringLiteral("projectList"));
    for (int row = 0; row < list->projects()->rowCount(); ++row) {
        const QRect face = ProjectRowDelegate::layout(list->visualRect(list->projects()->index(row)), false).face;
        // Drawn where the viewport and the list's own rectangle meet: the viewport may reach past the
        // list's foot by the gap below the last row.
        const QRect shown = face.intersected(list->viewport()->rect())
                                .intersected(list->contentsRect().translated(-list->viewport()->pos()));
        if (!shown.isEmpty()) {
            EXPECT_EQ(shown.height(), face.height()) << row;
        }
    }
    window.grab().save(test::outputFolder(QStringLiteral("window")) + QStringLiteral("/screen-1280x800.png"));
}

TEST_F(WindowTest, TheToolbarKeepsItsHeightAndRulesTakeThePalette)
{
    QWidget* toolbar = find(QStringLiteral("toolbar"));
    const int height = toolbar->height();
    click(QStringLiteral("quickX.open"));
    EXPECT_EQ(toolbar->height(), height) << "an editor route hides controls, not height";
    click(QStringLiteral("route.close"));
    for (const QString& theme : {QStringLiteral("warm-paper"), QStringLiteral("graphite"), QStringLiteral("native-light"),
                                 QStringLiteral("system")}) {
        ws->set(QStringLiteral("theme"), theme);
        QApplication::processEvents();
        const StudioPalette palette = window->studioPalette();
        const QImage bar = toolbar->grab().toImage();
        EXPECT_EQ(bar.pixelColor(bar.width() / 2, bar.height() - 1).rgb(), palette.rule().rgb()) << theme.toStdString();
        EXPECT_EQ(bar.pixelColor(bar.width() / 2, 0).rgb(), palette.canvas().rgb()) << theme.toStdString();
        const QImage rule = find(QStringLiteral("workspaceBar.rule"))->grab().toImage();
        EXPECT_EQ(rule.pixelColor(rule.width() / 2, 0).rgb(), palette.rule().rgb()) << theme.toStdString();
        window->grab().save(test::outputFolder(QStringLiteral("window")) + QStringLiteral("/rules-") + theme + QStringLiteral(".png"));
    }
}

TEST_F(WindowTest, AskQuillmereSaysThisComputerHasNoOnDeviceModel)
{
    click(QStringLiteral("assistant.open"));
    ASSERT_TRUE(visible(QStringLiteral("assistant")));
    auto* reason = find<QLabel>(QStringLiteral("assistant.unavailable"));
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->isVisibleTo(window.get()));
    EXPECT_EQ(reason->text(), QStringLiteral("This computer has no on-device model. You can still edit manually."));
    EXPECT_EQ(PlanIntelligence::unavailable(), reason->text());
    EXPECT_EQ(reason->textFormat(), Qt::PlainText);
    window->grab().save(test::outputFolder(QStringLiteral("window")) + QStringLiteral("/assistant.png"));
}

TEST_F(WindowTest, TheWindowCatchesUpOnceAfterTheWriteCommits)
{
    QApplication::processEvents();
    const int before = window->workspaceRefreshes();
    std::vector<int> seenDuringWrite;
    QObject::connect(ws.get(), &Workspace::recordsChanged, window.get(),
                     [&] { seenDuringWrite.push_back(window->workspaceRefreshes()); });
    QSignalSpy records(ws.get(), &Workspace::recordsChanged);
    QSignalSpy settings(ws.get(), &Workspace::settingsChanged);
    QSignalSpy projects(ws.get(), &Workspace::projectIDChanged);
    QString created;
    ws->withChanges([&] {
        add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("One")}, {QStringLiteral("text"), QStringLiteral("Body")}, {QStringLiteral("status"), QStringLiteral("draft")}});
        created = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Spring")}}).id();
    });
    ws->set(QStringLiteral("theme"), QStringLiteral("graphite"));
    ws->selectProject(created);
    EXPECT_GE(records.count() + settings.count() + projects.count(), 3) << "several signals";
    EXPECT_EQ(window->workspaceRefreshes(), before) << "nothing while the write is under way";
    for (int seen : seenDuringWrite)
        EXPECT_EQ(seen, before);
    QApplication::processEvents();
    EXPECT_EQ(window->workspaceRefreshes(), before + 1);
    // What changed shows: the new project's row, selected, its crumb, and the theme.
    EXPECT_GE(projectList()->projects()->rowOf(created), 0);
    EXPECT_EQ(projectList()->projects()->selectedID(), created);
    EXPECT_EQ(crumb(QStringLiteral("crumb.workspace")), QStringLiteral("Spring"));
    EXPECT_EQ(window->theme(), StudioTheme::graphite);
    QApplication::processEvents();
    EXPECT_EQ(window->workspaceRefreshes(), before + 1) << "and nothing more";
}

} // namespace
} // namespace quillmere
