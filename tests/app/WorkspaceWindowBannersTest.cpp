// The main window's badges, banners, reminders over routes, and editing posts in place.
#include "support/QtWaits.h"
#include "WorkspaceWindowFixture.h"

#include "publishing/ui/PublicationReviewPage.h"
#include "scheduling/ScheduleListing.h"

namespace quillmere {
namespace {

// One unread mention, stored as a fetched page of the inbox stores it: outside every project and
// titled by its author.
QString storeMention(Workspace& workspace, const QString& postID)
{
    // The project is left empty because mentions belong to the account and not to a project. The
    // id is put together from platform, account and post, so post 7 becomes "reply-x-1-7", and it
    // is returned for later steps to find the mention by.
    WorkspaceRecord mention = WorkspaceRecord::newRecord(QStringLiteral("reply-inbox"), QString(), workspace.now());
    mention.setText(QStringLiteral("id"), QStringLiteral("reply-x-1-") + postID);
    mention.setText(QStringLiteral("accountId"), QStringLiteral("1"));
    mention.setText(QStringLiteral("postId"), postID);
    mention.setText(QStringLiteral("platform"), QStringLiteral("x"));
    mention.setText(QStringLiteral("author"), QStringLiteral("ana"));
    mention.setText(QStringLiteral("text"), QStringLiteral("Hi"));
    audience::saveReplyPage(workspace, {mention}, QStringLiteral("1:"), {});
    return mention.id();
}

// Compares three ways to the same numbers: the count for one page, the counts of all pages taken
// in one pass, and the text the sidebar shows.
TEST_F(WindowTest, BadgesCountByTheirRules)
{
    add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("One")}, {QStringLiteral("text"), QStringLiteral("Body")}, {QStringLiteral("status"), QStringLiteral("draft")}});
    add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("Two")}, {QStringLiteral("text"), QStringLiteral("Body")}, {QStringLiteral("status"), QStringLiteral("draft")}});
    storeMention(*ws, QStringLiteral("7"));
    EXPECT_EQ(pageBadgeCount(*ws, WorkspacePage::ideas), 2);
    EXPECT_EQ(pageBadgeCount(*ws, WorkspacePage::replies), 1);
    // No value is different from zero: this page has no badge at all, while a page with nothing to
    // count has a badge that stays hidden.
    EXPECT_EQ(pageBadgeCount(*ws, WorkspacePage::analytics), std::nullopt);
    // The counts of one pass agree with the lists each page shows, for the selected project only.
    const QString selected = ws->projectID();
    const QString elsewhere = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Elsewhere")}}).id();
    // New records go to the selected project, so it is selected while they are added and left
    // again before counting. The third idea must not raise the count of 2.
    ws->selectProject(elsewhere);
    add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("Three")}, {QStringLiteral("text"), QStringLiteral("Body")}, {QStringLiteral("status"), QStringLiteral("draft")}});
    add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Post")}});
    ws->selectProject(selected);
    const PageBadgeCounts counts = pageBadgeCounts(*ws);
    EXPECT_EQ(counts.ideas, 2);
    EXPECT_EQ(counts.library, ws->workspaceDrafts().size());
    EXPECT_EQ(counts.trash, ws->trashedRecords().size());
    // Pages without a badge are compared too; both functions must give no value for them.
    for (WorkspacePage page : allWorkspacePages)
        EXPECT_EQ(counts.of(page), pageBadgeCount(*ws, page)) << rawValue(page).toStdString();
    // The sidebar catches up once the saves are done.
    QApplication::processEvents();
    auto* badge = find<StudioRow>(QStringLiteral("page.Post ideas"))->findChild<QLabel*>(QStringLiteral("badge"));
    ASSERT_NE(badge, nullptr);
    // Asks whether the badge would show if the window did, so the answer does not depend on the
    // window being on screen.
    EXPECT_TRUE(badge->isVisibleTo(window.get()));
    EXPECT_EQ(badge->text(), QStringLiteral("2"));
    auto* none = find<StudioRow>(QStringLiteral("page.Analytics"))->findChild<QLabel*>(QStringLiteral("badge"));
    EXPECT_FALSE(none->isVisibleTo(window.get()));
}

// Posts whose outcome nobody could confirm are counted with the scheduled ones, as the schedule
// lists them, so that the sidebar points the writer at them.
TEST_F(WindowTest, ScheduledBadgeCountsWhatTheScheduleLists)
{
    // Three posts with three statuses: the queued and the uncertain one count, the ready one has
    // not been scheduled and does not, which gives 2.
    const QString queued = QStringLiteral("queued");
    add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Queued")}, {QStringLiteral("schedule"), QJsonObject{{QStringLiteral("status"), queued}}}});
    add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Unsure")}, {QStringLiteral("schedule"), QJsonObject{{QStringLiteral("status"), QStringLiteral("uncertain")}}}});
    add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Ready")}, {QStringLiteral("schedule"), QJsonObject{{QStringLiteral("status"), QStringLiteral("ready")}}}});
    EXPECT_EQ(pageBadgeCount(*ws, WorkspacePage::schedule), 2);
    EXPECT_EQ(pageBadgeCount(*ws, WorkspacePage::schedule), scheduling::scheduledCount(ws->records()));
}

