/*
 * Covers what happens when writing is saved, from the checks made beforehand to the stored record.
 * Some tests call the checks and the save plan directly, which store nothing; the others edit a
 * studio or form state over the fixture's workspace, save it and look at what was stored. A
 * refused studio save throws before anything is stored and leaves the page with its edits. Whether
 * writing is new depends on whether its id is already stored, and that decides both the hashtags
 * and the count of completed writing kept in the preferences.
 */
#include "editors/DraftSaving.h"
#include "editors/DraftStudioState.h"
#include "editors/RecordEditorState.h"
#include "platform/preferences/Preferences.h"

#include "support/WorkspaceFixture.h"

#include <QSignalSpy>

using namespace quillmere;
using editors::DraftStudioState;

namespace {

// A draft with a video of 12.5 seconds unless told otherwise. An undefined cover leaves the field
// out altogether, which is a different case from a field that is present but blank.
WorkspaceRecord tiktokVideo(const QJsonValue& cover, double duration = 12.5)
{
    WorkspaceRecord record = WorkspaceRecord::newRecord("draft", "p", QDateTime::currentDateTimeUtc());
    record.fields.insert("platform", "tiktok");
    record.fields.insert("format", "video");
    record.fields.insert("video", QJsonObject{{"id", "v"}, {"duration", duration}});
    if (!cover.isUndefined())
        record.fields.insert("tiktokCoverTime", cover);
    return record;
}

} // namespace

TEST(DraftSaving, TikTokCoverFrameMustLieInsideTheVideo)
{
    const QString refused = "Enter a cover frame in seconds within the attached TikTok video.";
    // Seconds come in as text or as a number and go out as whole milliseconds: “1.5” gives 1500.
    // The end of the video belongs to the range, so 12.5 gives 12500 while “12.6” is refused.
    // “nan” needs its own row because comparisons with it are false, so checks for below zero or
    // past the end alone would let it through.
    const struct {
        QJsonValue cover;
        std::optional<qint64> expected;
        QString error;
    } cases[] = {
        {QJsonValue::Undefined, std::nullopt, ""},
        {"", std::nullopt, ""},
        {"1.5", 1500, ""},
        {0, 0, ""},
        {12.5, 12500, ""},
        {"12.6", std::nullopt, refused},
        {"-1", std::nullopt, refused},
        {"soon", std::nullopt, refused},
        {"nan", std::nullopt, refused},
    };
    for (const auto& c : cases) {
        std::optional<qint64> got;
        const QString error = test::errorOf([&] { got = editors::tiktokCoverTimestamp(tiktokVideo(c.cover)); });
        EXPECT_EQ(error, c.error) << c.cover.toVariant().toString().toStdString();
        // After a refusal nothing was assigned, so there is a value to compare only when no error
        // came.
        if (error.isEmpty()) {
            EXPECT_EQ(got, c.expected) << c.cover.toVariant().toString().toStdString();
        }
    }
}

using DraftSaveTest = test::WorkspaceFixture;

TEST_F(DraftSaveTest, PlanRefusesBeforeAnyOtherStep)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Two attachments and an uncertain schedule would each be refused; the message shows that the
    // attachments are checked first.
    WorkspaceRecord both = WorkspaceRecord::newRecord("draft", projectID, QDateTime::currentDateTimeUtc());
    both.fields.insert("image", QJsonObject{{"file", "a.png"}});
    both.fields.insert("video", QJsonObject{{"id", "v"}});
    both.fields.insert("schedule", QJsonObject{{"status", "uncertain"}});
    EXPECT_EQ(test::errorOf([&] { editors::planDraftSave(both, {}, true, now); }), "Choose one attachment to keep before saving.");

    // A post whose outcome is unknown may already be out: it is never made ready again.
    WorkspaceRecord unknown = WorkspaceRecord::newRecord("draft", projectID, QDateTime::currentDateTimeUtc());
    unknown.fields.insert("schedule", QJsonObject{{"status", "uncertain"}, {"slotAt", "2026-01-01T10:00:00.000Z"}});
    EXPECT_EQ(test::errorOf([&] { editors::planDraftSave(unknown, {}, true, now); }),
              "This post may already be published. Check the platform before scheduling it again.");
    // The same post can still be saved as it is; the refusal belongs to making it ready, not to
    // editing.
    EXPECT_EQ(test::errorOf([&] { editors::planDraftSave(unknown, {}, false, now); }), "");
    WorkspaceRecord posting = unknown;
    posting.fields.insert("schedule", QJsonObject{{"status", "posting"}});
    EXPECT_EQ(test::errorOf([&] { editors::planDraftSave(posting, {}, true, now); }),
              "This post is already publishing or published. Create a new draft to revise it.");
}

