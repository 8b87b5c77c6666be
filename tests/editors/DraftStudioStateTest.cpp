/*
 * Checks the state behind the draft studio with no page on screen: the formats of each platform,
 * edits to a draft's fields, attachments, character counts and long-running generation. Most tests
 * build a draft record in memory, hand it to a DraftStudioState over the fixture's workspace,
 * change it through the setters and read the draft back. Changes are announced by signals, which
 * the tests count to show that a run of edits is reported once. Generation failures end up as the
 * workspace error, so that is cleared between runs.
 */
#include "editors/DraftStudioState.h"

#include "support/WorkspaceFixture.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QSignalSpy>
#include <QTimer>

using namespace quillmere;
using editors::DraftStudioState;

namespace {

// A draft with only these two fields set. It is never added to the workspace, so the state works
// from the record alone.
WorkspaceRecord draftOn(const QString& platform, const QString& format)
{
    WorkspaceRecord record = WorkspaceRecord::newRecord(QStringLiteral("draft"), QStringLiteral("p"), QDateTime::currentDateTimeUtc());
    record.fields.insert("platform", platform);
    record.fields.insert("format", format);
    return record;
}

// Suspends the calling coroutine until the timer fires, while the event loop keeps running. The
// timer lives in the coroutine's own frame and so lasts through the wait.
QCoro::Task<void> pause(int ms)
{
    QTimer timer;
    timer.start(ms);
    co_await timer;
}

} // namespace

using DraftStudioStateTest = test::WorkspaceFixture;

TEST(DraftStudioFormats, ListsAndLabels)
{
    EXPECT_EQ(DraftStudioState::formats("x"), (QStringList{"post", "followup", "thread", "image", "reply"}));
    EXPECT_EQ(DraftStudioState::formats("tiktok"), (QStringList{"image", "video"}));
    // Names must match exactly: a capital "X" is as unknown as "mastodon" and gets the single-post
    // fallback.
    for (const QString platform : {"linkedin", "", "mastodon", "X"})
        EXPECT_EQ(DraftStudioState::formats(platform), QStringList{"post"});
    EXPECT_EQ(DraftStudioState::formatLabel("followup"), "Post with reply");
    EXPECT_EQ(DraftStudioState::formatLabel("reply"), "Reply");
    // A format without a label of its own is shown with its words capitalized.
    EXPECT_EQ(DraftStudioState::formatLabel("long form"), "Long Form");
    // Uncertain means the post may have gone out already, yet nothing is still sending it, so the
    // two questions get different answers.
    EXPECT_TRUE(mayAlreadyBeOut(ScheduleStatus::uncertain));
    EXPECT_FALSE(isOnItsWayOut(ScheduleStatus::uncertain));
}

TEST_F(DraftStudioStateTest, PlatformSwitchKeepsOrResetsTheFormat)
{
    // A format survives when the new platform has it, as video does from Instagram to TikTok.
    // Otherwise it falls back to post, as thread does on LinkedIn.
    const struct {
        QString from, format, to, expected;
    } cases[] = {
        {"x", "thread", "linkedin", "post"},
        {"instagram", "video", "tiktok", "video"},
        {"instagram", "video", "x", "post"},
        {"x", "image", "reddit", "image"},
    };
    for (const auto& c : cases) {
        DraftStudioState state(*workspace, draftOn(c.from, c.format));
        state.setPlatform(c.to);
        EXPECT_EQ(state.value("format"), c.expected) << c.from.toStdString() << "→" << c.to.toStdString();
        EXPECT_TRUE(state.isDirty());
    }
}

TEST_F(DraftStudioStateTest, BindingsMarkDirtyOnceAndReadLooseFieldsAsEmpty)
{
    WorkspaceRecord record = draftOn("x", "reply");
    // The address is a number instead of text, so it reads as empty.
    record.fields.insert("replyTo", QJsonObject{{"url", 3}});
    record.fields.insert("sourceIds", QJsonArray{"a", "b"});
    DraftStudioState state(*workspace, record);
    QSignalSpy dirty(&state, &DraftStudioState::dirtyChanged);
    EXPECT_EQ(state.selectedSources, (QSet<QString>{"a", "b"}));
    EXPECT_EQ(state.replyValue("url"), "");
    state.setReplyValue("text", "Original");
    // Writing one reply value also drops the unreadable address, leaving only the text.
    EXPECT_EQ(state.draft().fields.value("replyTo").toObject(), (QJsonObject{{"text", "Original"}}));
    state.setValue("title", "T");
    ASSERT_EQ(dirty.size(), 1);
    EXPECT_EQ(dirty.first().first().toBool(), true);

    state.setLinkedInDestinations({{"personal", "urn:li:person:1", "1", "Me"}});
    state.setLinkedInDestination("urn:li:person:1");
    EXPECT_EQ(state.linkedInDestination(), "urn:li:person:1");
    // Not among the destinations set above, so the choice is removed rather than stored.
    state.setLinkedInDestination("urn:li:organization:9");
    EXPECT_FALSE(state.draft().fields.contains("linkedinDestination"));

    state.markSaved(state.draft());
    EXPECT_FALSE(state.isDirty());
    // One signal for becoming dirty and one for being saved.
    EXPECT_EQ(dirty.size(), 2);
}