// The sidebar keeps its badges from the records each write replaced; after every step of a mixed
// sequence they show what a full count of the workspace gives.
TEST_F(WindowTest, ABadgeThatShowsAfterAThemeChangeIsFramedInThatTheme)
{
    const QColor paperRule = window->studioPalette().rule();
    ws->set(QStringLiteral("theme"), QStringLiteral("graphite"));
    QApplication::processEvents();
    const QColor graphiteRule = window->studioPalette().rule();
    // The frame colours of the two themes must differ, or the pixel compared at the end could not
    // tell them apart.
    ASSERT_NE(graphiteRule.rgb(), paperRule.rgb());
    auto* badge = find<StudioRow>(QStringLiteral("page.Replies"))->findChild<QLabel*>(QStringLiteral("badge"));
    ASSERT_NE(badge, nullptr);
    // The badge has to be hidden while the theme changes. That is the case under test: a widget
    // not shown at the time must still wear the new theme when it appears.
    ASSERT_FALSE(badge->isVisibleTo(window.get()));
    storeMention(*ws, QStringLiteral("7"));
    QApplication::processEvents();
    ASSERT_TRUE(badge->isVisibleTo(window.get()));
    const QImage picture = badge->grab().toImage();
    // The leftmost pixel at half height lies on the frame and away from the corners.
    EXPECT_EQ(picture.pixelColor(0, picture.height() / 2).rgb(), graphiteRule.rgb());
}