TEST_F(DraftSaveTest, ScheduleMapByStatus)
{
    const QDateTime now = QDateTime::fromString("2026-03-04T05:06:07.089Z", Qt::ISODateWithMs);
    // Scheduling builds a new map for a post that has none or is already ready, so the old
    // pickedAt and the error go. A queued or due post already has its slot and keeps its map
    // unchanged; a plain save adds none.
    const struct {
        QJsonValue schedule;
        bool toSchedule;
        QJsonValue expected;
    } cases[] = {
        {QJsonValue::Undefined, false, QJsonValue::Undefined},
        {QJsonValue::Undefined, true, QJsonObject{{"status", "ready"}, {"pickedAt", "2026-03-04T05:06:07.089Z"}, {"slotAt", ""}}},
        {QJsonObject{{"status", "ready"}, {"pickedAt", "old"}, {"error", "x"}}, true,
         QJsonObject{{"status", "ready"}, {"pickedAt", "2026-03-04T05:06:07.089Z"}, {"slotAt", ""}}},
        {QJsonObject{{"status", "queued"}, {"slotAt", "s"}}, true, QJsonObject{{"status", "queued"}, {"slotAt", "s"}}},
        {QJsonObject{{"status", "due"}, {"slotAt", "s"}}, true, QJsonObject{{"status", "due"}, {"slotAt", "s"}}},
    };
    for (const auto& c : cases) {
        WorkspaceRecord draft = WorkspaceRecord::newRecord("draft", projectID, QDateTime::currentDateTimeUtc());
        if (!c.schedule.isUndefined())
            draft.fields.insert("schedule", c.schedule);
        const editors::DraftSavePlan plan = editors::planDraftSave(draft, {}, c.toSchedule, now);
        // A missing key reads as undefined, so the first row checks that no schedule was added.
        EXPECT_EQ(plan.record.fields.value("schedule"), c.expected);
        // The plan has to write false itself, since a missing key would not equal it.
        EXPECT_EQ(plan.record.fields.value("sample"), false);
    }
}

TEST_F(DraftSaveTest, LinkedInHashtagsOnlyOnTheFirstSaveOfNewWriting)
{
    // Counts how often tags are asked for; the blank draft further down shares the counter and the
    // preferences, so its checks expect the 1 left by the first draft.
    int calls = 0;
    editors::HashtagAppender tags = [&](const QString& text, const QString& platform) {
        ++calls;
        EXPECT_EQ(platform, "linkedin");
        return text + "\n\n#writing";
    };
    auto prefs = Preferences::temporary();
    WorkspaceRecord fresh = WorkspaceRecord::newRecord("draft", projectID, QDateTime::currentDateTimeUtc());
    fresh.fields.insert("platform", "linkedin");
    fresh.fields.insert("content", "Words worth sharing");
    DraftStudioState state(*workspace, fresh);
    state.setPreferences(prefs.get());
    state.setHashtagAppender(tags);
    state.save(false);
    EXPECT_EQ(stored(fresh.id())["content"], "Words worth sharing\n\n#writing");
    state.setValue("content", "Words worth sharing again");
    state.save(false);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(stored(fresh.id())["content"], "Words worth sharing again");
    EXPECT_EQ(prefs->get(Preferences::Key::completedWriting).toInt(), 1);

    // Blank new writing neither gets tags nor counts.
    WorkspaceRecord blank = WorkspaceRecord::newRecord("draft", projectID, QDateTime::currentDateTimeUtc());
    blank.fields.insert("platform", "linkedin");
    // Only spaces and a line break: the title given beside it does not make this count as writing.
    blank.fields.insert("content", " \n ");
    blank.fields.insert("title", "Later");
    DraftStudioState empty(*workspace, blank);
    empty.setPreferences(prefs.get());
    empty.setHashtagAppender(tags);
    empty.save(false);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(prefs->get(Preferences::Key::completedWriting).toInt(), 1);
}