TEST_F(DraftStudioStateTest, TypingIntoAFieldChangesThatFieldAlone)
{
    WorkspaceRecord record = draftOn("x", "thread");
    record.fields.insert("content", "Words");
    record.fields.insert("replyTo", QJsonObject{{"url", "u"}});
    record.fields.insert("sourceIds", QJsonArray{"a"});
    record.fields.insert("longPost", true);
    DraftStudioState state(*workspace, record);
    QString text = "Words";
    for (int i = 0; i < 200; ++i) {
        // Cycles through é, ê and ë, so the text grows by one accented letter each time.
        text += QChar(0x00e9 + i % 3);
        state.setValue("content", text);
    }
    state.setValue("notes", "New");
    // Starts from the original record and changes two fields, so comparing whole objects exposes a
    // side effect on any other field.
    QJsonObject expected = record.fields;
    expected.insert("content", text);
    expected.insert("notes", "New");
    EXPECT_EQ(state.draft().fields, expected);
    EXPECT_EQ(state.value("content"), text);
}

TEST_F(DraftStudioStateTest, AttachmentsLeadTheFormat)
{
    // An image turns a post into an image draft on X but leaves a thread alone. X has no video
    // format, so a video there falls back to post.
    const struct {
        QString platform, format;
        DraftMediaKind kind;
        QString expected;
    } cases[] = {
        {"x", "post", DraftMediaKind::image, "image"},
        {"x", "thread", DraftMediaKind::image, "thread"},
        {"x", "image", DraftMediaKind::video, "post"},
        {"instagram", "image", DraftMediaKind::video, "video"},
        {"tiktok", "video", DraftMediaKind::image, "image"},
        {"linkedin", "post", DraftMediaKind::image, "post"},
    };
    for (const auto& c : cases) {
        DraftStudioState state(*workspace, draftOn(c.platform, c.format));
        state.setAttachment({{"id", "m"}}, c.kind);
        EXPECT_EQ(state.value("format"), c.expected) << c.platform.toStdString() << " " << c.format.toStdString();
        EXPECT_EQ(state.attachedKinds(), QList<DraftMediaKind>{c.kind});
    }
    WorkspaceRecord loose = draftOn("x", "post");
    // An attachment has to be an object; a bare file name is not counted as one.
    loose.fields.insert("image", "file.png");
    EXPECT_TRUE(DraftStudioState(*workspace, loose).attachedKinds().isEmpty());
}

TEST_F(DraftStudioStateTest, CountsUserPerceivedCharacters)
{
    WorkspaceRecord record = draftOn("x", "post");
    record.fields.insert("content", QString::fromUtf8("Hi 👋🏽 e\u0301"));
    // H, i, space, hand, space and é make 6, though the text takes ten UTF-16 units: the hand with
    // its skin tone has four, and the e with its combining accent two.
    EXPECT_EQ(DraftStudioState(*workspace, record).characterCount(), 6);
}

TEST_F(DraftStudioStateTest, RunsOneOperationAtATimeAndReportsFailuresButNotCancellations)
{
    DraftStudioState state(*workspace, draftOn("x", "post"));
    int started = 0;
    state.runGeneration("Writing…", [&](CancellationToken) -> QCoro::Task<void> {
        ++started;
        // Keeps the first operation running, so the second request below arrives while it is busy.
        co_await pause(20);
        throw WorkspaceError("The model stopped before finishing. Try a shorter brief or another model.");
    });
    // Refused without running its body, so the started count stays at 1 and the status keeps its
    // first text.
    state.runGeneration("Again", [&](CancellationToken) -> QCoro::Task<void> {
        ++started;
        co_return;
    });
    EXPECT_TRUE(state.isGenerating());
    EXPECT_EQ(state.generationStatus(), "Writing…");
    QSignalSpy ended(&state, &DraftStudioState::generationChanged);
    ASSERT_TRUE(ended.wait(2000));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(workspace->error(), "The model stopped before finishing. Try a shorter brief or another model.");

    workspace->setError(std::nullopt);
    state.runGeneration("Writing…", [&](CancellationToken token) -> QCoro::Task<void> {
        // Waits for the cancellation and then fails, as an interrupted request would. This error
        // must not reach the workspace.
        co_await qCoro(token.notifier(), &CancellationNotifier::cancelled);
        throw WorkspaceError("Cancelled.");
    });
    state.cancelGeneration();
    // The operation may end within the cancel call itself, and then no further signal would come,
    // so it waits only if still running.
    if (state.isGenerating()) {
        ASSERT_TRUE(ended.wait(2000));
    }
    EXPECT_FALSE(state.isGenerating());
    EXPECT_EQ(workspace->error(), std::nullopt);
}
