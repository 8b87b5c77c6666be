// The main window at start and around its agents: a workspace that failed to open, agent access
// and invitations, reminders, and Escape over routes and sheets.
#include "support/QtWaits.h"
#include "WorkspaceWindowFixture.h"
#include "library/ui/LibraryListModel.h"
#include "model/IdeaStage.h"
#include "workspace/WorkspaceDatabase.h"
#include "workspace/WorkspaceFileWatch.h"

namespace quillmere {
namespace {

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
    ASSERT_TRUE(test::pressKey(&window, Qt::Key_N, Qt::ControlModifier));
    EXPECT_FALSE(window.route().has_value());
    EXPECT_TRUE(window.findChild<QWidget*>(QStringLiteral("quick.settings"))->isVisible());
    window.grab().save(test::outputFolder(QStringLiteral("window")) + QStringLiteral("/startup-error.png"));
}

// A workspace opening in the background: the window's first paint shows the project with its list
// and no counts yet, and the drafts and the counts follow once the records are in.
// The workspace folder inside the test's folder, with the preferences kept there too rather than
// in the user's own.
QString workspaceIn(const test::TempFolder& folder)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.file(QStringLiteral("preferences")));
    return folder.file(QStringLiteral("ws"));
}

// The count on the sidebar's Post ideas row.
QLabel* ideasBadge(const WorkspaceWindow& window)
{
    return window.findChild<StudioRow*>(QStringLiteral("page.Post ideas"))->findChild<QLabel*>(QStringLiteral("badge"));
}

// A workspace at `path` holding `count` drafts and `ideas` open post ideas; returns how many
// drafts the drafts page lists.
int seedDrafts(const QString& path, int count, int ideas = 0)
{
    Workspace seeded(path);
    for (int i = 0; i < count; ++i) {
        WorkspaceRecord draft = WorkspaceRecord::newRecord(QStringLiteral("draft"), seeded.projectID(), seeded.now());
        draft.setText(QStringLiteral("content"), QStringLiteral("Draft number %1").arg(i));
        seeded.save(draft);
    }
    for (int i = 0; i < ideas; ++i) {
        WorkspaceRecord idea = WorkspaceRecord::newRecord(QStringLiteral("idea"), seeded.projectID(), seeded.now());
        idea.setText(QStringLiteral("topic"), QStringLiteral("Idea number %1").arg(i));
        idea.setText(QStringLiteral("text"), QStringLiteral("What idea number %1 is about").arg(i));
        idea.setText(QStringLiteral("status"), rawValue(IdeaStage::draft));
        seeded.save(idea);
    }
    return int(seeded.workspaceDrafts().size());
}