// Runs a list of writes in order and compares the sidebar with a full count after each one, so a
// badge that drifts is reported with the name of the step that caused it.
TEST_F(WindowTest, BadgesFollowEveryWriteAsAFullCountWould)
{
    // Looks in the lists and in the trash, because the idea moves between them during the steps.
    // It returns a copy, which stays valid when a later save changes the lists. An unknown id is
    // reported as a failure and yields an empty record, since a function with a result cannot use
    // ASSERT.
    const auto stored = [&](const QString& id) {
        for (const QList<WorkspaceRecord>* list : {&ws->records(), &ws->trashedRecords()})
            for (const WorkspaceRecord& record : *list)
                if (record.id() == id)
                    return record;
        ADD_FAILURE() << "no record " << id.toStdString();
        return WorkspaceRecord();
    };
    // Changes one field on a copy of the stored record and saves the whole, so the other fields
    // keep their values.
    const auto edited = [&](const QString& id, const QString& key, const QJsonValue& value) {
        WorkspaceRecord record = stored(id);
        record.fields.insert(key, value);
        ws->save(record);
    };
    const QString first = ws->projectID();
    // Filled in by the steps that create the records and read by later ones through the reference
    // captures. The steps therefore depend on their order and cannot be moved or left out freely.
    QString idea, post, mention, second;
    // A second connection to the same folder, playing the part of another process. It stays open
    // through all steps and falls behind until it is refreshed.
    Workspace other(folder.file(QStringLiteral("ws")));
    ASSERT_FALSE(other.startupError().has_value());
    const QJsonObject queued{{QStringLiteral("status"), QStringLiteral("queued")}};
    const QJsonObject draftIdea{{QStringLiteral("topic"), QStringLiteral("Topic")}, {QStringLiteral("text"), QStringLiteral("Body")}, {QStringLiteral("status"), QStringLiteral("draft")}};

    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"an idea in draft", [&] { idea = add(QStringLiteral("idea"), draftIdea).id(); }},
        {"a queued post", [&] { post = add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Post")}, {QStringLiteral("schedule"), queued}}).id(); }},
        {"an unread mention", [&] { mention = storeMention(*ws, QStringLiteral("7")); }},
        {"a scheduled newsletter", [&] { add(QStringLiteral("newsletter"), {{QStringLiteral("title"), QStringLiteral("Issue")}, {QStringLiteral("state"), QStringLiteral("scheduled")}}); }},
        {"the post edited", [&] { edited(post, QStringLiteral("content"), QStringLiteral("Edited")); }},
        {"the mention read", [&] { audience::markReply(*ws, mention, QStringLiteral("read")); }},
        {"the post posted", [&] { edited(post, QStringLiteral("schedule"), QJsonObject{{QStringLiteral("status"), QStringLiteral("posted")}}); }},
        {"the idea trashed", [&] { ws->trashLibraryItem(stored(idea)); }},
        {"the idea restored", [&] { ws->restoreLibraryItem(stored(idea)); }},
        {"two saves in one transaction", [&] {
             // Both saves arrive as one change, so the badges must take in two records of
             // different kinds at once.
             ws->withChanges([&] {
                 add(QStringLiteral("idea"), draftIdea);
                 add(QStringLiteral("script"), {{QStringLiteral("title"), QStringLiteral("Script")}});
             });
         }},
        {"a transaction that fails after a save", [&] {
             // The exception undoes the save made before it. A badge that had already counted that
             // idea would now be one too high.
             EXPECT_THROW(ws->withChanges([&] {
                 add(QStringLiteral("idea"), draftIdea);
                 throw WorkspaceError(QStringLiteral("Refused."));
             }), WorkspaceError);
         }},
        {"another process's write", [&] {
             // Both sides need a refresh: the other connection before it writes, to catch up with
             // the earlier steps, and this workspace afterwards, to see the new idea.
             other.refreshAfterExternalWrite();
             WorkspaceRecord record = WorkspaceRecord::newRecord(QStringLiteral("idea"), first, QDateTime::currentDateTimeUtc());
             for (auto it = draftIdea.begin(); it != draftIdea.end(); ++it)
                 record.fields.insert(it.key(), it.value());
             other.save(record);
             ws->refreshAfterExternalWrite();
         }},
        {"another project, selected, with a draft", [&] {
             // Selecting another project changes what the badges count without any record being
             // edited, and the draft is then added on top of the new counts.
             second = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Second")}}).id();
             ws->selectProject(second);
             add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("There")}});
         }},
        {"the first project selected back, then a save", [&] {
             // The save follows the switch at once, with no events handled in between, so the
             // sidebar meets both changes together.
             ws->selectProject(first);
             add(QStringLiteral("idea"), draftIdea);
         }},
        {"the idea trashed and deleted", [&] {
             // The second lookup finds the idea in the trash, where the first line has just put
             // it. Deleting it must lower the trash count again.
             ws->trashLibraryItem(stored(idea));
             ws->deleteLibraryItem(stored(idea));
         }},
    };
    PageBadgeCounts highest;
    for (const auto& [name, step] : steps) {
        step();
        // The sidebar is brought up to date when events are handled and not inside the write, so
        // it must be given that chance before it is read.
        QApplication::processEvents();
        const PageBadgeCounts counts = pageBadgeCounts(*ws);
        for (WorkspacePage page : allWorkspacePages) {
            const std::optional<int> expected = counts.of(page);
            if (!expected)
                continue;
            auto* badge = find<StudioRow>(QStringLiteral("page.") + rawValue(page))->findChild<QLabel*>(QStringLiteral("badge"));
            ASSERT_NE(badge, nullptr);
            // A hidden badge stands for zero, whatever text it still holds from before.
            const int shown = badge->isVisibleTo(window.get()) ? badge->text().toInt() : 0;
            EXPECT_EQ(shown, *expected) << name << ": " << rawValue(page).toStdString();
        }
        // Keeps the largest value of each count over all steps. Without it the comparisons above
        // would also pass if a badge and its count had both stayed at zero throughout.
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

// A workspace opened on demand counts its badges from the store, as the lists would count them,
// without reading the lists; its tally counts again after each write until they are read, and
// follows each write by its records from then on.
TEST_F(WindowTest, BadgesOfAWorkspaceOpenedOnDemandAreTheListsCountsWithoutTheLists)
{
    const QString here = ws->projectID();
    const QString elsewhere = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Elsewhere")}}).id();
    // Stored as the selected project, for the workspace opened next to find.
    ws->selectProject(here);
    // A schedule with or without a slot time. The table needs both forms, since a post being
    // posted in its slot and one being posted now share the same status.
    const auto slot = [](const char* status, bool withSlot = false) {
        QJsonObject schedule{{QStringLiteral("status"), QLatin1String(status)}};
        if (withSlot)
            schedule.insert(QStringLiteral("slotAt"), QStringLiteral("2030-01-02T10:00:00Z"));
        return schedule;
    };
    // One record to store: a description that becomes its title, its kind, whether it belongs to
    // the selected project or to the other one, and the fields that decide where it counts.
    struct Row {
        const char* what;
        const char* kind;
        bool ofHere;
        QJsonObject fields;
    };
    const QString trashed = QStringLiteral("2026-01-01T00:00:00Z");
    // Most kinds appear in a form that a badge counts and in forms close to it that it leaves out:
    // another status, the other project or the trash. The single idea counted is the draft here;
    // the one elsewhere, the used one and the skipped one are not. The one mention counted is the
    // unread one outside the trash, even though the row stores it under the other project. A new
    // row changes the totals below.
    const std::vector<Row> rows{
        {"an idea in draft", "idea", true, {{"status", "draft"}}},
        {"an idea in draft elsewhere", "idea", false, {{"status", "draft"}}},
        {"an idea used", "idea", true, {{"status", "used"}}},
        {"an idea skipped", "idea", true, {{"status", "skipped"}}},
        {"a queued post", "draft", true, {{"schedule", slot("queued", true)}}},
        {"a due post elsewhere", "draft", false, {{"schedule", slot("due", true)}}},
        {"a queued post made into a LinkedIn article", "draft", true,
         {{"schedule", slot("queued", true)}, {"linkedinArticleID", "li-1"}}},
        {"a post being posted in its slot", "draft", true, {{"schedule", slot("posting", true)}}},
        {"a post being posted now", "draft", true, {{"schedule", slot("posting")}}},
        {"an uncertain post", "draft", true, {{"schedule", slot("uncertain")}}},
        {"a posted post", "draft", true, {{"schedule", slot("posted")}}},
        {"a ready post", "draft", true, {{"schedule", slot("ready")}}},
        {"a post without a schedule", "draft", true, {}},
        {"a queued post in the trash", "draft", true, {{"schedule", slot("queued", true)}, {"trashedAt", trashed}}},
        {"a scheduled newsletter elsewhere", "newsletter", false, {{"state", "scheduled"}}},
        {"a newsletter being sent", "newsletter", true, {{"state", "releasing"}}},
        {"a published newsletter", "newsletter", true, {{"state", "published"}}},
        {"a newsletter draft", "newsletter", true, {{"state", "draft"}}},
        {"a script", "script", true, {}},
        {"a script elsewhere", "script", false, {}},
        {"an article draft", "article", true, {{"state", "draft"}, {"platform", "x"}}},
        {"an article with its link", "article", true, {{"state", "draft"}, {"articleURL", "https://x.com/i/article/1"}}},
        {"a published article", "article", true, {{"state", "published"}}},
        {"a LinkedIn article the lists never show", "article", true, {{"state", "draft"}, {"platform", "linkedin"}}},
        {"an article in the trash", "article", true, {{"state", "draft"}, {"trashedAt", trashed}}},
        {"an unread mention", "reply-inbox", false, {{"status", "unread"}}},
        {"a read mention", "reply-inbox", false, {{"status", "read"}}},
        {"an unread mention in the trash", "reply-inbox", false, {{"status", "unread"}, {"trashedAt", trashed}}},
    };
    QList<WorkspaceRecord> records;
    for (const Row& row : rows) {
        WorkspaceRecord record =
            WorkspaceRecord::newRecord(QLatin1String(row.kind), row.ofHere ? here : elsewhere, ws->now());
        record.setText(QStringLiteral("title"), QLatin1String(row.what));
        for (auto it = row.fields.begin(); it != row.fields.end(); ++it)
            record.fields.insert(it.key(), it.value());
        records.append(record);
    }
    ws->put(records);
    const PageBadgeCounts listed = pageBadgeCounts(*ws);
    // Each badge counts records of the table (and the new workspace's sample draft), and leaves others out.
    EXPECT_EQ(listed, (PageBadgeCounts{.ideas = 1, .schedule = 6, .replies = 1, .library = 12, .trash = 4}));

    // A second connection that does not load its lists on opening. It finds the same records and
    // the same selected project in the store.
    Workspace lazy(folder.file(QStringLiteral("ws")), nullptr, Workspace::Opening::onDemand);
    ASSERT_FALSE(lazy.startupError());
    // The counts depend on the selected project, so the comparisons below mean something only if
    // both workspaces have the same one selected.
    ASSERT_EQ(lazy.projectID(), here);
    EXPECT_EQ(pageBadgeCounts(lazy), listed);
    PageBadgeTally tally;
    EXPECT_EQ(tally.counts(lazy), listed);
    // Neither the direct count nor the tally may have caused the lists to be read; opening on
    // demand would otherwise save nothing.
    EXPECT_FALSE(lazy.recordsRead());

    // Another selected project counts its own; writes of another connection are counted again each time.
    const auto fresh = [&] {
        // The yardstick for the rest of the test: a workspace opened anew in the ordinary way,
        // which carries no state over from earlier writes.
        const Workspace now(folder.file(QStringLiteral("ws")));
        return pageBadgeCounts(now);
    };
    // The order matters. The refresh takes in what the other connection wrote, the tally then
    // follows that change, and the counts are asked for last.
    const auto follow = [&] {
        lazy.refreshAfterExternalWrite();
        tally.follow(lazy);
        return tally.counts(lazy);
    };
    const QJsonObject draftIdea{{QStringLiteral("topic"), QStringLiteral("Topic")}, {QStringLiteral("text"), QStringLiteral("Body")},
                                {QStringLiteral("status"), QStringLiteral("draft")}};
    // The selection is kept in the store, so the workspace opened in the next block starts on this
    // project.
    ws->selectProject(elsewhere);
    {
        const Workspace there(folder.file(QStringLiteral("ws")), nullptr, Workspace::Opening::onDemand);
        EXPECT_EQ(pageBadgeCounts(there), fresh());
        // Fixes the number as well, so that two equally empty counts cannot pass as agreement.
        EXPECT_EQ(pageBadgeCounts(there).library, 3);
        EXPECT_FALSE(there.recordsRead());
    }
    ws->selectProject(here);
    add(QStringLiteral("idea"), draftIdea);
    EXPECT_EQ(follow(), fresh());
    ws->trashLibraryItem(ws->records().first());
    EXPECT_EQ(follow(), fresh());
    // One draft idea from the table and one just added make 2, and the record trashed was one of
    // them, which leaves 1.
    EXPECT_EQ(follow().ideas, 1);
    EXPECT_FALSE(lazy.recordsRead());

    // Once the lists are read the tally takes each write in by its records.
    ASSERT_FALSE(lazy.records().isEmpty());
    EXPECT_EQ(tally.counts(lazy), fresh());
    WorkspaceRecord idea = WorkspaceRecord::newRecord(QStringLiteral("idea"), here, lazy.now());
    for (auto it = draftIdea.begin(); it != draftIdea.end(); ++it)
        idea.fields.insert(it.key(), it.value());
    // This save goes through the on-demand workspace itself, so no refresh comes before the tally
    // follows it.
    lazy.save(idea);
    tally.follow(lazy);
    EXPECT_EQ(tally.counts(lazy), fresh());
    // The count of 1 from before plus the idea just saved.
    EXPECT_EQ(tally.counts(lazy).ideas, 2);
}

TEST_F(WindowTest, SidebarRowsAndTheProductNameTellAssistiveTechnologyWhatTheyAre)
{
    const QString first = ws->projects().at(0).id();
    const QString second = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Second")}}).id();
    QApplication::processEvents();

    // The interface is kept across the click below, so the selected state must be answered from
    // the row as it is now and not from when the interface was asked for.
    QAccessibleInterface* research = QAccessible::queryAccessibleInterface(find(QStringLiteral("page.Research")));
    ASSERT_NE(research, nullptr);
    EXPECT_EQ(research->text(QAccessible::Name), QStringLiteral("Research"));
    EXPECT_FALSE(research->state().selected);
    click(QStringLiteral("page.Research"));
    EXPECT_TRUE(research->state().selected);

    // Asked for again at each use, so that no pointer is kept across a change of the project
    // order.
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
    // Page rows offer actions too, but moving is for projects, and a screen reader must not
    // announce it here.
    EXPECT_FALSE(research->actionInterface()->actionNames().contains(QStringLiteral("Move up")));

    // The product name in the toolbar is a heading.
    QAccessibleInterface* name = QAccessible::queryAccessibleInterface(find(QStringLiteral("productName")));
    EXPECT_EQ(name->role(), QAccessible::Heading);
    EXPECT_EQ(name->text(QAccessible::Name), QStringLiteral("Quillmere"));
}

// A drag needs two things before it reorders: data in the window's own format and a drag that this
// window has begun. The three attempts supply neither, then the first alone, then both.
TEST_F(WindowTest, OnlyAProjectDragOfThisWindowReordersProjects)
{
    const QString first = ws->projects().at(0).id();
    const QString second = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Second")}}).id();
    const QString third = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Third")}}).id();
    // The ids in sidebar order. Index 2 is the project being dragged and index 0 the row it is
    // dragged onto.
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

    // Tells the window which project is under way. The same data that was refused a moment ago is
    // now accepted.
    window->beginProjectDrag(before[2]);
    EXPECT_TRUE(dragInto(before[0], project));
    // The order changes as soon as the drag enters a row, before any drop: with A, B, C and C
    // dragged onto A the result is C, A, B.
    EXPECT_EQ(projectOrder(), (QStringList{before[2], before[0], before[1]}));
    EXPECT_TRUE(sendDrag<QDropEvent>(before[0], project));
    // The drop ends the drag, so data in the same format arriving later is refused again.
    EXPECT_FALSE(window->draggedProjectID().has_value());
    Q_UNUSED(first);
    Q_UNUSED(second);
    Q_UNUSED(third);
}

TEST_F(WindowTest, NoticesErrorsAndPostResultsComeUpAsBanners)
{
    // The banner colour at the foot of a banner, below its text.
    auto glass = [&](const QString& name) {
        // Four pixels above the lower edge at half width falls inside the 12 pixels of padding, so
        // the sample cannot hit a letter.
        const QImage image = find(name)->grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() - 4);
    };
    // Adds up the differences of the three channels and allows 6 in all, which leaves room for the
    // blending of the glass. Differences of 2, 1 and 2 make 5 and pass; 3, 2 and 2 make 7 and do
    // not.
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
    // The width has a lower bound only: 12 on each side of the text, with room for the button to
    // be wider.
    EXPECT_GE(notice->width(), 24 + notice->fontMetrics().horizontalAdvance(notice->text()));
    EXPECT_TRUE(nearControl(glass(QStringLiteral("notice")))) << glass(QStringLiteral("notice")).name().toStdString();
    // The notice is itself the button that dismisses it, and the click clears it in the workspace
    // as well as on screen.
    click(QStringLiteral("notice"));
    EXPECT_FALSE(ws->notice().has_value());
    EXPECT_FALSE(visible(QStringLiteral("notice")));

    // A notice waits while a post result is shown.
    services->schedulingStatus().setPostResultNotice(PostResultNotice{QStringLiteral("d-1"), QStringLiteral("Posted to X.")});
    // The notice is stored now but not drawn, because the post result has the place. It must still
    // be there when the result goes.
    ws->setNotice(QStringLiteral("Saved"));
    EXPECT_TRUE(visible(QStringLiteral("banner")));
    EXPECT_FALSE(visible(QStringLiteral("notice")));
    EXPECT_EQ(find<QLabel>(QStringLiteral("banner.text"))->text(), QStringLiteral("Posted to X."));
    // It stands on the same status glass.
    EXPECT_TRUE(nearControl(glass(QStringLiteral("banner")))) << glass(QStringLiteral("banner")).name().toStdString();
    // One click does three things: it clears the result, opens the schedule page on the draft
    // named in the result, and makes room for the waiting notice.
    click(QStringLiteral("post-result.view"));
    EXPECT_FALSE(services->schedulingStatus().postResultNotice().has_value());
    EXPECT_EQ(window->page(), WorkspacePage::schedule);
    EXPECT_EQ(schedule().focusDraftID(), QStringLiteral("d-1"));
    EXPECT_TRUE(visible(QStringLiteral("notice")));

    // Redrawing the window does not start the notice's 5 seconds over, also while the window is closed.
    auto* timer = window->findChild<QTimer*>(QStringLiteral("notice.timer"));
    ASSERT_NE(timer, nullptr);
    // Hidden here and shown again at the end, so the timer is checked while nothing is drawn.
    window->hide();
    ws->setNotice(QStringLiteral("Backup finished"));
    QTest::qWait(300);
    window->navigate();
    EXPECT_TRUE(timer->isActive());
    // After a wait of 300 ms about 4700 of the 5000 ms are left. A timer started over by the
    // redraw would be back near 5000, so the limit of 4800 separates the two cases.
    EXPECT_LE(timer->remainingTime(), 4800);
    window->show();

    // An error comes up as a dialog with a button of its own, unlike the notices above. Pressing
    // the button must also clear the error in the workspace, which is waited for because it need
    // not happen within the click.
    ws->setError(QStringLiteral("The draft changed. Open the review again."));
    ASSERT_NE(window->errorAlert(), nullptr);
    EXPECT_EQ(window->errorAlert()->windowTitle(), QStringLiteral("Quillmere"));
    EXPECT_EQ(window->errorAlert()->text(), QStringLiteral("The draft changed. Open the review again."));
    ASSERT_TRUE(test::clickOn(window->errorAlert()->findChild<QPushButton*>(QStringLiteral("errorAlert.ok"))));
    ASSERT_TRUE(test::waitUntil([&] { return !ws->error().has_value(); }));
}