TEST_F(DraftSaveTest, NewWritingFollowsRecordsStoredElsewhereBetweenSaves)
{
    int calls = 0;
    editors::HashtagAppender tags = [&](const QString& text, const QString&) {
        ++calls;
        return text + "\n\n#writing";
    };
    WorkspaceRecord fresh = WorkspaceRecord::newRecord("draft", projectID, QDateTime::currentDateTimeUtc());
    fresh.fields.insert("platform", "linkedin");
    fresh.fields.insert("content", "Words worth sharing");
    fresh.fields.insert("image", QJsonObject{{"path", "a.png"}});
    // The second attachment is there to make the first save fail; it is taken out again before the
    // next.
    fresh.fields.insert("video", QJsonObject{{"path", "a.mp4"}});
    DraftStudioState state(*workspace, fresh);
    state.setHashtagAppender(tags);
    // A refused save has already asked whether the draft is stored: not yet.
    EXPECT_EQ(test::errorOf([&] { state.save(false); }), "Choose one attachment to keep before saving.");

    // Another path stores the same draft; the studio's next save is no longer new writing.
    WorkspaceRecord elsewhere = fresh;
    elsewhere.fields.remove("video");
    workspace->put(elsewhere);
    WorkspaceRecord working = state.draft();
    working.fields.remove("video");
    // Takes over the stored version's time, since a working copy based on an older version is
    // refused as changed elsewhere.
    working.fields.insert("updatedAt", stored(fresh.id()).fields.value("updatedAt"));
    state.replaceDraft(working);
    state.save(false);
    // The answer from the refused save must not be remembered: the draft has been stored since, so
    // no tags are added.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(stored(fresh.id())["content"], "Words worth sharing");
}

TEST_F(DraftSaveTest, SaveStoresReportsAndCleansThePage)
{
    auto prefs = Preferences::temporary();
    prefs->set(Preferences::Key::completedWriting, 5);
    WorkspaceRecord fresh = WorkspaceRecord::newRecord("draft", projectID, QDateTime::currentDateTimeUtc());
    fresh.fields.insert("content", "A first post");
    DraftStudioState state(*workspace, fresh);
    state.setPreferences(prefs.get());
    QSignalSpy dirty(&state, &DraftStudioState::dirtyChanged);
    QSignalSpy scheduled(&state, &DraftStudioState::scheduleRequested);

    state.save(false); // no edit: still stored, still told clean
    EXPECT_EQ(workspace->notice(), "Draft saved");
    ASSERT_EQ(dirty.size(), 1);
    EXPECT_FALSE(dirty.first().first().toBool());
    // The count stays at the 5 set above, whereas the first save of the LinkedIn draft took it
    // from nothing to 1.
    EXPECT_EQ(prefs->get(Preferences::Key::completedWriting).toInt(), 5);
    // The save writes the new time back into the page, which the next save needs as its base.
    const QString first = state.value("updatedAt");

    state.setValue("content", "A second thought");
    state.save(true);
    EXPECT_EQ(workspace->notice(), "Ready to schedule");
    EXPECT_NE(state.value("updatedAt"), first);
    ASSERT_EQ(scheduled.size(), 1);
    EXPECT_EQ(stored(fresh.id()).scheduleStatus(), "ready");
    EXPECT_FALSE(state.isDirty());
}

TEST_F(DraftSaveTest, FailedSaveLeavesThePageAsItWas)
{
    const WorkspaceRecord saved = draft("Hello");
    DraftStudioState state(*workspace, saved);
    state.setValue("content", "Mine");
    // Another process changes the draft meanwhile.
    WorkspaceRecord theirs = saved;
    theirs.setText("content", "Theirs");
    theirs.markUpdated(QDateTime::currentDateTimeUtc());
    storeRaw(theirs);
    // The reload lets the workspace see the other version while the studio still holds the one it
    // was opened with.
    workspace->reload();
    // The second attempt guards against a refusal that takes over the stored version as its base:
    // the next save would then overwrite the other text.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(test::errorOf([&] { state.save(false); }),
                  "This item changed in another window or agent. Reopen the latest version before saving.");
        EXPECT_TRUE(state.isDirty());
        EXPECT_EQ(state.value("content"), "Mine");
    }
    EXPECT_EQ(stored(saved.id())["content"], "Theirs");
}

