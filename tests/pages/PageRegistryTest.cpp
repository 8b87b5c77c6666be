// The page kit's registry: what a route does (its feature's handler, its editor, or the frame of an
// editor not built yet), where records go, the sidebar rows' routes, and one page state per type.
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "support/RecordingNavigator.h"
#include "support/WorkspaceFixture.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere {
namespace {

struct PlainRoute {
    int value = 0;
};
struct ReviewRoute {
    static constexpr const char* title = "Review";
    QString text{};
};
struct SendRoute {
    static constexpr const char* title = "Send";
    static constexpr bool coversWindow = false;
};

class CountingState final : public PageState {
public:
    explicit CountingState(Navigator&) {}
    int count = 0;
};

class PageRegistryTest : public test::WorkspaceFixture {};

TEST_F(PageRegistryTest, ARouteGoesToItsHandlerOrItsEditor)
{
    PageRegistry registry;
    QList<int> handled;
    registry.addHandler<PlainRoute>([&](const PlainRoute& route, Navigator&) { handled << route.value; });
    test::RecordingNavigator navigator(*workspace, registry);

    // A handled route is its feature's: no editor.
    EXPECT_TRUE(registry.handle(PlainRoute{7}, navigator));
    EXPECT_EQ(handled, QList<int>{7});
    EXPECT_FALSE(registry.handle(ReviewRoute{}, navigator));

    // An editor route carries its title and how much it covers.
    const Route review = ReviewRoute{QStringLiteral("Words")};
    EXPECT_EQ(review.title(), QStringLiteral("Review"));
    EXPECT_TRUE(review.coversWindow());
    EXPECT_FALSE(Route(SendRoute{}).coversWindow());
    EXPECT_FALSE(Route(PlainRoute{}).title().has_value());
    EXPECT_EQ(review.as<ReviewRoute>()->text, QStringLiteral("Words"));
    EXPECT_EQ(review.as<PlainRoute>(), nullptr);
    registry.addEditor<ReviewRoute>([](const ReviewRoute& route, Navigator&) { return new QLabel(route.text); });
    std::unique_ptr<QWidget> editor(registry.createEditor(review, navigator));
    EXPECT_EQ(static_cast<QLabel*>(editor.get())->text(), QStringLiteral("Words"));

    // A route that is neither handled nor an editor route builds nothing.
    EXPECT_EQ(registry.createEditor(Route(PlainRoute{}), navigator), nullptr);
}

TEST_F(PageRegistryTest, RecordsGoToTheFirstOpenerThatTakesThemAndTheRestToTheDefault)
{
    PageRegistry registry;
    QStringList asked;
    registry.addOpener([&](const WorkspaceRecord& record, Navigator&) {
        asked << QStringLiteral("published");
        return record.kind == QLatin1String("newsletter");
    });
    registry.addOpener([&](const WorkspaceRecord& record, Navigator&) {
        asked << QStringLiteral("drafts");
        return record.kind == QLatin1String("draft") || record.kind == QLatin1String("newsletter");
    });
    registry.setDefaultOpener([&](const WorkspaceRecord&, Navigator&) { asked << QStringLiteral("default"); });
    test::RecordingNavigator navigator(*workspace, registry);

    const struct {
        const char* kind;
        QStringList asked;
    } cases[] = {
        {"newsletter", {"published"}},
        {"draft", {"published", "drafts"}},
        {"idea", {"published", "drafts", "default"}},
    };
    for (const auto& c : cases) {
        asked.clear();
        registry.open(WorkspaceRecord::newRecord(QString::fromLatin1(c.kind), projectID, QDateTime::currentDateTimeUtc()), navigator);
        EXPECT_EQ(asked, c.asked) << c.kind;
    }
}

TEST_F(PageRegistryTest, SidebarRowsAskForTheirRouteAndEachWindowHasItsOwnStates)
{
    PageRegistry registry;
    registry.setPress(WorkspacePage::published, PlainRoute{3});
    registry.addState<CountingState>();
    EXPECT_EQ(registry.press(WorkspacePage::published).as<PlainRoute>()->value, 3);
    ASSERT_TRUE(registry.press(WorkspacePage::research).is<PageRoute>());
    EXPECT_EQ(registry.press(WorkspacePage::research).as<PageRoute>()->page, WorkspacePage::research);

    test::RecordingNavigator first(*workspace, registry);
    test::RecordingNavigator second(*workspace, registry);
    first.state<CountingState>().count = 2;
    EXPECT_EQ(first.state<CountingState>().count, 2);
    EXPECT_EQ(second.state<CountingState>().count, 0);
    EXPECT_EQ(registry.createStates(first).all().size(), 1u);
}

// On a workspace whose records stay on disk, as the window keeps it: a record of another project
// that still exists selects it, one of a project in Trash or gone leaves the selection, and
// nothing reads every record.
TEST_F(PageRegistryTest, ARecordOpenedFromAnotherProjectSelectsItWithoutReadingEveryRecord)
{
    const QString other = add(QStringLiteral("project"), {{"name", "Other"}}).id();
    WorkspaceRecord binnedProject = add(QStringLiteral("project"), {{"name", "Binned"}});
    binnedProject.setText(QStringLiteral("trashedAt"), QStringLiteral("2026-01-01T00:00:00.000Z"));
    const QString binned = putRecord(binnedProject).id();
    workspace->selectProject(projectID);
    for (int i = 0; i < 20; ++i)
        put(QStringLiteral("draft"), {{"content", "Filler"}}, projectID);
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    const auto draftOf = [this](const QString& project) {
        return WorkspaceRecord::newRecord(QStringLiteral("draft"), project, workspace->now());
    };

    followRecordProject(*workspace, draftOf(binned));
    followRecordProject(*workspace, draftOf(QStringLiteral("gone")));
    EXPECT_EQ(workspace->projectID(), projectID);
    followRecordProject(*workspace, draftOf(other));
    EXPECT_EQ(workspace->projectID(), other);
    EXPECT_FALSE(workspace->recordsRead());
}

} // namespace
} // namespace quillmere