TEST_F(WindowTest, SidebarToggleAndExpandedPreview)
{
    click(QStringLiteral("sidebarToggle"));
    EXPECT_FALSE(window->showsSidebar());
    EXPECT_FALSE(visible(QStringLiteral("sidebar")));
    EXPECT_EQ(find(QStringLiteral("sidebarToggle"))->toolTip(), QStringLiteral("Show sidebar"));
    // Command-comma still reaches Settings with the sidebar hidden.
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Comma, Qt::ControlModifier));
    EXPECT_EQ(window->page(), WorkspacePage::settings);
    click(QStringLiteral("quick.workspace"));
    click(QStringLiteral("sidebarToggle"));
    EXPECT_TRUE(window->showsSidebar());

    // While the preview is expanded the same button changes its meaning, as its tooltip shows: it
    // leaves the preview instead of hiding the sidebar.
    drafts().setPreviewExpanded(true);
    EXPECT_EQ(find(QStringLiteral("sidebarToggle"))->toolTip(), QStringLiteral("Exit full-window preview"));
    EXPECT_FALSE(visible(QStringLiteral("sidebar")));
    click(QStringLiteral("sidebarToggle"));
    EXPECT_FALSE(drafts().previewExpanded());
    // The sidebar was showing before the preview opened, and the click that ended the preview must
    // not have switched it off.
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
    // Set while a route is open, so the reminder has to wait. What closes the route below also
    // moves the window to a page, and the reminder must have the last word.
    services->schedulingStatus().setScheduleReminderDraftID(QStringLiteral("draft-7"));
    editors::recordSaved(*window, project);
    QApplication::processEvents();
    // The selected project shows that saving did its own work before the reminder changed the
    // page.
    EXPECT_EQ(ws->projectID(), project.id());
    EXPECT_EQ(window->page(), WorkspacePage::schedule);
    EXPECT_EQ(schedule().focusDraftID(), QStringLiteral("draft-7"));

    // A media draft closes the saved-idea route and opens in the studio before the reminder.
    const WorkspaceRecord idea = add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("T")}, {QStringLiteral("text"), QStringLiteral("B")}});
    window->showRoute(ideas::SavedIdeaRoute{idea});
    services->schedulingStatus().setScheduleReminderDraftID(QStringLiteral("draft-8"));
    ideas::createMediaDraft(*window, QStringLiteral("instagram"), idea);
    QApplication::processEvents();
    // The schedule page alone would not show that the studio had its turn. Its draft, made from
    // this idea, does.
    EXPECT_EQ(studio().draft()->fields.value(QLatin1String("ideaId")).toString(), idea.id());
    EXPECT_EQ(window->page(), WorkspacePage::schedule);
    EXPECT_EQ(schedule().focusDraftID(), QStringLiteral("draft-8"));
}