TEST_F(DraftSaveTest, UncertainPostIsNeverMadeReadyFromTheStudio)
{
    const WorkspaceRecord out = put("draft", {{"content", "Maybe out"}, {"schedule", QJsonObject{{"status", "uncertain"}}}}, projectID);
    DraftStudioState state(*workspace, out);
    // The studio does not offer scheduling here, and a save that asks for it anyway is refused as
    // well.
    EXPECT_FALSE(state.offersScheduling());
    QSignalSpy scheduled(&state, &DraftStudioState::scheduleRequested);
    EXPECT_EQ(test::errorOf([&] { state.save(true); }),
              "This post may already be published. Check the platform before scheduling it again.");
    EXPECT_EQ(stored(out.id()).scheduleStatus(), "uncertain");
    EXPECT_TRUE(scheduled.isEmpty());
}

TEST_F(DraftSaveTest, ProofreadingCorrectionsAreUnsavedEdits)
{
    DraftStudioState state(*workspace, draft("Teh text"));
    QSignalSpy dirty(&state, &DraftStudioState::dirtyChanged);
    state.applyProofreading("Title", "The text");
    EXPECT_TRUE(state.isDirty());
    EXPECT_EQ(dirty.size(), 1);
    EXPECT_EQ(state.value("content"), "The text");
}

// On a workspace whose records stay on disk, the studio's saves tell new writing from a stored
// draft, and the idea form tells a first idea from a stored one, each by its id: new writing gets
// its hashtags and counts once, a stored draft or idea neither, and no save reads every record.
TEST_F(DraftSaveTest, OnAWorkspaceLeftOnDiskSavesTellNewWritingWithoutReadingEveryRecord)
{
    WorkspaceRecord storedIdea = idea("Kept for later");
    for (int i = 0; i < 20; ++i)
        draft(QStringLiteral("Filler %1").arg(i));
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    auto prefs = Preferences::temporary();

    int tagged = 0;
    WorkspaceRecord fresh = WorkspaceRecord::newRecord("draft", projectID, QDateTime::currentDateTimeUtc());
    fresh.fields.insert("platform", "linkedin");
    fresh.fields.insert("content", "Words worth sharing");
    DraftStudioState studio(*workspace, fresh);
    studio.setPreferences(prefs.get());
    studio.setHashtagAppender([&](const QString& text, const QString&) {
        ++tagged;
        return text + "\n\n#writing";
    });
    studio.save(false);
    studio.setValue("content", "Words worth sharing again");
    studio.save(false);
    EXPECT_EQ(tagged, 1);
    EXPECT_EQ(prefs->get(Preferences::Key::completedWriting).toInt(), 1);

    // In this test stored is the form state of the idea, not the fixture's lookup of the same
    // name. The idea is fetched by its id, which does not read the whole list.
    editors::RecordEditorState stored(*workspace, *workspace->listedRecord(storedIdea.id()));
    stored.setValue("text", "Kept for later, and more");
    ASSERT_TRUE(stored.saveRecord(prefs.get()));
    EXPECT_EQ(prefs->get(Preferences::Key::completedWriting).toInt(), 1) << "a stored idea is no new writing";
    WorkspaceRecord first = WorkspaceRecord::newRecord("idea", projectID, QDateTime::currentDateTimeUtc());
    first.setText("topic", "A topic");
    first.setText("text", "A first idea");
    editors::RecordEditorState added(*workspace, first);
    ASSERT_TRUE(added.saveRecord(prefs.get())) << added.message().value_or(QString()).toStdString();
    // The first idea adds to the one draft counted earlier, since both kinds share the same count.
    EXPECT_EQ(prefs->get(Preferences::Key::completedWriting).toInt(), 2);
    // Stands last so that it covers all the saves above.
    EXPECT_FALSE(workspace->recordsRead());
}