TEST(WindowStartup, AWorkspaceOpeningInTheBackgroundPaintsFirstAndListsItsDraftsOnceIn)
{
    test::TempFolder folder;
    const QString path = workspaceIn(folder);
    // A new workspace has no ideas of its own: three give the Post ideas row a count to wait for.
    const int drafts = seedDrafts(path, 300, 3);
    Workspace ws(path, nullptr, Workspace::Opening::inBackground);
    ASSERT_FALSE(ws.isLoaded());
    // However quick the open, the window is first painted without its records here.
    ws.holdOpenAnnouncement(true);
    const auto services = test::fakeServices();
    services->watch(ws);
    WorkspaceWindow window(ws, *services);
    window.resize(1280, 720);
    auto* list = window.findChild<QListView*>(QStringLiteral("library.list"));
    auto* empty = window.findChild<QLabel*>(QStringLiteral("library.empty"));
    auto* badge = ideasBadge(window);
    ASSERT_TRUE(list && empty && badge);
    // What the window's first paint shows.
    struct FirstPaint : QObject {
        std::function<void()> seen;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && seen)
                std::exchange(seen, nullptr)();
            return false;
        }
    } firstPaint;
    bool painted = false;
    QStringList firstScreen;
    firstPaint.seen = [&] {
        painted = true;
        EXPECT_FALSE(ws.isLoaded());
        // The first look read the latest drafts: the list's first screen, before the records.
        EXPECT_EQ(list->model()->rowCount(), WorkspaceDatabase::latestCount);
        for (int row = 0; row < list->model()->rowCount(); ++row)
            firstScreen << list->model()->index(row, 0).data(library::LibraryListModel::idRole).toString();
        EXPECT_FALSE(empty->isVisibleTo(&window));
        EXPECT_FALSE(badge->isVisibleTo(&window));
    };
    window.installEventFilter(&firstPaint);
    QSignalSpy loaded(&ws, &Workspace::loaded);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(painted);
    EXPECT_FALSE(ws.isLoaded());
    window.grab().save(test::outputFolder(QStringLiteral("window")) + QStringLiteral("/opening-first-paint.png"));
    // An open that takes long leaves the first screen as it is, rather than a word that it opens.
    QTest::qWait(600);
    EXPECT_TRUE(list->isVisibleTo(&window));
    EXPECT_FALSE(empty->isVisibleTo(&window));
    EXPECT_EQ(list->model()->rowCount(), WorkspaceDatabase::latestCount);
    ws.holdOpenAnnouncement(false);

    ASSERT_TRUE(loaded.wait(10000));
    QTRY_VERIFY(list->isVisibleTo(&window));
    EXPECT_FALSE(empty->isVisibleTo(&window));
    EXPECT_EQ(list->model()->rowCount(), drafts);
    // The first screen was the top of the whole list.
    for (int row = 0; row < firstScreen.size(); ++row)
        EXPECT_EQ(list->model()->index(row, 0).data(library::LibraryListModel::idRole).toString(), firstScreen.at(row)) << row;
    QTRY_VERIFY(badge->isVisibleTo(&window));
    EXPECT_EQ(badge->text(), QStringLiteral("3"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window.grab().save(test::outputFolder(QStringLiteral("window")) + QStringLiteral("/opening-listed.png"));
}

// Opened with its records left on disk, the window lists its drafts from the store and follows
// a save here, a save by another connection and a draft moved to the trash there.
TEST(WindowStartup, AWorkspaceLeftOnDiskListsItsDraftsAndFollowsWritesHereAndElsewhere)
{
    test::TempFolder folder;
    const QString path = workspaceIn(folder);
    const int drafts = seedDrafts(path, 120, 3);
    Workspace ws(path, nullptr, Workspace::Opening::inBackgroundOnDemand);
    const auto services = test::fakeServices();
    services->watch(ws);
    WorkspaceWindow window(ws, *services);
    window.resize(1280, 720);
    auto* list = window.findChild<QListView*>(QStringLiteral("library.list"));
    ASSERT_TRUE(list);
    QSignalSpy loaded(&ws, &Workspace::loaded);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    if (!ws.isLoaded())
        ASSERT_TRUE(loaded.wait(10000));
    // As the application watches the file for other processes' writes.
    WorkspaceFileWatch watch(ws);
    QTRY_COMPARE(list->model()->rowCount(), drafts);
    // The badges were counted while the workspace opened.
    auto* ideas = ideasBadge(window);
    ASSERT_TRUE(ideas);
    QTRY_COMPARE(ideas->text(), QStringLiteral("3"));
    const auto idAt = [&](int row) { return list->model()->index(row, 0).data(library::LibraryListModel::idRole).toString(); };
    const auto listed = [&](const QString& id) {
        for (int row = 0; row < list->model()->rowCount(); ++row)
            if (idAt(row) == id)
                return true;
        return false;
    };

    WorkspaceRecord mine = WorkspaceRecord::newRecord(QStringLiteral("draft"), ws.projectID(), ws.now());
    mine.setText(QStringLiteral("content"), QStringLiteral("Written in the window"));
    mine = ws.save(mine);
    QTRY_COMPARE(list->model()->rowCount(), drafts + 1);
    EXPECT_EQ(idAt(0), mine.id());

    QString theirs;
    QString trashed;
    {
        Workspace other(path);
        WorkspaceRecord draft = WorkspaceRecord::newRecord(QStringLiteral("draft"), other.projectID(), other.now());
        draft.setText(QStringLiteral("content"), QStringLiteral("Written by another connection"));
        theirs = other.save(draft).id();
        const WorkspaceRecord last = other.workspaceDrafts().last();
        trashed = last.id();
        other.trashLibraryItem(last);
    }
    QTRY_VERIFY(listed(theirs));
    QTRY_VERIFY(!listed(trashed));
    EXPECT_EQ(list->model()->rowCount(), drafts + 1);
    EXPECT_EQ(idAt(0), theirs);
    // Nothing the window showed or followed read every record.
    EXPECT_FALSE(ws.recordsRead());
    window.grab().save(test::outputFolder(QStringLiteral("window")) + QStringLiteral("/on-demand-followed.png"));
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

// A row that is no record fails the open as the app opens a workspace, in the background with
// the lists read on demand: the window shows why instead of the workspace, and writes nothing.
TEST(WindowStartup, ARowThatIsNoRecordIsShownOnTheStartupPage)
{
    const struct {
        const char* row;
        const char* said;
    } cases[] = {
        {"INSERT INTO records (id, kind, project_id, payload) VALUES ('listed', 'idea', NULL, '[]')",
         "The workspace contains an invalid idea record."},
        {"INSERT INTO records (id, kind, project_id, payload) VALUES ('nameless', 'source', NULL, '{\"title\": \"Pier\"}')",
         "The workspace contains an invalid source record."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        test::TempFolder folder;
        const QString path = workspaceIn(folder);
        seedDrafts(path, 3);
        const QString file = QDir(path).filePath(QStringLiteral("workspace.sqlite"));
        test::plantInFile(file, c.row);
        const QByteArray before = test::fileBytes(file);
        {
            Workspace ws(path, nullptr, Workspace::Opening::inBackgroundOnDemand);
            const auto services = test::fakeServices();
            WorkspaceWindow window(ws, *services);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            ASSERT_TRUE(test::waitUntil([&] {
                auto* description = window.findChild<QLabel*>(QStringLiteral("startupError.description"));
                return description && description->isVisible();
            }));
            EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("startupError.description"))->text(), QString::fromUtf8(c.said));
            EXPECT_FALSE(window.findChild<QWidget*>(QStringLiteral("sidebar"))->isVisible());
            window.grab().save(test::outputFolder(QStringLiteral("window")) + QStringLiteral("/startup-row-no-record.png"));
        }
        EXPECT_EQ(test::fileBytes(file), before);
    }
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
    ASSERT_TRUE(test::clickOn(dismiss));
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
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier));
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
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Escape));
    EXPECT_FALSE(window->route().has_value());

    // The record editor of a new idea closes on Escape too.
    click(QStringLiteral("page.Writing studio"));
    ASSERT_TRUE(window->route().has_value());
    EXPECT_TRUE(visible(QStringLiteral("recordEditor")));
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Escape));
    EXPECT_FALSE(window->route().has_value());

    // Unsaved changes are asked about first; keeping them keeps the route.
    click(QStringLiteral("quickX.open"));
    window->markDirty(true);
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Escape));
    ASSERT_NE(window->guardDialog(), nullptr);
    EXPECT_TRUE(window->route().has_value());
    auto* keep = window->guardDialog()->findChild<QAbstractButton*>(QStringLiteral("unsavedChanges.keep"));
    ASSERT_NE(keep, nullptr);
    ASSERT_TRUE(test::clickOn(keep));
    ASSERT_TRUE(test::waitUntil([&] { return window->guardDialog() == nullptr; }));
    EXPECT_TRUE(window->route().has_value());
    window->markDirty(false);
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Escape));
    EXPECT_FALSE(window->route().has_value());

    // A sheet in a window of its own closes on Escape as well.
    click(QStringLiteral("agentInvitation.open"));
    ASSERT_TRUE(test::waitUntil([&] { return visible(QStringLiteral("connectionGuide")); }));
    ASSERT_TRUE(test::pressKey(find(QStringLiteral("connectionGuide")), Qt::Key_Escape));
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


} // namespace
} // namespace quillmere