TEST_F(WindowTest, ANewslettersTitleFromATopicEndsOnAWholeCharacter)
{
    // The 300th character is a family emoji of five code points joined by zero-width joiners.
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // 300 characters as a reader sees them, but 307 units in a QString: 299 letters and 8 for the
    // emoji, which is three surrogate pairs and two joiners. A cut at 300 units would leave half
    // of the first pair.
    const QString kept = QString(299, QLatin1Char('t')) + family;
    // The accented letter is written as two code points and is character 301. It has to go as a
    // whole, accent included.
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
    // 400 plain letters, one unit each, so that the title is cut to 300 by the simple rule.
    const WorkspaceRecord idea = add(QStringLiteral("idea"), {{QStringLiteral("topic"), QString(400, QLatin1Char('t'))},
                                                              {QStringLiteral("text"), QStringLiteral("Body")}});
    ideas::draftNewsletter(*window, idea);
    ASSERT_TRUE(documents().document().has_value());
    EXPECT_EQ(documents().document()->kind, QStringLiteral("newsletter"));
    EXPECT_EQ(documents().document()->fields.value(QLatin1String("title")).toString().size(), 300);
    EXPECT_EQ(documents().idea()->id(), idea.id());
    EXPECT_EQ(window->page(), WorkspacePage::workspace);
    // Noted now, because going back clears the open document.
    const QString newsletterID = documents().document()->id();
    documents().back();
    // The document was shown over the Workspace page, yet the way back leads to the page the
    // writer came from, and the browser is told which document to select.
    EXPECT_EQ(window->page(), WorkspacePage::ideas);
    EXPECT_EQ(drafts().returnedDocumentID(), newsletterID);
    EXPECT_FALSE(documents().document().has_value());
    EXPECT_FALSE(documents().idea().has_value());

    // An X article opened from a post in the studio returns to that post.
    const WorkspaceRecord post = add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Thread")}});
    const WorkspaceRecord article = add(QStringLiteral("article"), {{QStringLiteral("title"), QStringLiteral("Long read")}});
    window->open(post);
    EXPECT_EQ(window->page(), WorkspacePage::studio);
    // The route carries the post along with the article, so the way back is known without asking
    // the studio.
    window->showRoute(library::PostArticleRoute{article, post});
    EXPECT_EQ(window->page(), WorkspacePage::workspace);
    EXPECT_EQ(crumb(QStringLiteral("crumb.document")), QStringLiteral("X article"));
    // A fresh draft takes the post's place in the studio. Going back must bring up the post the
    // route named and not whatever the studio holds by then.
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
    // The mention is stored first, because a reply is drafted for a mention the workspace still
    // has; the last case shows what happens otherwise.
    audience::saveReplyPage(*ws, {mention}, QStringLiteral("acct:1"), {});

    // Without a selected project a new project opens instead, and no draft is stored.
    const QString selected = ws->projectID();
    const qsizetype stored = ws->records().size();
    // An id that belongs to no project leaves the workspace with none selected.
    ws->selectProject(QStringLiteral("no-such-project"));
    audience::draftReply(*window, mention);
    ASSERT_TRUE(window->route().has_value());
    EXPECT_EQ(routed<editors::RecordRoute>().record.kind, QStringLiteral("project"));
    // The record in the new project's editor is not saved yet, so the number of stored records
    // stays the same.
    EXPECT_EQ(ws->records().size(), stored);
    window->closeRoute();
    ws->selectProject(selected);

    audience::draftReply(*window, mention);
    EXPECT_FALSE(ws->error().has_value());
    EXPECT_EQ(window->page(), WorkspacePage::studio);
    ASSERT_TRUE(studio().draft().has_value());
    // The mention has no project of its own, so the draft takes the selected one.
    EXPECT_EQ(studio().draft()->projectID(), ws->projectID());

    // A copy with another id that was never stored. The lookup goes by id, so the matching text
    // and post number do not help, and the writer gets an error in place of a draft.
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
    // Unsaved changes normally bring up a question before the editor is left. Showing the post
    // that is already open is not leaving it.
    window->markDirty(true);
    window->showRoute(library::EditPostRoute{post});
    EXPECT_EQ(window->guardDialog(), nullptr) << "the post already being edited asks nothing";
    // Cleared so that the next route can close the editor without that question.
    window->markDirty(false);

    const WorkspaceRecord idea = add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("T")}, {QStringLiteral("text"), QStringLiteral("B")}});
    // The record is an idea this time, which cannot be edited in place, so the route becomes the
    // ordinary record editor.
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
    // Moves away from the Workspace page first, so that finding it open after the save shows that
    // the save led there.
    click(QStringLiteral("page.Research"));
    window->showRoute(editors::RecordRoute{project});
    editors::recordSaved(*window, project);
    EXPECT_FALSE(window->route().has_value());
    EXPECT_EQ(ws->projectID(), project.id());
    EXPECT_EQ(window->page(), WorkspacePage::workspace);

    // Idea actions report what they made, pointing at the X post when there is one.
    WorkspaceRecord linkedIn = WorkspaceRecord::newRecord(QStringLiteral("draft"), project.id(), QDateTime::currentDateTimeUtc());
    linkedIn.setText(QStringLiteral("platform"), QStringLiteral("linkedin"));
    // No platform is set on this one, and the notice still picks it: a draft without a platform
    // counts as an X post.
    WorkspaceRecord x = WorkspaceRecord::newRecord(QStringLiteral("draft"), project.id(), QDateTime::currentDateTimeUtc());
    // Nothing made means nothing to report, so no notice appears.
    ideas::reportIdeaActionDrafts(services->ideaStatus(), {});
    EXPECT_FALSE(services->ideaStatus().ideaDraftNotice().has_value());
    // The LinkedIn draft stands first, so pointing at the other one shows that the choice goes by
    // platform and not by position.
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

    // The review route is still open here. Making the draft has to close it before the studio
    // comes up, and for TikTok the draft is a video.
    ideas::createMediaDraft(*window, QStringLiteral("tiktok"), idea);
    EXPECT_FALSE(window->route().has_value());
    EXPECT_EQ(window->page(), WorkspacePage::studio);
    EXPECT_EQ(studio().draft()->fields.value(QLatin1String("format")).toString(), QStringLiteral("video"));
    EXPECT_EQ(studio().draft()->fields.value(QLatin1String("ideaId")).toString(), idea.id());
}

TEST_F(WindowTest, AnInPlaceEditorAskingForItsArticleGoesOnlyAfterItsOwnHandler)
{
    const WorkspaceRecord article = add(QStringLiteral("article"), {{QStringLiteral("title"), QStringLiteral("Long read")}});
    // The post names its article by id in this field, which ties the two together for the editor.
    const WorkspaceRecord post = add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Thread")},
                                                               {QStringLiteral("xArticleID"), article.id()}});
    window->showRoute(library::EditPostRoute{post});
    QApplication::processEvents();
    // A QPointer turns null when its object is deleted, which lets the test tell a hidden editor
    // from one that is gone.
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
    // Hidden at once for the writer, while the object has to live until the signal's handlers have
    // returned.
    EXPECT_FALSE(editor->isVisibleTo(window.get()));
    // Objects given to deleteLater wait for this kind of event, which is delivered by name here so
    // that the deletion happens at a known point.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(editor, nullptr);

    // Back from the article, the browser selects the post it was opened from.
    documents().back();
    EXPECT_EQ(drafts().returnedDocumentID(), post.id());
    EXPECT_EQ(window->page(), WorkspacePage::workspace);
}

// "Post now…", whose review comes later, says so in the same place wherever it is pressed: on the
// line under its own buttons, in the one sentence, opening no page.
TEST_F(WindowTest, PostNowOpensTheReviewFromTheLibraryAndTheStudio)
{
    const WorkspaceRecord post = add(QStringLiteral("draft"), {{QStringLiteral("title"), QStringLiteral("Small tools")},
                                                               {QStringLiteral("content"), QStringLiteral("Small tools win.")},
                                                               {QStringLiteral("platform"), QStringLiteral("x")}});
    // Checks that the button can really be pressed before clicking it, so a hidden or disabled one
    // fails here and not in the review that is expected next.
    const auto press = [](QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible() && button->isEnabled());
        ASSERT_TRUE(test::clickOn(button));
        test::settleEvents();
    };
    // The review opens over the window, checks the connected account (none here) and says what is
    // missing in one sentence; Escape leaves it.
    const auto reviewed = [&](const char* picture) {
        ASSERT_TRUE(window->route().has_value());
        auto* review = window->findChild<publishing::PublicationReviewPage*>();
        ASSERT_NE(review, nullptr);
        // The check of the account goes on after the page has opened, so its end is waited for, up
        // to 5 s. Before that the message and the plan say nothing yet.
        QTRY_VERIFY_WITH_TIMEOUT(!review->isReviewing(), 5000);
        ASSERT_TRUE(review->message().has_value());
        EXPECT_FALSE(review->plan().has_value());
        auto* message = review->findChild<QLabel*>(QStringLiteral("review.message"));
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->isVisibleTo(window.get()));
        EXPECT_FALSE(review->findChild<QAbstractButton*>(QStringLiteral("review.primary"))->isVisibleTo(window.get()))
            << "an X draft has nothing to review by hand";
        // Kept for a person to look at; no check reads the picture.
        window->grab().save(test::outputFolder(QStringLiteral("review")) + QLatin1Char('/') + QLatin1String(picture));
        ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Escape));
        test::settleEvents();
        EXPECT_FALSE(window->route().has_value());
    };

    click(QStringLiteral("page.Workspace"));
    test::settleEvents();
    library::PostPreview* preview = nullptr;
    // The window may hold several previews, so the one wanted is picked by being visible and by
    // showing this post.
    for (auto* candidate : window->findChildren<library::PostPreview*>())
        if (candidate->isVisibleTo(window.get()) && candidate->record().id() == post.id())
            preview = candidate;
    ASSERT_NE(preview, nullptr);
    press(preview->findChild<QAbstractButton*>(QStringLiteral("post.now")));
    reviewed("library-post-now.png");

    // The studio has its own set of publishing actions, apart from the library preview's, so the
    // same press is repeated there.
    window->open(post);
    test::settleEvents();
    auto* actions = window->findChild<editors::DraftPublishingActions*>();
    ASSERT_NE(actions, nullptr);
    press(actions->postNowButton());
    reviewed("studio-post-now.png");
}

TEST_F(WindowTest, TheLibraryPreviewsOwnButtonAndMenuMayTakeItAway)
{
    const WorkspaceRecord post = add(QStringLiteral("draft"), {{QStringLiteral("title"), QStringLiteral("Small tools")},
                                                               {QStringLiteral("content"), QStringLiteral("Small tools win.")},
                                                               {QStringLiteral("platform"), QStringLiteral("x")}});
    // Reads the post afresh on each call, from the lists or the trash, because the steps below
    // change it and in the end trash it.
    const auto stored = [&] {
        for (const QList<WorkspaceRecord>* list : {&ws->records(), &ws->trashedRecords()})
            for (const WorkspaceRecord& record : *list)
                if (record.id() == post.id())
                    return record;
        return WorkspaceRecord();
    };
    // The result type is written out because the two returns, a pointer and nullptr, would not
    // agree on one. Events are settled first, so a preview replaced by the last step is not found.
    const auto shownPreview = [&]() -> library::PostPreview* {
        test::settleEvents();
        for (auto* preview : window->findChildren<library::PostPreview*>())
            if (preview->isVisibleTo(window.get()) && preview->record().id() == post.id())
                return preview;
        return nullptr;
    };
    // Held weakly, since what its own buttons do can delete the preview while the test still has
    // it.
    QPointer<library::PostPreview> preview = shownPreview();
    ASSERT_TRUE(preview);

    // "Create linked article" makes the article and opens it over the browser.
    auto* create = preview->content()->findChild<QAbstractButton*>(QStringLiteral("xArticle.createLinked"));
    ASSERT_NE(create, nullptr);
    ASSERT_TRUE(test::clickOn(create));
    test::settleEvents();
    EXPECT_FALSE(ws->error()) << ws->error()->toStdString();
    ASSERT_TRUE(documents().document().has_value());
    EXPECT_EQ(documents().document()->kind, QStringLiteral("article"));
    // The new article's id is written to the stored post, which is what makes the two linked.
    EXPECT_EQ(stored()[QStringLiteral("xArticleID")], documents().document()->id());
    documents().back();

    // Back on the post, "More actions" then "Move to Trash" takes the post and its preview away.
    preview = shownPreview();
    ASSERT_TRUE(preview);
    ASSERT_TRUE(test::clickMenuItem(preview->moreActions(), QStringLiteral("Move to Trash")));
    EXPECT_FALSE(ws->error()) << ws->error()->toStdString();
    EXPECT_TRUE(Workspace::isInTrash(stored()));
    // The preview is deleted and not merely hidden, although the request came from its own menu.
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
    // Goes through the save callback and not the sidebar. Both select the project, and the
    // difference in what becomes of the studio's draft is the point of this test.
    editors::recordSaved(*window, project);
    EXPECT_EQ(ws->projectID(), project.id());
    EXPECT_TRUE(studio().draft().has_value());
    // Choosing a project in the sidebar starts it afresh: the studio row then opens a new idea.
    clickProject(project.id());
    EXPECT_FALSE(studio().draft().has_value());
    // With no draft to return to, the studio row opens the editor for an idea.
    click(QStringLiteral("page.Writing studio"));
    ASSERT_TRUE(window->route().has_value());
    EXPECT_EQ(routed<editors::RecordRoute>().record.kind, QStringLiteral("idea"));
}


} // namespace
} // namespace quillmere
