#include "accounts/AccountSession.h"
#include "app/CompanionLibraryWiring.h"
#include "base/Json.h"
#include "companion/CloudScheduleStore.h"
#include "companion/CompanionJobs.h"
#include "companion/CompanionStatus.h"
#include "companion/CompanionWriting.h"
#include "companion/LibraryChanges.h"
#include "companion/LibraryRequests.h"
#include "companion/LibrarySnapshot.h"
#include "companion/LibrarySyncPass.h"
#include "platform/cloud/FolderCloudDatabase.h"
#include "platform/http/HttpClient.h"
#include "platform/jobs/JobRegistry.h"
#include "publishing/PublisherFactory.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceError.h"

#include "support/RecordingWritingModel.h"
#include "support/TestImages.h"
#include "support/WorkspaceFixture.h"
#include "support/fakes/FakeXService.h"
#include "support/fakes/MemorySecretStore.h"
#include "support/fakes/FakeJobClock.h"
#include "support/fakes/FakeWallClock.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;
using namespace quillmere::companion;
using namespace std::chrono_literals;
using quillmere::test::await;
using quillmere::test::waitUntil;
using Change = CompanionLibrary::Change;
using Action = Change::Action;

namespace {

// A change as the phone would queue it; `revision` is what the phone saw of the item (any text
// where the action does not compare it).
Change change(Action action, const QString& itemID, const QString& revision = {}, const QString& title = {},
              const QString& text = {})
{
    Change made;
    // A fresh random id makes two calls with equal arguments two different changes. A test that
    // replays a change must therefore hand over the same object again, or copy it and give it a
    // new id when it wants a new change.
    made.id = QUuid::createUuid();
    made.action = action;
    made.itemID = itemID;
    // An empty argument does not stay empty: it becomes "seen". Changes whose revision has to be
    // empty, such as a withdrawal, a saved revision or a quick X post, clear the field after this
    // call.
    made.revision = revision.isEmpty() ? QStringLiteral("seen") : revision;
    made.title = title;
    made.text = text;
    return made;
}

// Two workspaces' worth of setting up: the workspace under test with schedule sync on, and the
// folder store in a private temporary home, shared with the schedule record as schedule sync
// would leave it.
class LibrarySyncTest : public test::WorkspaceFixture {
public:
    // The table of changes below sets records up through these.
    using WorkspaceFixture::add;
    using WorkspaceFixture::draft;
    using WorkspaceFixture::idea;
    using WorkspaceFixture::projectID;
    using WorkspaceFixture::put;
    using WorkspaceFixture::stored;
    using WorkspaceFixture::workspace;

protected:
    // The order counts. The data home is redirected before the store and the workspaces are made,
    // so that what they derive from it lands in the temporary home. The base fixture then sets up
    // its folder, the workspace is reopened there on the fake clock, and last the two halves of
    // schedule sharing are written: the store's record and the workspace's settings.
    void SetUp() override
    {
        // A fatal assertion in SetUp keeps the test body from running, so without a usable
        // temporary home no test goes on to write into the user's own data folder.
        ASSERT_TRUE(home.isValid());
        savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        WorkspaceFixture::SetUp();
        // The workspace reads the fixed wall clock, so stored times can be checked exactly.
        workspace = std::make_unique<Workspace>(folder.path(), wallClock);
        store = std::make_shared<CloudScheduleStore>(wallClock);
        account = await(store->accountKey());
        // The store's half of schedule sharing. It has to carry the same workspace id and account
        // key as the settings written just below, because the helpers of this fixture load and
        // update the library under exactly that pair.
        await(store->update(workspaceID, true, account, [](CompanionSchedule& schedule) { schedule.sharing = true; }));
        workspace->withChanges([&] {
            workspace->set(scheduleSharingKey, true);
            // The id is kept as upper-case text without braces, the form in which the snapshot
            // test later looks for it in the raw document.
            workspace->set(companionWorkspaceIDKey, workspaceID.toString(QUuid::WithoutBraces).toUpper());
            workspace->set(companionAccountKeyKey, account);
        });
    }
    // If the variable was unset before the test, the saved value is empty and the variable ends up
    // set but empty, which the XDG rules treat like an unset one.
    void TearDown() override { qputenv("XDG_DATA_HOME", savedDataHome); }

    std::unique_ptr<LibrarySyncPass> makePass()
    {
        // Each call builds a new pass over the same workspace, status and services. The store is
        // handed in as a callback, so a pass can decide whether it needs a store at all; one test
        // counts these calls to show that a switched-off sync makes none.
        return std::make_unique<LibrarySyncPass>(*workspace, status, services, [this] { return store; });
    }
    // Switching sharing on also publishes a first snapshot: tests read the document straight after
    // this call, without a sync in between. Records that must be in that snapshot have to be added
    // before. The fatal assertions end this helper alone, so after a failure the calling test
    // still runs on.
    void turnOn()
    {
        await(makePass()->setCompanionLibrarySharing(true));
        ASSERT_FALSE(status.companionLibraryError()) << status.companionLibraryError()->toStdString();
        ASSERT_TRUE(companionLibrarySharing(workspace->settings()));
    }
    // The phone queues changes in the stored document.
    void queue(const QList<Change>& changes)
    {
        // The append runs inside the store's update, on the document as stored at that moment, so
        // changes queued by an earlier call stay in front and keep their order.
        await(store->updateLibrary(workspaceID, account, false,
                                   [&](CompanionLibrary& document) { document.pending.append(changes); }));
    }
    // Loads the document from the store on each call and returns a copy, so a test must call it
    // again after a pass to see what the pass wrote. `value()` throws when nothing is stored,
    // which is why sharing has to be switched on first.
    CompanionLibrary document() { return await(store->loadLibrary(workspaceID, account)).value(); }
    // No result at all means that the change is still waiting. A result without an error means
    // that it was accepted, and one with an error that it was refused with that sentence. Tests
    // rely on the difference between the first two.
    std::optional<CompanionLibrary::Result> answer(const CompanionLibrary& doc, const Change& asked)
    {
        for (const auto& result : doc.results)
            if (result.id == asked.id)
                return result;
        return std::nullopt;
    }
    // Goes straight to the workspace, past the store and the pass: nothing needs to be queued, and
    // the answer is returned instead of being written to the document. An exception from the
    // services reaches the test as it is.
    CompanionLibrary::Result apply(const Change& asked) { return applyCompanionLibraryChange(*workspace, asked, services); }

    test::TempFolder home;
    QByteArray savedDataHome;
    // One clock is shared by the store and by the workspaces opened on it, so advancing it moves
    // them together. It starts on 15 December 2026 at 12:00 UTC, which puts a quoted revision from
    // 2020 well before any record stamped by it.
    std::shared_ptr<test::FakeWallClock> wallClock =
        std::make_shared<test::FakeWallClock>(QDateTime(QDate(2026, 12, 15), QTime(12, 0), QTimeZone::utc()));
    std::shared_ptr<CloudScheduleStore> store;
    // Outlives the single passes, so the error of one pass stays visible until a later pass ends
    // well and clears it; the tests of failures and folder permissions use both halves of that.
    CompanionStatus status;
    QUuid workspaceID = QUuid::createUuid();
    QString account;
    bool agent = false;
    // The callback reads `agent` when it is asked, not when the services are built. A test can
    // therefore set `agent` to true halfway through and the same services report a connected agent
    // from then on.
    LibraryServices services = companionLibraryServices([this] { return agent; });
};

// --- applying changes -------------------------------------------------------------------------

struct ChangeCase {
    const char* name;
    // Makes the change against the fixture's records; may set records up first.
    std::function<Change(LibrarySyncTest&)> make;
    // Empty when the change must be accepted. Otherwise it is the exact sentence the phone gets,
    // since it is compared with the result's error as a whole, the empty case included.
    std::optional<QString> refusal;
};

// The cases run one after the other on the same workspace, so their records pile up. That is
// intended: the checks after the loop look at what the accepted cases have left together, and a
// new case that deletes an item or leaves a pending X draft would change what they find.
TEST_F(LibrarySyncTest, EveryActionTakesEffectOrIsRefusedWithItsSentence)
{
    // The title and text each action carries: edits both, a note its text, the rest neither.
    const auto shaped = [](Action action, const QString& id, const QString& revision) {
        const bool edits = action == Action::editDraft || action == Action::editIdea;
        return change(action, id, revision, edits ? QStringLiteral("T") : QString(),
                      edits ? QStringLiteral("New text") : action == Action::note ? QStringLiteral("A note") : QString());
    };
    // Gives back a function and not a finished change, so that the draft is made when its case
    // runs and the change quotes the revision the draft has then.
    const auto draftChange = [shaped](Action action) {
        return [action, shaped](LibrarySyncTest& t) {
            const WorkspaceRecord d = t.draft();
            return shaped(action, d.id(), d[RecordField::updatedAt]);
        };
    };
    // For an idea the status "draft" is the open state, in which it can be skipped and edited;
    // "picked" is the state in which it already has drafts, and an edit is refused with a pointer
    // to those posts.
    const auto ideaChange = [shaped](Action action, QString status = QStringLiteral("draft")) {
        return [action, status, shaped](LibrarySyncTest& t) {
            const WorkspaceRecord i = t.add(RecordKind::idea, {{"topic", "Topic"}, {"text", "Text"}, {"status", status}});
            return shaped(action, i.id(), i[RecordField::updatedAt]);
        };
    };
    // Reads the record back after the move, so that the change quotes the revision of the item as
    // it lies in Trash and not the one the draft had before.
    const auto trashed = [](LibrarySyncTest& t) {
        WorkspaceRecord d = t.draft();
        t.workspace->trashLibraryItem(d);
        return t.stored(d.id());
    };
    const std::vector<ChangeCase> cases{
        {"add idea", [](LibrarySyncTest& t) { return change(Action::addIdea, t.projectID, {}, "Idea", "Body"); }, {}},
        {"add idea to a missing project",
         [](LibrarySyncTest&) { return change(Action::addIdea, "no-such-project", {}, "Idea", "Body"); },
         QStringLiteral("This project no longer exists on this computer.")},
        {"note on a draft", draftChange(Action::note), {}},
        {"note on a missing item", [](LibrarySyncTest&) { return change(Action::note, "gone", {}, {}, "Note"); },
         QStringLiteral("This item is no longer available.")},
        {"note on a full item",
         [](LibrarySyncTest& t) {
             QJsonArray comments;
             // Fills the item exactly to its limit: comments 0 to 99 make 100, so the note the
             // change brings would be the 101st.
             for (int i = 0; i < 100; ++i)
                 comments.append(QJsonObject{{"text", QString::number(i)}});
             const WorkspaceRecord d = t.add(RecordKind::draft, {{"content", "Text"}, {"reviewComments", comments}});
             return change(Action::note, d.id(), {}, {}, "One more");
         },
         QStringLiteral("This item has reached its limit of 100 requests.")},
        {"skip an open idea", ideaChange(Action::skipIdea), {}},
        {"skip a draft", draftChange(Action::skipIdea), QStringLiteral("This idea has already changed status.")},
        {"edit a draft", draftChange(Action::editDraft), {}},
        {"edit a draft seen in an older revision",
         [](LibrarySyncTest& t) {
             // The quoted time is years before the clock of the fixture and cannot match the
             // draft's own update time, so the edit is refused before it can overwrite a text the
             // phone has not seen.
             const WorkspaceRecord d = t.draft();
             return change(Action::editDraft, d.id(), "2020-01-01T00:00:00.000Z", "T", "New");
         },
         QStringLiteral("This item changed since you opened it.")},
        {"edit a posted draft",
         [](LibrarySyncTest& t) {
             // The change quotes the current revision, so the refusal can only come from the
             // posted state in `schedule`, not from the comparison of revisions.
             const WorkspaceRecord d = t.put(RecordKind::draft, {{"content", "x"}, {"schedule", QJsonObject{{"status", "posted"}}}},
                                             t.projectID);
             return change(Action::editDraft, d.id(), d[RecordField::updatedAt], "T", "New");
         },
         QStringLiteral("This draft can’t be edited while it’s publishing or published.")},
        {"edit an open idea", ideaChange(Action::editIdea), {}},
        {"edit a drafted idea", ideaChange(Action::editIdea, QStringLiteral("picked")),
         QStringLiteral("This idea already has drafts. Edit those posts instead.")},
        {"trash a draft", draftChange(Action::trashItem), {}},
        {"restore from Trash",
         [trashed](LibrarySyncTest& t) {
             const WorkspaceRecord d = trashed(t);
             return change(Action::restoreItem, d.id(), d[RecordField::updatedAt]);
         },
         {}},
        {"delete from Trash",
         [trashed](LibrarySyncTest& t) {
             const WorkspaceRecord d = trashed(t);
             return change(Action::deleteItem, d.id(), d[RecordField::updatedAt]);
         },
         {}},
        {"delete an item no longer in Trash", draftChange(Action::deleteItem),
         QStringLiteral("Move this item to Trash again before deleting it.")},
        {"delete an item already deleted for good",
         [](LibrarySyncTest& t) {
             // There is no record with this id, only its entry in the list of deleted ids. A
             // delete of it is accepted all the same, because what was asked for is already so; a
             // phone that missed the first answer then gets no error. A note on an unknown id is
             // refused, as an earlier case shows.
             t.workspace->withChanges([&] {
                 QJsonArray ids = t.workspace->settings().value(libraryDeletedIDsKey).toArray();
                 ids.append(QStringLiteral("gone-for-good"));
                 t.workspace->set(libraryDeletedIDsKey, ids);
             });
             return change(Action::deleteItem, "gone-for-good", "r");
         },
         {}},
        {"schedule a TikTok draft",
         [](LibrarySyncTest& t) {
             // A scheduling change carries the wanted time in its text field. Here the platform
             // decides: the draft is current and the time well formed, and still the change is
             // refused, since this post has to be finished on the computer.
             const WorkspaceRecord d = t.add(RecordKind::draft, {{"content", "Clip"}, {"platform", "tiktok"}});
             return change(Action::scheduleDraft, d.id(), d[RecordField::updatedAt], {}, "2030-01-01T10:00:00Z");
         },
         QStringLiteral("Finish scheduling this post on this computer.")},
        {"schedule a queued draft",
         [](LibrarySyncTest& t) {
             // A post already queued may be on its way out, so scheduling it again is refused
             // although the revision matches.
             const WorkspaceRecord d = t.put(RecordKind::draft, {{"content", "x"}, {"platform", "x"},
                                                                 {"schedule", QJsonObject{{"status", "queued"}}}},
                                             t.projectID);
             return change(Action::scheduleDraft, d.id(), d[RecordField::updatedAt], {}, "2030-01-01T10:00:00Z");
         },
         QStringLiteral("Check the post’s current status in Schedule before scheduling it again.")},
        {"create a LinkedIn article",
         [](LibrarySyncTest& t) {
             // `createsScript` turns an added idea into a piece of writing, and `writingKind`
             // picks which. "linkedin-article" must end as an article record on the platform
             // "linkedin" with `writingOnly` set, which is checked after the loop.
             Change made = change(Action::addIdea, t.projectID, {}, "Article", "Body");
             made.createsScript = true;
             made.writingKind = QStringLiteral("linkedin-article");
             return made;
         },
         {}},
        {"an X draft for the agent to write",
         [](LibrarySyncTest& t) {
             // With `generatesXDraft` the item id names the idea to start from and no longer the
             // project, and the idea's revision is compared. The change's text becomes the brief
             // of a new draft that is marked as waiting for its words.
             const WorkspaceRecord i = t.idea();
             Change made = change(Action::addIdea, i.id(), i[RecordField::updatedAt], "Hook", "Brief");
             made.generatesXDraft = true;
             made.xFormat = QStringLiteral("thread");
             return made;
         },
         {}},
        {"an X draft from an idea edited since",
         [](LibrarySyncTest& t) {
             const WorkspaceRecord i = t.idea();
             Change made = change(Action::addIdea, i.id(), "2020-01-01T00:00:00.000Z", "Hook", "Brief");
             made.generatesXDraft = true;
             made.xFormat = QStringLiteral("post");
             return made;
         },
         QStringLiteral("This idea changed. Reopen it before generating.")},
        // A new item whose change id another kind of record already holds is refused at once,
        // rather than failing its save on every pass.
        {"a new idea reusing a draft's id",
         [](LibrarySyncTest& t) {
             // The change is made first because its id is what matters: a new item takes the id of
             // the change that asks for it. The draft put in under that id then stands in the way,
             // and being of another kind it cannot be taken for the result of an earlier run of
             // the same change.
             const Change made = change(Action::addIdea, t.projectID, {}, "Idea", "Body");
             t.add(RecordKind::draft, {{"id", changeIDText(made.id)}, {"content", "Taken"}});
             return made;
         },
         QStringLiteral("This new item\u2019s ID is already used by another kind of item on this computer.")},
        {"a new script reusing an idea's id",
         [](LibrarySyncTest& t) {
             Change made = change(Action::addIdea, t.projectID, {}, "Script", "Body");
             made.createsScript = true;
             t.add(RecordKind::idea, {{"id", changeIDText(made.id)}, {"topic", "Taken"}, {"text", "Taken"}});
             return made;
         },
         QStringLiteral("This new item\u2019s ID is already used by another kind of item on this computer.")},
        {"a request field in an ordinary change",
         [](LibrarySyncTest& t) {
             // An account key makes this note a request to post on X. Such requests are carried
             // out by functions of their own, so the function for ordinary changes has to turn the
             // mixture down instead of filing the text as a note.
             Change made = change(Action::note, t.projectID, {}, {}, "Post");
             made.quickXAccountKey = QStringLiteral("key");
             return made;
         },
         QStringLiteral("Invalid mobile change.")},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The case is made inside the loop, right before it is applied. Made in advance, all cases
        // would set up their records first, and the ones that alter settings could disturb the
        // others.
        const Change asked = c.make(*this);
        const CompanionLibrary::Result result = apply(asked);
        EXPECT_EQ(result.id, asked.id);
        EXPECT_EQ(result.error, c.refusal);
        const QStringList applied = json::strings(workspace->settings().value(libraryAppliedKey)).value_or(QStringList());
        // An accepted change enters the list of applied ids and a refused one does not. Both
        // directions count: a missing entry would let a replay take effect twice, and an entry for
        // a refusal would make the refused change look done.
        EXPECT_EQ(applied.contains(changeIDText(asked.id)), !c.refusal.has_value());
    }
    // What the accepted ones left behind.
    const WorkspaceRecord article = ofKind(RecordKind::article).value(0);
    EXPECT_EQ(article[RecordField::platform], "linkedin");
    EXPECT_EQ(article.fields.value("writingOnly"), QJsonValue(true));
    // The two ids are "gone-for-good", which its case put in the list itself, and the draft
    // removed by the case "delete from Trash". The refused delete of a draft outside Trash must
    // add none.
    EXPECT_EQ(json::strings(workspace->settings().value(libraryDeletedIDsKey)).value_or(QStringList()).size(), 2);
    // The id of the new draft was not kept, so it is found by its flag. Of the two cases that ask
    // for an X draft one is refused, which leaves a single record that can carry it.
    const auto pending = std::find_if(workspace->records().cbegin(), workspace->records().cend(), [](const auto& r) {
        return r.fields.value(RecordField::mobileGenerationPending) == QJsonValue(true);
    });
    ASSERT_NE(pending, workspace->records().cend());
    EXPECT_EQ((*pending)[RecordField::format], "thread");
    EXPECT_EQ((*pending)[RecordField::brief], "Brief");
}

// Needs no workspace: the rules depend on the WritingEnvironment alone. Each environment is a copy
// of the one before with a few fields changed, so the last one still has the connected agents of
// the second and lists three providers: the two agents and the cloud service.
TEST(CompanionWriting, OffersTheWritersThatCanWriteNowAndChecksThePhonesChoice)
{
    // Turns the exception into a value, so that an accepted choice (no value) and a refused one
    // (its sentence) can be checked in one line each.
    const auto refusal = [](const WritingEnvironment& environment, const QString& provider,
                            std::optional<QString> model = std::nullopt) -> std::optional<QString> {
        try {
            checkCompanionWritingSelection(environment, {provider, std::move(model)});
        } catch (const Error& error) {
            return error.message();
        }
        return std::nullopt;
    };
    const auto ids = [](const QList<CompanionLibrary::WritingProvider>& list) {
        QStringList out;
        for (const auto& p : list)
            out << p.id + (p.isAvailable ? "" : " (unavailable)");
        return out;
    };

    // Agent access off: only the selected agent, unavailable, and no choice resolves.
    WritingEnvironment off;
    // Every agent counts as installed here, which shows that installation alone is not enough:
    // while agent access is off, the list names just the selected agent, marked unavailable, and
    // choosing it is refused.
    off.installed = [](StudioChatAgent) { return true; };
    EXPECT_EQ(ids(companionWritingProviders(off)), QStringList{"codex (unavailable)"});
    EXPECT_EQ(refusal(off, "codex"),
              QStringLiteral("Connect a writing agent in Quillmere on this computer to use mobile writing tools."));

    // Connected with Claude selected and both agents installed: both offered; another agent's
    // model, an unknown provider and an agent not installed are refused.
    WritingEnvironment agents = off;
    agents.agentConnected = true;
    agents.selectedAgent = StudioChatAgent::claude;
    // All agents but one are installed. The missing one gets a sentence that says how to install
    // it, while an id that is no offered provider at all gets the one about the current list.
    agents.installed = [](StudioChatAgent agent) { return agent != StudioChatAgent::gemini; };
    EXPECT_EQ(ids(companionWritingProviders(agents)), (QStringList{"claude", "codex"}));
    EXPECT_EQ(companionWritingAgent(agents), "claude");
    // A model is accepted only together with the agent it belongs to: the same model name passes
    // with "codex" here and is refused with "claude" in the next check.
    EXPECT_FALSE(refusal(agents, "codex", QStringLiteral("gpt-6-luna")));
    EXPECT_EQ(refusal(agents, "claude", QStringLiteral("gpt-6-luna")),
              QStringLiteral("Choose a model from Claude’s current list and try again."));
    EXPECT_EQ(refusal(agents, "openai"), QStringLiteral("Choose a writing provider from this computer’s current list."));
    EXPECT_EQ(refusal(agents, "antigravity"),
              QStringLiteral("Install and sign in to Gemini on this computer, then try again."));

    // Writing through the cloud: the catalogue's models and the configured one that it lacks.
    WritingEnvironment cloud = agents;
    // The configured model is left out of the catalogue below on purpose. The provider must then
    // list two models, the one from the catalogue and "house-model" after it, so that the model in
    // use on this computer can also be chosen on the phone.
    cloud.settings = QJsonObject{{"writingConnection", "api"}, {"provider", "anthropic"}, {"anthropicModel", "house-model"}};
    cloud.catalog = ProviderCatalog{};
    cloud.catalog->anthropic = {{"claude-fable-5-2", "Fable 5.2"}};
    const auto listed = companionWritingProviders(cloud);
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed.last().name, "Anthropic API");
    EXPECT_FALSE(listed.last().isAvailable) << "no key in the keyring";
    ASSERT_EQ(listed.last().models.size(), 2);
    EXPECT_EQ(listed.last().models.last().id, "house-model");
    // The configured provider is reported as the writer although it has no key and is listed as
    // unavailable: which writer is selected and whether it can write now are separate answers.
    EXPECT_EQ(companionWritingAgent(cloud), "anthropic");
    // This model is neither in the catalogue, which has 5-2, nor the configured one, and is still
    // accepted, while a model of another provider is refused. The check is therefore wider than a
    // plain look-up in the offered list, and a change that narrows it would break this line.
    EXPECT_FALSE(refusal(cloud, "anthropic", QStringLiteral("claude-fable-5-1")));
    EXPECT_FALSE(refusal(cloud, "anthropic", QStringLiteral("house-model")));
    EXPECT_EQ(refusal(cloud, "anthropic", QStringLiteral("gpt-6-luna")),
              QStringLiteral("Choose a model from Anthropic API’s current list and try again."));
}

// A phone that did not receive an answer sends the same change again. The replay has to be
// recognised by its id before it is judged, because judged afresh it would either overwrite newer
// text or be refused as outdated.
TEST_F(LibrarySyncTest, AChangeSeenAgainTakesEffectOnceAndKeepsItsFirstAnswer)
{
    const WorkspaceRecord d = draft();
    Change edit = change(Action::editDraft, d.id(), d[RecordField::updatedAt], "Title", "Edited once");
    const auto first = apply(edit);
    ASSERT_FALSE(first.error);
    // The answer to an edit carries the revision the record has after it, which the phone needs as
    // the starting point of its next edit. The replay below must return this same value.
    const QString revision = stored(d.id())[RecordField::updatedAt];
    EXPECT_EQ(first.newsletterRevision, revision);

    // The answer was lost; the phone hands the same change over again after a Mac-side edit.
    WorkspaceRecord later = stored(d.id());
    // The text written in between is the proof: had the replay taken effect, the content would be
    // back at "Edited once".
    later.setText(RecordField::content, "Edited on this computer");
    workspace->save(later);
    const auto second = apply(edit);
    EXPECT_FALSE(second.error);
    EXPECT_EQ(second.newsletterRevision, revision);
    EXPECT_EQ(stored(d.id())[RecordField::content], "Edited on this computer");

    // A note on a draft carries its change id and is stored once.
    Change note = change(Action::note, d.id(), {}, {}, "Shorter");
    apply(note);
    // Empties the list of applied ids, so that the second call can no longer recognise the note
    // there. What prevents a second comment now is the change id stored in the comment as
    // `revisionRequestID`.
    workspace->withChanges([&] { workspace->set(libraryAppliedKey, QJsonArray()); });
    apply(note);
    const QList<QJsonObject> comments = stored(d.id()).comments();
    ASSERT_EQ(comments.size(), 1);
    EXPECT_EQ(comments.first().value("revisionRequestID").toString(), changeIDText(note.id));
}

// A workspace keeps records in memory, while another process may write the same file. Judged by
// the copy in memory, the phone's edit would look current and would replace the other text, so the
// record has to be compared as it is stored.
TEST_F(LibrarySyncTest, AnEditMadeByAnotherProcessMeanwhileIsSeenBeforeTheChangeIsJudged)
{
    const WorkspaceRecord d = draft();
    const Change edit = change(Action::editDraft, d.id(), d[RecordField::updatedAt], "Title", "From the phone");
    // The second workspace stands for the agent server writing the same file.
    const auto other = secondWorkspace();
    WorkspaceRecord theirs = *other->storedRecord(d.id());
    theirs.setText(RecordField::content, "From the agent");
    other->save(theirs);

    EXPECT_EQ(apply(edit).error, QStringLiteral("This item changed since you opened it."));
    EXPECT_EQ(stored(d.id())[RecordField::content], "From the agent");
}

// A newsletter edit is merged in place of being refused when the record has moved on. Three texts
// take part: the base the phone started from, the phone's text and the text stored now.
TEST_F(LibrarySyncTest, NewsletterEditsMergeLinesAndRefuseTheSameLineEditedTwice)
{
    const WorkspaceRecord n =
        put(RecordKind::newsletter, {{"title", "Letter"}, {"body", "one\ntwo\nthree"}, {"state", "draft"}}, projectID);
    // The phone changes the third line of the base and the computer, below, the first. Line one is
    // taken from the computer, line two is equal in all three texts and line three comes from the
    // phone, which gives ONE, two, THREE.
    Change edit = change(Action::editDraft, n.id(), n[RecordField::updatedAt], {}, "one\ntwo\nTHREE");
    edit.editsNewsletter = true;
    edit.baseNewsletterText = QStringLiteral("one\ntwo\nthree");
    WorkspaceRecord mac = stored(n.id());
    mac.setText(RecordField::body, "ONE\ntwo\nthree");
    putRecord(mac);
    ASSERT_FALSE(apply(edit).error);
    EXPECT_EQ(stored(n.id())[RecordField::body], "ONE\ntwo\nTHREE");

    // The change quotes the current revision, so only the lines can cause the refusal. The third
    // line is "three?" in the base, "three!" from the phone and "THREE" in the store: both sides
    // differ from the base and from each other, and neither can be dropped silently.
    Change clash = change(Action::editDraft, n.id(), stored(n.id())[RecordField::updatedAt], {}, "ONE\ntwo\nthree!");
    clash.editsNewsletter = true;
    clash.baseNewsletterText = QStringLiteral("ONE\ntwo\nthree?");
    EXPECT_EQ(apply(clash).error, QStringLiteral("Both devices edited the same part of this newsletter. Your mobile edit "
                                                 "is still saved on this device."));
}

// On a workspace whose records stay on disk, as the window keeps it: each change finds the item it
// names by its id, out of the trash or in it, takes effect or is refused as over the lists, and
// nothing reads every record.
TEST_F(LibrarySyncTest, OnAWorkspaceLeftOnDiskEachChangeFindsItsItemWithoutReadingEveryRecord)
{
    const WorkspaceRecord edited = draft(QStringLiteral("Edited"));
    const WorkspaceRecord binned = draft(QStringLiteral("Binned"));
    workspace->trashLibraryItem(binned);
    const WorkspaceRecord skipped = idea(QStringLiteral("Skipped"));
    // The idea goes through the same call that moves a draft to Trash. The case that skips it
    // again must be accepted as already done, like the draft that is trashed a second time.
    workspace->trashLibraryItem(skipped);
    const WorkspaceRecord source = idea(QStringLiteral("Source"));
    const WorkspaceRecord letter =
        put(RecordKind::newsletter, {{"title", "Letter"}, {"body", "one\ntwo"}, {"state", "draft"}}, projectID);
    for (int i = 0; i < 20; ++i)
        put(RecordKind::source, {{"title", QStringLiteral("Filler %1").arg(i)}}, projectID);

    // Opened after all records are written, on the same folder. `onDemand` leaves the records on
    // disk, and the check at the end of the test fails as soon as a look-up falls back to loading
    // the full lists.
    Workspace lazy(folder.path(), wallClock, Workspace::Opening::onDemand);
    // Asks the lazy workspace for the revision at the moment a case is made. The cases work on the
    // same few items, so a revision noted at the start could be outdated by an earlier case; the
    // edit, for example, comes after a note on the same draft.
    const auto revision = [&lazy](const WorkspaceRecord& record) {
        return lazy.storedRecord(record.id()).value_or(WorkspaceRecord())[RecordField::updatedAt];
    };
    const ContentRevision snapshot{QStringLiteral("rev-1"), std::nullopt, QStringLiteral("T"), QStringLiteral("x"),
                                   std::nullopt, std::nullopt, QStringLiteral("iPhone")};
    const QString gone = QStringLiteral("This item is no longer available.");
    // Made ahead of the table because two cases share it: one files this request and the other
    // withdraws it by its id.
    Change help = change(Action::note, edited.id(), {}, {}, QStringLiteral("Shorter, please"));
    help.requestsWritingHelp = true;
    Change created = change(Action::addIdea, projectID, {}, QStringLiteral("Script"), QStringLiteral("Body"));
    created.createsScript = true;
    created.writingKind = QStringLiteral("script");
    // Moving an item to the trash, out of it or away for good is the store's own work; these are
    // the answers each change gets from the look-up of its item alone.
    const struct {
        const char* name;
        std::function<Change()> make;
        std::optional<QString> refusal;
    } cases[] = {
        {"note on a draft", [&] { return change(Action::note, edited.id(), {}, {}, QStringLiteral("A note")); }, {}},
        {"note on a draft in Trash", [&] { return change(Action::note, binned.id(), {}, {}, QStringLiteral("A note")); }, gone},
        {"edit a draft", [&] { return change(Action::editDraft, edited.id(), revision(edited), QStringLiteral("T"), QStringLiteral("New")); }, {}},
        {"trash a draft already in Trash", [&] { return change(Action::trashItem, binned.id(), revision(binned)); }, {}},
        {"skip an idea already skipped", [&] { return change(Action::skipIdea, skipped.id(), revision(skipped)); }, {}},
        {"restore an item not in Trash", [&] { return change(Action::restoreItem, edited.id(), revision(edited)); }, gone},
        {"delete an item not in Trash", [&] { return change(Action::deleteItem, edited.id(), revision(edited)); },
         QStringLiteral("Move this item to Trash again before deleting it.")},
        {"delete an item seen before it changed", [&] { return change(Action::deleteItem, binned.id(), "2020-01-01T00:00:00.000Z"); },
         QStringLiteral("This item changed since you opened it.")},
        {"edit a newsletter",
         [&] {
             Change made = change(Action::editDraft, letter.id(), revision(letter), {}, QStringLiteral("one\nTWO"));
             made.editsNewsletter = true;
             made.baseNewsletterText = QStringLiteral("one\ntwo");
             return made;
         },
         {}},
        {"create a script", [&] { return created; }, {}},
        {"an X draft from an idea",
         [&] {
             Change made = change(Action::addIdea, source.id(), revision(source), QStringLiteral("Hook"), QStringLiteral("Brief"));
             made.generatesXDraft = true;
             made.xFormat = QStringLiteral("post");
             return made;
         },
         {}},
        {"save a revision of a draft in Trash",
         [&] {
             // A saved revision only adds to an item's history, so it is accepted for a draft in
             // Trash, where a note on the same draft is refused. The content comes in
             // `historySnapshot`, and the revision field is emptied because the helper has filled
             // it in.
             Change made = change(Action::saveRevision, binned.id());
             made.revision.clear();
             made.historySnapshot = snapshot;
             return made;
         },
         {}},
        {"writing help on a draft", [&] { return help; }, {}},
        {"withdraw that help",
         [&] {
             // A withdrawal is a note without text or revision that names the request to take
             // back. It depends on the case before it, which files that request.
             Change made = change(Action::note, edited.id());
             made.revision.clear();
             made.withdrawsRevision = help.id;
             return made;
         },
         {}},
    };
    // The order of the table matters. The note comes before the edit, and the request for help
    // before its withdrawal; together they must leave the draft with the new text and a single
    // comment.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(applyCompanionLibraryChange(lazy, c.make(), services).error, c.refusal);
    }
    // What the accepted ones left behind, as stored.
    const WorkspaceRecord now = lazy.storedRecord(edited.id()).value_or(WorkspaceRecord());
    EXPECT_EQ(now[RecordField::content], "New");
    ASSERT_EQ(now.comments().size(), 1) << "the note; the help was withdrawn";
    EXPECT_EQ(now.comments().first().value(RecordField::text).toString(), "A note");
    EXPECT_EQ(lazy.storedRecord(letter.id()).value_or(WorkspaceRecord())[RecordField::body], "one\nTWO");
    EXPECT_EQ(lazy.storedRecord(changeIDText(created.id)).value_or(WorkspaceRecord()).kind, RecordKind::script);
    // The history is read through the lazy workspace as well, so the last check covers this call
    // along with the changes: neither may have loaded the full lists.
    const QList<ContentRevision> history = lazy.revisionHistory(lazy.storedRecord(binned.id()).value_or(WorkspaceRecord()));
    EXPECT_TRUE(std::any_of(history.cbegin(), history.cend(), [](const ContentRevision& r) { return r.id == "rev-1"; }));
    EXPECT_FALSE(lazy.recordsRead());
}

// --- the pass -------------------------------------------------------------------------------

TEST_F(LibrarySyncTest, ThePeriodicPassAnswersTheQueueAndPublishesTheSnapshot)
{
    turnOn();
    // One change that is accepted and one that is refused. Both have to leave the queue with an
    // answer: a refusal is a finished result and must not hold up the rest or be tried again.
    const Change idea = change(Action::addIdea, projectID, {}, "From the phone", "Text");
    const Change refused = change(Action::note, "gone", {}, {}, "Note");
    queue({idea, refused});

    auto clock = std::make_shared<test::FakeJobClock>();
    JobRegistry jobs(clock);
    registerJobs(jobs, *workspace, status, services);
    jobs.start();
    // The job clock has not moved yet, so the pass that empties the queue here is the one that
    // runs at the start and not one due after an interval.
    ASSERT_TRUE(waitUntil([&] { return document().pending.isEmpty(); }));
    CompanionLibrary doc = document();
    EXPECT_FALSE(answer(doc, idea)->error);
    EXPECT_EQ(answer(doc, refused)->error, QStringLiteral("This item is no longer available."));
    const auto listed = std::find_if(doc.items.cbegin(), doc.items.cend(),
                                     [&](const auto& item) { return item.id == changeIDText(idea.id); });
    ASSERT_NE(listed, doc.items.cend());
    EXPECT_EQ(listed->kind, CompanionLibrary::Item::Kind::idea);

    // The next change waits for the next pass, 25 s later on the job clock.
    const Change note = change(Action::note, changeIDText(idea.id), {}, {}, "Expand this");
    queue({note});
    // One second short of the interval. Pending events are run before the check, so that a pass
    // started too early would have its chance to take the change and be noticed.
    clock->advance(24s);
    QCoreApplication::processEvents();
    EXPECT_EQ(document().pending.size(), 1);
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return document().pending.isEmpty(); }));
    EXPECT_EQ(stored(changeIDText(idea.id)).comments().size(), 1);
    // Ends the periodic job while the workspace, the status and the services it works on are still
    // there.
    jobs.cancelAll();
}

// A rewrite may be under way when the phone takes its request back. The withdrawal must then do
// two things: remove the comment from the draft and cancel the running work, which would otherwise
// deliver a text nobody asks for any more.
TEST_F(LibrarySyncTest, ThePanesPassStopsTheRewriteOfARequestThePhoneWithdraws)
{
    turnOn();
    // The comment stores the id as lower-case text without braces and the change carries it as a
    // QUuid, so the withdrawal also shows that both forms are matched to each other.
    const QString request = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    const WorkspaceRecord item =
        add(RecordKind::draft,
            {{"content", "Draft text"},
             {"reviewComments", QJsonArray{QJsonObject{{"text", "Shorter"}, {"revisionRequestID", request},
                                                       {"source", "companion"}}}}});
    Change withdrawal = change(Action::note, item.id());
    withdrawal.revision = QString();
    withdrawal.withdrawsRevision = QUuid::fromString(request);
    queue({withdrawal});
    const CancellationToken rewriting;
    // Stands for a rewrite in progress: it names the item, the requests it answers and a token.
    // The status gets its own copy of the token, and cancelling that copy must show in the one
    // kept by the test.
    status.setActiveRevision(CompanionStatus::ActiveRevision{item.id(), {request}, rewriting});

    // The pass the settings pane runs is made as the periodic one is.
    await(makeLibrarySyncPass(*workspace, status, services)->syncCompanionLibrary());
    EXPECT_FALSE(status.companionLibraryError());
    // Lets queued events run before the token is looked at, so that the result does not depend on
    // whether the cancellation is delivered at once or through the event loop.
    QCoreApplication::processEvents();
    EXPECT_TRUE(rewriting.isCancelled());
    EXPECT_FALSE(answer(document(), withdrawal)->error);
    EXPECT_TRUE(stored(item.id()).comments().isEmpty());
}

TEST_F(LibrarySyncTest, AChangeThatFailsOnEveryPassIsAnsweredWithItsErrorAndStopsBlockingTheQueue)
{
    turnOn();
    // Replaces the service that files a comment with one that throws. An exception is not a
    // refusal: the change may work later, so it stays in the queue and the error goes to the
    // status.
    services.addComment = [](Workspace&, WorkspaceRecord, const QString&, const std::optional<QString>&,
                             const std::optional<CompanionLibrary::WritingSelection>&, bool) {
        throw WorkspaceError(QStringLiteral("The workspace is unavailable."));
    };
    const WorkspaceRecord d = draft();
    const Change failing = change(Action::note, d.id(), {}, {}, "Note");
    const Change behind = change(Action::addIdea, projectID, {}, "Behind it", "Text");
    queue({failing, behind});

    // One pass object serves all the rounds, and the failures of the same change add up over them.
    const auto passOnce = makePass();
    // Runs one round fewer than the limit. With a limit of 3, passes 1 and 2 would report the
    // error and leave both changes waiting, and the call after the loop would be the third and
    // last try. The change behind stays untouched meanwhile, because the queue is worked off in
    // order.
    for (int pass = 1; pass < changeFailureLimit; ++pass) {
        await(passOnce->syncCompanionLibrary());
        EXPECT_EQ(status.companionLibraryError(), QStringLiteral("The workspace is unavailable."));
        EXPECT_EQ(document().pending.size(), 2);
        EXPECT_FALSE(find(changeIDText(behind.id)));
    }
    // In the round that reaches the limit the error moves from the status into the answer of the
    // failing change. That frees the queue, and the change behind it is applied in the same pass.
    await(passOnce->syncCompanionLibrary());
    EXPECT_FALSE(status.companionLibraryError());
    const CompanionLibrary doc = document();
    EXPECT_TRUE(doc.pending.isEmpty());
    EXPECT_EQ(answer(doc, failing)->error, QStringLiteral("The workspace is unavailable."));
    EXPECT_FALSE(answer(doc, behind)->error);
    EXPECT_TRUE(find(changeIDText(behind.id)));
}

// A revision request the store fails to file is no refusal: the change is rolled back and stays
// pending, so that a later pass files it.
TEST_F(LibrarySyncTest, ARevisionRequestTheStoreFailsToFileStaysPending)
{
    services.addComment = [](Workspace&, WorkspaceRecord, const QString&, const std::optional<QString>&,
                             const std::optional<CompanionLibrary::WritingSelection>&, bool) {
        throw WorkspaceError(QStringLiteral("The workspace is unavailable."));
    };
    const WorkspaceRecord d = draft();
    Change request = change(Action::note, d.id(), {}, {}, "Make it shorter");
    request.requestsWritingHelp = true;
    // The failure has to come out as an exception and not as a result with an error. A result
    // would be final, and the phone would take the request for refused.
    EXPECT_THROW(apply(request), WorkspaceError);
    // The rollback includes the list of applied ids. If the id stayed in it, the next try would
    // count as a replay and be answered as done although no request was ever filed.
    const QStringList applied = json::strings(workspace->settings().value(libraryAppliedKey)).value_or(QStringList());
    EXPECT_FALSE(applied.contains(changeIDText(request.id)));
    EXPECT_TRUE(stored(d.id()).comments().isEmpty());
}

TEST_F(LibrarySyncTest, WritingChangesWaitForAnAgentAndSwitchedOffSyncMakesNoCall)
{
    // Off: no store is even made.
    int made = 0;
    // Built by hand and not through `makePass`, so that the callback can count how often a store
    // is asked for. With sharing off the pass has to end before that.
    LibrarySyncPass counted(*workspace, status, services, [&] {
        ++made;
        return store;
    });
    await(counted.syncCompanionLibrary());
    EXPECT_EQ(made, 0);

    turnOn();
    const WorkspaceRecord d = draft();
    Change request = change(Action::note, d.id(), {}, {}, "Make it shorter");
    // This flag is what makes the note wait. Without a connected agent the pass leaves it in the
    // queue with neither an answer nor an error, and applies it once `agent` is true.
    request.requestsWritingHelp = true;
    queue({request});
    await(makePass()->syncCompanionLibrary());
    EXPECT_EQ(document().pending.size(), 1);
    agent = true;
    await(makePass()->syncCompanionLibrary());
    EXPECT_TRUE(document().pending.isEmpty());
    // The mark "companion" tells a request that came from the phone apart from other comments on
    // the draft.
    EXPECT_EQ(stored(d.id()).comments().value(0).value("source").toString(), "companion");

    // Switching off keeps the stored document and marks it as not enabled, so the phone can see
    // the state; `document` could not load it otherwise. A later pass then ends without an error.
    await(makePass()->setCompanionLibrarySharing(false));
    EXPECT_FALSE(companionLibrarySharing(workspace->settings()));
    EXPECT_FALSE(document().enabled);
    await(makePass()->syncCompanionLibrary());
    EXPECT_FALSE(status.companionLibraryError());
}

// --- the snapshot ---------------------------------------------------------------------------

TEST_F(LibrarySyncTest, TheSnapshotIsWrittenInTheDocumentFormatAndReadsBack)
{
    // At 600 characters the body is too long to stay in the listing, which sends it the way of the
    // separate full text checked at the end of this test.
    const QString longBody = QString(600, QLatin1Char('w'));
    const WorkspaceRecord d = add(RecordKind::draft, {{"title", "Either/or"}, {"content", longBody}});
    turnOn();

    // Fetches the raw record past the library's own loader, because the check is about the bytes
    // the other side will read and not about what this program makes of them.
    const CloudRecord record = await(store->container()->fetch(CloudScheduleStore::libraryID(workspaceID)));
    const QByteArray bytes = record.bytes(CloudScheduleStore::contentField).value();
    // The format writes a slash as a backslash and a slash. A JSON parser reads both spellings as
    // the same text, so only a look at the bytes can tell whether this rule is kept.
    EXPECT_TRUE(bytes.contains("Either\\/or")) << bytes.left(400).toStdString();
    EXPECT_TRUE(bytes.contains(workspaceID.toString(QUuid::WithoutBraces).toUpper().toUtf8()));
    const double stamp = QJsonDocument::fromJson(bytes).object().value("updatedAt").toDouble();
    // The stamp counts seconds from `json::referenceDate`, with milliseconds as the fraction; a
    // gap of 1,500 ms would be written as 1.5. The fixed clock makes the exact comparison
    // possible.
    EXPECT_DOUBLE_EQ(stamp, json::referenceDate().msecsTo(workspace->now()) / 1000.0);

    // The record file on disk keeps the document as Base64 bytes, in a private folder.
    const QString folder = FolderCloudDatabase::defaultFolder(CloudScheduleStore::containerID);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // The mask removes the bits for the file type, which `stat` returns in the same field, and
    // leaves the permissions. They must be exactly 0700: all rights for the owner and none for
    // anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    bool kept = false;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
        // The permissions are checked for each file, but once the document was found the remaining
        // files are no longer opened, because `||` stops at the true left side.
        kept = kept || (file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes.toBase64()));
    }
    EXPECT_TRUE(kept);

    // Read back: the long body travels in the staged full text.
    CompanionLibrary doc = document();
    const auto item = std::find_if(doc.items.cbegin(), doc.items.cend(), [&](const auto& i) { return i.id == d.id(); });
    ASSERT_NE(item, doc.items.cend());
    EXPECT_TRUE(item->shortened);
    EXPECT_TRUE(item->body.isEmpty());
    ASSERT_TRUE(doc.fullText);
    // The document holds just a reference to the full text. The text is loaded on its own and then
    // put back into the items, which fills the empty body again.
    doc.applyFullText(await(store->loadLibraryText(*doc.fullText, workspaceID, account)));
    // Searched for a second time because `applyFullText` has changed the document in between, and
    // an iterator taken before must not be used on the list after that.
    const auto full = std::find_if(doc.items.cbegin(), doc.items.cend(), [&](const auto& i) { return i.id == d.id(); });
    EXPECT_EQ(full->body, longBody);
    EXPECT_EQ(full->title, "Either/or");
    EXPECT_EQ(doc.supportsQuickXPost, true);
}

// The notes the phone shows: a draft's last four comments with text, cut to 1,000 characters,
// its states only where a comment is a request; a newsletter's last four comments each with its
// date and state, its notes whole, its states always given, a request not yet applied "pending".
TEST_F(LibrarySyncTest, TheSnapshotsNotesFollowEachKindsRule)
{
    const QString longNote(1500, QLatin1Char('n'));
    // The third comment is the telling one: it is a request but has no text. The second is too
    // long for a draft's note and is marked as a request, and the first and the last are plain
    // notes with neither property.
    const QJsonArray comments{
        QJsonObject{{"text", "First"}, {"at", "2026-12-01T09:00:00.000Z"}},
        QJsonObject{{"text", longNote}, {"at", "2026-12-02T09:00:00.000Z"}, {"revisionRequestID", "r1"}},
        QJsonObject{{"at", "2026-12-03T09:00:00.000Z"}, {"revisionRequestID", "r2"}},
        QJsonObject{{"text", "Plain"}, {"at", "2026-12-04T09:00:00.000Z"}},
    };
    const WorkspaceRecord d = add(RecordKind::draft, {{"content", "Text"}, {"reviewComments", comments}});
    const WorkspaceRecord n = add(RecordKind::newsletter, {{"title", "Letter"}, {"body", "Body"}, {"audience", "everyone"},
                                                           {"sendEmail", true}, {"reviewComments", comments},
                                                           {"appliedRevisionCommentIDs", QJsonArray{"r1"}}});
    const CompanionLibrary snapshot = makeCompanionLibrary(*workspace, workspaceID, services);
    const auto itemOf = [&](const QString& id) {
        return std::find_if(snapshot.items.cbegin(), snapshot.items.cend(), [&](const auto& i) { return i.id == id; });
    };
    const auto draftItem = itemOf(d.id());
    ASSERT_NE(draftItem, snapshot.items.cend());
    // The comment without text is left out and the long one is cut from 1,500 to 1,000 characters.
    // Notes, dates and states all have three entries here, so the same index means the same
    // comment in each of the lists.
    EXPECT_EQ(draftItem->notes, (QStringList{"First", longNote.left(1000), "Plain"}));
    EXPECT_EQ(draftItem->noteDates,
              (QStringList{"2026-12-01T09:00:00.000Z", "2026-12-02T09:00:00.000Z", "2026-12-04T09:00:00.000Z"}));
    ASSERT_TRUE(draftItem->noteStates);
    EXPECT_EQ(draftItem->noteStates->size(), 3);

    ASSERT_TRUE(snapshot.newsletters);
    const auto letter = std::find_if(snapshot.newsletters->cbegin(), snapshot.newsletters->cend(),
                                     [&](const auto& i) { return i.id == n.id(); });
    ASSERT_NE(letter, snapshot.newsletters->cend());
    EXPECT_EQ(letter->notes, (QStringList{"First", longNote, "Plain"}));
    // Four dates and four states stand beside three notes. For a newsletter the comment without
    // text is missing from the notes alone, so from the third entry on an index into the notes no
    // longer fits the other two lists.
    EXPECT_EQ(letter->noteDates, (QStringList{"2026-12-01T09:00:00.000Z", "2026-12-02T09:00:00.000Z",
                                              "2026-12-03T09:00:00.000Z", "2026-12-04T09:00:00.000Z"}));
    // "r1" is named in `appliedRevisionCommentIDs` and counts as applied, "r2" is not and is
    // pending; the two comments without a request id have no state.
    EXPECT_EQ(letter->noteStates, (QList<std::optional<QString>>{std::nullopt, QStringLiteral("applied"),
                                                                 QStringLiteral("pending"), std::nullopt}));

    // A newsletter without comments still says it has no states.
    const WorkspaceRecord quiet = add(RecordKind::newsletter, {{"title", "Quiet"}, {"body", "Body"}, {"audience", "everyone"},
                                                               {"sendEmail", true}});
    const CompanionLibrary again = makeCompanionLibrary(*workspace, workspaceID, services);
    ASSERT_TRUE(again.newsletters);
    const auto quietItem = std::find_if(again.newsletters->cbegin(), again.newsletters->cend(),
                                        [&](const auto& i) { return i.id == quiet.id(); });
    ASSERT_NE(quietItem, again.newsletters->cend());
    // The expected value is an empty list that is present, not a missing one. For the document
    // these are two different things.
    EXPECT_EQ(quietItem->noteStates, QList<std::optional<QString>>());
}

// Drafts and ideas are ordered by their update times as stored texts, whatever time they name
// (another offset, no seconds, none at all), equal ones by the greater id; three video drafts
// come first whatever their place, and at most fifty of a group are listed. On a workspace left on
// disk the snapshot is the same, byte for byte, made from the summaries and the records it lists,
// each read by its id, and no other record is read.
TEST_F(LibrarySyncTest, OnAWorkspaceLeftOnDiskTheSnapshotIsTheSameWithoutReadingEveryRecord)
{
    // Only the records below: the workspace's own first draft goes.
    const QList<WorkspaceRecord> before = workspace->records();
    for (const WorkspaceRecord& seeded : before)
        if (seeded.kind == RecordKind::draft || seeded.kind == RecordKind::idea)
            workspace->requireDatabase().remove(seeded.id(), seeded.kind);
    const QJsonObject video{{"id", "v1"}};
    const QJsonObject posted{{"status", "posted"}};
    // The dates are chosen so that order as text and order as time disagree. "11:00:00+02:00"
    // names 09:00 UTC and still comes before "10:30Z", because texts are compared. d-a and d-e
    // share one text, so the greater id goes first, and d-f has no date and falls behind all
    // others.
    const struct {
        const char* id;
        const char* kind;
        QJsonValue updatedAt;
        QJsonObject more;
    } records[] = {
        {"d-a", "draft", "2026-12-01T10:00:00.000Z", {}},
        // Earlier than d-a as a time, later as a text.
        {"d-b", "draft", "2026-12-01T11:00:00+02:00", {}},
        {"d-c", "draft", "2026-12-01T10:30Z", {}},
        {"d-e", "draft", "2026-12-01T10:00:00.000Z", {}},
        {"d-f", "draft", QJsonValue(), {}},
        {"d-g", "draft", "2026-12-09T00:00:00.000Z", {{"schedule", posted}}},
        {"d-t", "draft", "2026-12-03T00:00:00.000Z", {{"trashedAt", "2026-12-04T00:00:00.000Z"}}},
        {"i-a", "idea", "2026-12-01T10:00:00.000Z", {{"text", "A"}}},
        {"i-b", "idea", "2026-12-01T10:00:00.000Z", {{"text", "B"}}},
        {"i-c", "idea", "2026-12-01T09:00:00.000-05:00", {{"text", "C"}, {"status", "skipped"}}},
        {"n-a", "newsletter", "2026-12-01T10:00:00.000Z", {{"title", "A"}, {"body", "Body"}, {"state", "draft"}}},
        {"n-b", "newsletter", "2026-12-01T10:00:00.000+01:00", {{"title", "B"}, {"body", "Body"}, {"state", "draft"}}},
        {"s-a", "script", "2026-12-02T10:00:00.000Z", {{"title", "S"}, {"body", "Lines"}}},
    };
    for (const auto& r : records) {
        QJsonObject fields = r.more;
        fields.insert("id", r.id);
        fields.insert("updatedAt", r.updatedAt);
        put(QString::fromLatin1(r.kind), fields, projectID);
    }
    // Older than all of them; the four oldest have videos.
    for (int i = 0; i < 56; ++i) {
        // Number and minute are both padded to two digits, so that text order equals number order:
        // b-09 sorts before b-10, where b-9 would not. The 56 values also fit into the minutes of
        // one hour.
        QJsonObject fields{{"id", QStringLiteral("b-%1").arg(i, 2, 10, QLatin1Char('0'))},
                           {"updatedAt", QStringLiteral("2026-11-01T00:%1:00.000Z").arg(i, 2, 10, QLatin1Char('0'))},
                           {"content", "Bulk"}};
        if (i < 4)
            fields.insert("video", video);
        put(RecordKind::draft, fields, projectID);
    }
    // Three scripts newer than s-a whose entries take 100,000 bytes each: the third does not fit,
    // and s-a after it still does.
    QJsonArray longNotes;
    // Four notes of 25,000 characters make up the 100,000 of each entry. The notes of a script are
    // carried whole, so the size cannot be hidden by cutting them.
    for (int i = 0; i < 4; ++i)
        longNotes.append(QJsonObject{{"text", QString(25000, QLatin1Char('x'))}, {"at", "2026-12-01T00:00:00.000Z"}});
    for (int i = 0; i < 3; ++i)
        put(RecordKind::script, {{"id", QStringLiteral("s-x%1").arg(i)}, {"updatedAt", QStringLiteral("2026-12-0%1T00:00:00.000Z").arg(5 + i)},
                                 {"title", "Long notes"}, {"body", "Lines"}, {"reviewComments", longNotes}},
            projectID);
    for (int i = 0; i < 30; ++i)
        put(RecordKind::source, {{"title", QStringLiteral("Filler %1").arg(i)}}, projectID);
    // Makes the lists in memory match the database after the direct removals above. The first
    // snapshot is made from these lists, the second from the disk, and they can only agree if both
    // start from the same records.
    workspace->reload();

    const CompanionLibrary fromLists = makeCompanionLibrary(*workspace, workspaceID, services);
    // The fifty places are filled by four drafts of December, 43 plain ones from b-55 down to
    // b-13, and the three newest with a video. Without the places kept for videos the plain ones
    // would run on to b-10. b-00 has a video too, but is the fourth. The posted d-g is missing,
    // and the trashed d-t follows after the fifty without using up a place.
    QStringList expected{"d-b", "d-c", "d-e", "d-a"};
    for (int i = 55; i >= 13; --i)
        expected << QStringLiteral("b-%1").arg(i, 2, 10, QLatin1Char('0'));
    expected << "b-03" << "b-02" << "b-01" << "d-t" << "i-b" << "i-a" << "i-c";
    QStringList listed;
    for (const CompanionLibrary::Item& item : fromLists.items)
        listed << item.id;
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(fromLists.hasMore);
    ASSERT_TRUE(fromLists.newsletters && fromLists.scripts);
    ASSERT_EQ(fromLists.newsletters->size(), 2);
    EXPECT_EQ(fromLists.newsletters->at(0).id, "n-a");
    EXPECT_EQ(fromLists.newsletters->at(0).revision, "2026-12-01T10:00:00.000Z");
    QStringList scripts;
    for (const CompanionLibrary::Item& item : *fromLists.scripts)
        scripts << item.id;
    // From newest to oldest: s-x2 and s-x1 fit, s-x0 does not and is passed over, and the small
    // s-a is still taken. The list does not end at the first entry that is too large.
    EXPECT_EQ(scripts, (QStringList{"s-x2", "s-x1", "s-a"}));

    Workspace lazy(folder.path(), wallClock, Workspace::Opening::onDemand);
    // Comparing the whole JSON finds a difference in any field or order, also in those the checks
    // above do not look at.
    EXPECT_EQ(makeCompanionLibrary(lazy, workspaceID, services).toJson(), fromLists.toJson());
    EXPECT_FALSE(lazy.recordsRead());
}

// The time of the document tells whether its content has changed. Were it set on each pass, the
// document would look new every time although nothing in it differs.
TEST_F(LibrarySyncTest, UpdatingTheSnapshotCopiesOnlyWhenAFieldDiffersAndKeepsThePhonesPart)
{
    draft();
    const QDateTime start = workspace->now();
    CompanionLibrary stored(workspaceID, start);
    stored.pending.append(change(Action::note, "x", {}, {}, "queued"));
    CompanionLibrary::Result earlier;
    earlier.id = QUuid::createUuid();
    stored.results.append(earlier);
    const CompanionLibrary snapshot = makeCompanionLibrary(*workspace, workspaceID, services);

    updateLibrarySnapshot(stored, snapshot, start.addSecs(10));
    EXPECT_EQ(stored.updatedAt, start.addSecs(10));
    EXPECT_EQ(stored.items, snapshot.items);
    // The queue and the answers belong to the exchange and not to the snapshot. If they were
    // replaced along with the items, a waiting change would be lost and an answer could vanish
    // before the phone has read it.
    EXPECT_EQ(stored.pending.size(), 1);
    EXPECT_EQ(stored.results.size(), 1);

    // The same snapshot again, ten seconds later: no field differs, so the time stays at ten
    // seconds after the start and does not move to twenty.
    updateLibrarySnapshot(stored, snapshot, start.addSecs(20));
    EXPECT_EQ(stored.updatedAt, start.addSecs(10));

    CompanionLibrary flagged = snapshot;
    // Taking the flag away and then setting it to false must both count as a change. For the
    // comparison a missing value is not the same as false.
    flagged.supportsAgentFeatures.reset();
    updateLibrarySnapshot(stored, flagged, start.addSecs(30));
    EXPECT_EQ(stored.updatedAt, start.addSecs(30));
    flagged.supportsAgentFeatures = false;
    updateLibrarySnapshot(stored, flagged, start.addSecs(40));
    EXPECT_EQ(stored.updatedAt, start.addSecs(40));
}

TEST_F(LibrarySyncTest, TheSnapshotNamesTheXAccountAndThePictureMakerOnlyWhenTheyAreThere)
{
    ManagedSocialAccount named = test::fakeXAccount();
    ManagedSocialAccount handle = named;
    handle.username = QStringLiteral("harbourwriter");
    WritingEnvironment openAI;
    // No image provider is set here, and a stored key is then reported as "OpenAI". The other two
    // environments start from this one and change the provider, and then take the key away.
    openAI.imageKeyStored = true;
    WritingEnvironment gemini = openAI;
    gemini.settings = {{QStringLiteral("imageProvider"), QStringLiteral("gemini")}};
    WritingEnvironment noImageKey = gemini;
    noImageKey.imageKeyStored = false;
    const struct {
        const char* name;
        std::optional<WritingEnvironment> writing;
        std::optional<ManagedSocialAccount> xAccount;
        std::optional<QString> accountKey;
        std::optional<QString> accountName;
        std::optional<QString> pictureMaker;
    } cases[] = {
        {"nothing read", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"an account without a user name", std::nullopt, named, named.connectionKey(), QStringLiteral("Writer"),
         std::nullopt},
        {"an account with a user name", std::nullopt, handle, handle.connectionKey(), QStringLiteral("@harbourwriter"),
         std::nullopt},
        {"OpenAI pictures with a key", openAI, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("OpenAI")},
        {"Gemini pictures with a key", gemini, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Gemini")},
        {"Gemini pictures without a key", noImageKey, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Carries what the caller has read from the keyring and the settings beforehand. Parts
        // left empty, as in the first case, leave their fields out of the document and do not
        // cause an error.
        SnapshotReads reads;
        reads.writing = c.writing;
        reads.xAccount = c.xAccount;
        const CompanionLibrary library = makeCompanionLibrary(*workspace, workspaceID, services, reads);
        EXPECT_EQ(library.xArticleAccountKey, c.accountKey);
        EXPECT_EQ(library.xArticleAccountName, c.accountName);
        EXPECT_EQ(library.ideaImageProvider, c.pictureMaker);
    }
}

// A picture stored in the workspace's images folder, as a record refers to it.
QJsonObject storedPicture(const Workspace& workspace, QSize size, QColor fill)
{
    // A random name keeps the pictures of one test apart. The record holds the file name alone, so
    // the picture is found only as long as it lies in the images folder of the workspace.
    const QString file = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png");
    const QString folder = QDir(*workspace.directory()).filePath(QStringLiteral("images"));
    QDir().mkpath(folder);
    QFile out(QDir(folder).filePath(file));
    // An EXPECT and not an ASSERT, because the fatal form returns without a value and cannot be
    // used in a function that has to return one.
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(test::pngBytes(size, fill));
    return {{QStringLiteral("file"), file}};
}

TEST_F(LibrarySyncTest, ItemsAndPostsThatAreNoItemsCarryPreviewsOfTheirPictures)
{
    // Wider than the limit for previews, so it has to be scaled: 1200 by 600 becomes 560 by 280.
    const QJsonObject wide = storedPicture(*workspace, {1200, 600}, Qt::darkBlue);
    const QString today = workspaceTimestamp(workspace->now());
    const QJsonObject posted{{QStringLiteral("status"), QStringLiteral("posted")}, {QStringLiteral("slotAt"), today},
                             {QStringLiteral("postedAt"), today}};
    // The last two fields say where a preview must turn up. A picture of a listed item travels in
    // the item; a posted draft is no item, so its preview goes into `additionalImagePreviews`
    // under the id of the draft, also when its project is not among those listed.
    const struct {
        const char* name;
        QJsonObject fields;
        const char* kind;
        bool otherProject;
        bool itemPreview;
        bool additionalPreview;
    } cases[] = {
        {"a draft's image", {{"content", "Pictured"}, {"image", wide}}, "draft", false, true, false},
        {"a draft without a picture", {{"content", "Plain"}}, "draft", false, false, false},
        {"a draft whose picture is gone", {{"content", "Gone"}, {"image", QJsonObject{{"file", QString(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png"))}}}},
         "draft", false, false, false},
        {"a video draft's thumbnail", {{"content", "Moving"}, {"platform", "linkedin"}, {"video", QJsonObject{{"id", "v1"}}},
                                       {"videoThumbnail", storedPicture(*workspace, {320, 180}, Qt::darkRed)}},
         "draft", false, true, false},
        {"an idea's image", {{"text", "Seen"}, {"image", wide}}, "idea", false, true, false},
        {"a newsletter's cover", {{"title", "Letter"}, {"body", "Hello"}, {"coverImage", wide}}, "newsletter", false, true, false},
        {"a posted draft, no item", {{"content", "Sent"}, {"platform", "x"}, {"image", wide}, {"schedule", posted}},
         "draft", false, false, true},
        {"a posted draft of a project not listed", {{"content", "Elsewhere"}, {"platform", "x"}, {"image", wide},
                                                    {"schedule", posted}},
         "draft", true, false, false},
    };
    QList<std::pair<const char*, WorkspaceRecord>> made;
    for (const auto& c : cases)
        made.append({c.name, put(QString::fromLatin1(c.kind), c.fields, c.otherProject ? QStringLiteral("elsewhere") : projectID)});

    // Previews that were made once are kept here and found again by the path of the picture.
    // `reads` holds just a pointer to it, so it has to live as long as the calls that use `reads`.
    ImagePreviews kept;
    SnapshotReads reads;
    reads.previews = &kept;
    const CompanionLibrary library = makeCompanionLibrary(*workspace, workspaceID, services, reads);
    // On a workspace left on disk the previews of the posts come from the records the phone's
    // schedule is read from, and are the same.
    {
        Workspace lazy(folder.path(), wallClock, Workspace::Opening::onDemand);
        EXPECT_EQ(makeCompanionLibrary(lazy, workspaceID, services, reads).toJson(), library.toJson());
        EXPECT_FALSE(lazy.recordsRead());
    }
    for (qsizetype i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(made[i].first);
        const QString id = made[i].second.id();
        std::optional<QByteArray> itemPreview;
        // An item's preview may sit in either of two lists, as newsletters are kept apart from
        // drafts and ideas. The index into `cases` fits because `made` was filled in the same
        // order.
        for (const QList<CompanionLibrary::Item>* list : {&library.items, &*library.newsletters})
            for (const CompanionLibrary::Item& item : *list)
                if (item.id == id)
                    itemPreview = item.imagePreview;
        EXPECT_EQ(itemPreview.has_value(), cases[i].itemPreview);
        const bool additional = library.additionalImagePreviews && library.additionalImagePreviews->contains(id);
        EXPECT_EQ(additional, cases[i].additionalPreview);
        const std::optional<QByteArray> preview = library.imagePreview(id);
        if (preview) {
            // A JPEG of at most 560 pixels on its longer side.
            const QImage image = QImage::fromData(*preview, "JPEG");
            ASSERT_FALSE(image.isNull());
            EXPECT_LE(std::max(image.width(), image.height()), 560);
        }
    }

    // The previews travel in the full text, beside the document, and come back from it.
    CompanionLibrary slim = library;
    // Takes the long texts and the pictures out of the document and returns them as one block. The
    // document is left without the additional previews, and applying the block must bring back the
    // same bytes for each record.
    const std::optional<QByteArray> blob = slim.separateFullText();
    ASSERT_TRUE(blob);
    EXPECT_FALSE(slim.additionalImagePreviews);
    slim.applyFullText(*blob);
    EXPECT_EQ(slim.additionalImagePreviews, library.additionalImagePreviews);
    for (const auto& [name, record] : made)
        EXPECT_EQ(slim.imagePreview(record.id()), library.imagePreview(record.id())) << name;

    // A picture replaced on disk is decoded again; an unchanged one comes from what was kept.
    const QString path = QDir(*workspace->directory()).filePath(QStringLiteral("images/") + wide.value("file").toString());
    const std::optional<QByteArray> before = kept.of(path);
    QFile replaced(path);
    ASSERT_TRUE(replaced.open(QIODevice::WriteOnly | QIODevice::Truncate));
    replaced.write(test::pngBytes({300, 900}, Qt::yellow));
    // Closes the file so that buffered bytes reach the disk before the next line looks at it.
    replaced.close();
    const std::optional<QByteArray> after = kept.of(path);
    ASSERT_TRUE(before && after);
    EXPECT_NE(*before, *after);
    const QImage tall = QImage::fromData(*after, "JPEG");
    // The new picture is taller than wide, so the height is the side held to the limit: 300 by 900
    // becomes about 187 by 560. That shows a new decoding and not the kept preview, which was
    // wider than tall.
    EXPECT_EQ(tall.height(), 560);
    EXPECT_LT(tall.width(), tall.height());
}

// --- the store folder ----------------------------------------------------------------------

TEST_F(LibrarySyncTest, AStoreFolderOthersCanWriteOrThatBelongsToAnotherUserIsRefused)
{
    const QString folder = FolderCloudDatabase::defaultFolder(CloudScheduleStore::containerID);
    turnOn();
    // Gives the group write access and nothing to others, which is already enough for a refusal.
    // The pass reports it in the status and does not correct the permissions by itself; after they
    // are set back, the next pass works again.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0770), 0);
    await(makePass()->syncCompanionLibrary());
    EXPECT_EQ(status.companionLibraryError(),
              QStringLiteral("The companion store folder can be changed by other users, so Quillmere will not use it."));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    await(makePass()->syncCompanionLibrary());
    EXPECT_FALSE(status.companionLibraryError());

    // A record file others may write is not read.
    const QString records = QDir(folder).filePath(QStringLiteral("zones"));
    // The store keeps one folder for each zone with the record files inside, so the files are
    // collected two levels down. Finding none would make the rest of the check empty, hence the
    // fatal assertion.
    QStringList files;
    for (const QString& zone : QDir(records).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& file : QDir(QDir(records).filePath(zone)).entryList(QDir::Files))
            files << QDir(QDir(records).filePath(zone)).filePath(file);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files)
        ::chmod(QFile::encodeName(file).constData(), 0666);
    await(makePass()->syncCompanionLibrary());
    EXPECT_EQ(status.companionLibraryError(), QStringLiteral("A file of the companion store is not private to this user."));
    for (const QString& file : files)
        ::chmod(QFile::encodeName(file).constData(), 0600);

    // Only root may give a folder to another user, so this part is skipped in an ordinary run. The
    // permissions are 0700 again at this point, so the refusal comes from the owner alone and has
    // a sentence of its own.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        await(makePass()->syncCompanionLibrary());
        EXPECT_EQ(status.companionLibraryError(),
                  QStringLiteral("The companion store folder is not a private folder of this user."));
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 0, 0), 0);
    }
}

} // namespace

// --- requests ---------------------------------------------------------------------------------

namespace {

// A writing back end that answers picture requests with a small PNG and fails or answers text
// requests from the recording model's queue.
struct PictureModel {
    test::RecordingWritingModel text;
    // Shared by the copies of the model that `model` hands out, so pictures drawn through any of
    // them are counted in one place.
    std::shared_ptr<int> pictures = std::make_shared<int>(0);
    WritingModel model() const
    {
        WritingModel model = text.model();
        // Takes hold of the counter itself and not of `this`, so the function stays usable in a
        // copied model that no longer depends on this object.
        model.image = [pictures = pictures](QString, CancellationToken) -> QCoro::Task<GeneratedImage> {
            ++*pictures;
            co_return GeneratedImage{test::pngBytes(), QStringLiteral("png")};
        };
        return model;
    }
};

// X over TLS on 127.0.0.1, reached by the phone's posts through an account session over a memory
// keyring that holds the X connection, good for a day.
struct FakeXPublishing {
    FakeXPublishing()
    {
        // The local service has a certificate from its own authority, which no system store knows.
        // Without this line the TLS connection would fail before a request is sent.
        client.trustAlso(x.authority());
        // Measured by the real clock, not the fake one of the fixture, because the account session
        // below is built on the system clock. A day ahead leaves no reason to renew the session
        // during a test.
        account.session.expiresAt = QDateTime::currentMSecsSinceEpoch() + 24 * 3600 * 1000;
        await(social_account_keychain::writeItem(keyring, QStringLiteral("x"), account.toJson()));
    }
    publishing::PublisherFactory::Services services()
    {
        // These are pointers to members of this object, so the publishers made from them can be
        // used only while it exists.
        return {.http = &client, .secrets = &keyring, .accounts = &session};
    }
    // The requests of `method` to `path` that reached X.
    qsizetype sent(const char* method, const QString& path) const
    {
        // Works on the requests the service has really received, so it shows what was sent and not
        // what the program believes it sent. Method and path must match exactly.
        const auto requests = x.requests();
        return std::count_if(requests.cbegin(), requests.cend(), [&](const test::RecordedRequest& request) {
            return request.method == method && request.path == path;
        });
    }

    // The order of the members matters: the client takes the service's endpoints and the session
    // takes the keyring, the client and the lock folder, so each is built after what it uses and
    // destroyed before it.
    test::FakeXService x{true};
    HttpClient client{x.endpoints()};
    MemorySecretStore keyring;
    ManagedSocialAccount account = test::fakeXAccount();
    test::TempFolder locks;
    accounts::AccountSession session{keyring, SocialTransport(client), systemWallClock(), locks.path()};
};

// Adds the writing side to the fixture: requests for pictures and texts go to a recorded model,
// and each choice of writer made for the phone is noted in `selections`. A test prepares the
// failure it needs in `writer.text` before the pass that should meet it.
class LibraryRequestsTest : public LibrarySyncTest {
public:
    void SetUp() override
    {
        // The base set-up has to run first; the writing models are then replaced in the services
        // before a test makes its first pass.
        LibrarySyncTest::SetUp();
        services.writingModel = [this] { return writer.model(); };
        services.companionWritingModel = [this](const CompanionLibrary::WritingSelection& selection) {
            selections.append(selection);
            return writer.model();
        };
    }
    // One pass; the answer the document holds for the change afterwards.
    std::optional<CompanionLibrary::Result> passAnswer(const Change& asked)
    {
        await(makePass()->syncCompanionLibrary());
        // A refused request is still a successful pass: its sentence belongs in the answer, so an
        // error in the status here means that the pass itself has failed.
        EXPECT_FALSE(status.companionLibraryError()) << status.companionLibraryError().value_or(QString()).toStdString();
        return answer(document(), asked);
    }
    Change mediaRequest(const QString& platform, const QString& fileName, const QByteArray& data,
                        std::optional<QString> ideaID = std::nullopt)
    {
        // The request is a note on the project, with the caption as its text and the file name as
        // its title. `MediaDraft` is built from the bytes, which lets the receiver notice that
        // other or fewer bytes have arrived.
        Change made = change(Action::note, projectID, QString(), QString(), QStringLiteral("Caption"));
        made.revision.clear();
        made.title = fileName;
        made.mediaDraft = CompanionLibrary::MediaDraft(platform, fileName, data, std::move(ideaID));
        return made;
    }
    Change ideaRequest(const WorkspaceRecord& idea)
    {
        // Quotes the idea's revision, so that no picture is drawn for an idea that has changed
        // since. The wish goes into `ideaImagePrompt` and the text stays empty, as a request with
        // a text is refused.
        Change made = change(Action::note, idea.id(), idea[RecordField::updatedAt]);
        made.ideaImagePrompt = QStringLiteral("A lighthouse at dawn");
        return made;
    }

    PictureModel writer;
    QList<CompanionLibrary::WritingSelection> selections;
};

TEST_F(LibraryRequestsTest, MediaDraftsAreMadeOnceFromTheFileThePhoneSent)
{
    turnOn();
    const QByteArray png = test::pngBytes();
    const WorkspaceRecord idea = this->idea();
    const Change photo = mediaRequest(QStringLiteral("instagram"), QStringLiteral("Shot.PNG"), png, idea.id());
    // The file goes to the store separately from the change, and before it is queued. A pass that
    // meets the change without its parts answers it with an error, as the next test shows, and
    // does not wait for them.
    await(store->stageLibraryMedia(png, photo, workspaceID, account));
    queue({photo});
    const auto answered = passAnswer(photo);
    ASSERT_TRUE(answered);
    EXPECT_FALSE(answered->error) << answered->error->toStdString();
    const WorkspaceRecord made = stored(changeIDText(photo.id));
    // The title comes from the platform and not from the file name. The ending in capitals,
    // "Shot.PNG", must be recognised as a picture as well.
    EXPECT_EQ(made[RecordField::title], QStringLiteral("Instagram post"));
    EXPECT_EQ(made.postFormat(), PostFormat::image);
    EXPECT_EQ(made[RecordField::content], QStringLiteral("Caption"));
    EXPECT_EQ(made[RecordField::ideaId], idea.id());
    EXPECT_TRUE(made.fields.value(RecordField::image).isObject());
    // The parts went with the answer.
    EXPECT_THROW(await(store->loadLibraryMedia(photo, workspaceID, account)), CompanionLibraryError);

    // Seen again (the phone missed the answer): answered again, nothing made twice, even once
    // the draft was deleted for good.
    const qsizetype drafts = ofKind(QStringLiteral("draft")).size();
    const auto again = await(createMobileMediaDraft(*workspace, services, photo, png));
    EXPECT_FALSE(again.error);
    workspace->trashLibraryItem(made);
    EXPECT_FALSE(await(createMobileMediaDraft(*workspace, services, photo, png)).error);
    // Reads the draft again before deleting it, because the move to Trash has changed the record
    // since `made` was taken.
    workspace->deleteLibraryItem(stored(made.id()));
    ASSERT_FALSE(find(made.id()));
    EXPECT_FALSE(await(createMobileMediaDraft(*workspace, services, photo, png)).error);
    EXPECT_FALSE(find(made.id()));
    // One draft fewer than before the replays: the deleted one is gone, and none of the three
    // repeated requests has made another. After the deletion only the remembered id can prevent
    // that, since the record is no longer there.
    EXPECT_EQ(ofKind(QStringLiteral("draft")).size(), drafts - 1);
}

TEST_F(LibraryRequestsTest, MediaDraftsThatDoNotAddUpAreRefusedWithTheirSentence)
{
    turnOn();
    const QByteArray png = test::pngBytes();
    const QString refused = QStringLiteral("Choose an existing project and a supported attachment.");
    // `make` describes the file as the phone announced it and `data` is what arrived; in the first
    // two cases they do not fit together. An empty `error` means that some refusal is required but
    // its wording is left open.
    struct Case {
        const char* name;
        std::function<Change(LibraryRequestsTest&)> make;
        QByteArray data;
        QString error;
    };
    const QList<Case> cases{
        {"one byte short", [&](LibraryRequestsTest& t) { return t.mediaRequest(QStringLiteral("instagram"), QStringLiteral("a.png"), png); },
         png.left(png.size() - 1), refused},
        {"another file", [&](LibraryRequestsTest& t) { return t.mediaRequest(QStringLiteral("instagram"), QStringLiteral("a.png"), png); },
         test::pngBytes({48, 48}, Qt::red), refused},
        {"TikTok photo", [&](LibraryRequestsTest& t) { return t.mediaRequest(QStringLiteral("tiktok"), QStringLiteral("a.png"), png); },
         png, refused},
        {"no such project",
         [&](LibraryRequestsTest& t) {
             Change made = t.mediaRequest(QStringLiteral("instagram"), QStringLiteral("a.png"), png);
             made.itemID = QStringLiteral("gone");
             return made;
         },
         png, refused},
        {"idea of another project",
         [&](LibraryRequestsTest& t) {
             const WorkspaceRecord other = t.put(QStringLiteral("idea"), {{QStringLiteral("text"), QStringLiteral("x")}},
                                                 QStringLiteral("another-project"));
             return t.mediaRequest(QStringLiteral("instagram"), QStringLiteral("a.png"), png, other.id());
         },
         png, QStringLiteral("Open the saved idea in this project before starting a media draft.")},
        {"not a picture", [&](LibraryRequestsTest& t) { return t.mediaRequest(QStringLiteral("instagram"), QStringLiteral("a.png"), QByteArray("text")); },
         QByteArray("text"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype drafts = ofKind(QStringLiteral("draft")).size();
        const auto result = await(createMobileMediaDraft(*workspace, services, c.make(*this), c.data));
        ASSERT_TRUE(result.error);
        if (!c.error.isEmpty()) {
            EXPECT_EQ(*result.error, c.error);
        }
        // The refusal must come before anything is stored. The case with an idea of another
        // project does add a record, but an idea, so the number of drafts still has to be the
        // same.
        EXPECT_EQ(ofKind(QStringLiteral("draft")).size(), drafts);
    }

    // Through the pass, a file whose parts never arrived is answered with the reading sentence.
    const Change missing = mediaRequest(QStringLiteral("instagram"), QStringLiteral("a.png"), png);
    queue({missing});
    const auto answered = passAnswer(missing);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->error, QStringLiteral("This attachment could not be read. Choose the file again on your device."));
}

TEST_F(LibraryRequestsTest, IdeaImagesAreMadeOnceForTheIdeaThePhoneSaw)
{
    turnOn();
    const WorkspaceRecord idea = this->idea();
    const Change asked = ideaRequest(idea);
    queue({asked});
    const auto answered = passAnswer(asked);
    ASSERT_TRUE(answered);
    EXPECT_FALSE(answered->error) << answered->error->toStdString();
    // The counter shows what the answer cannot: a second drawing for the same request would give a
    // result that looks equal but has used the picture service twice.
    EXPECT_EQ(*writer.pictures, 1);
    EXPECT_TRUE(stored(idea.id()).fields.value(RecordField::image).isObject());
    // Seen again: answered without another picture.
    EXPECT_FALSE(await(generateMobileIdeaImage(*workspace, services, asked)).error);
    EXPECT_EQ(*writer.pictures, 1);

    // Refusals change nothing and draw nothing.
    const WorkspaceRecord other = this->idea(QStringLiteral("Another"));
    Change stale = ideaRequest(other);
    stale.revision = QStringLiteral("2020-01-01T00:00:00.000Z");
    EXPECT_EQ(await(generateMobileIdeaImage(*workspace, services, stale)).error,
              QStringLiteral("This idea changed on your computer. Reopen it before trying again."));
    // Current revision, but with a text: the request is refused for its shape alone. The counter
    // below must stay at one, since both refusals have to come before the picture service is
    // asked.
    Change withText = ideaRequest(other);
    withText.text = QStringLiteral("not for a picture");
    EXPECT_EQ(await(generateMobileIdeaImage(*workspace, services, withText)).error,
              QStringLiteral("Check the text and try again."));
    EXPECT_EQ(*writer.pictures, 1);
}

// The state of the agent decides between waiting and answering. Without one the request stays in
// the queue; with one it gets a final answer, even if the writer fails, and is not kept for
// another try.
TEST_F(LibraryRequestsTest, IdeaDraftsWaitForAnAgentAndUseTheChosenWriter)
{
    turnOn();
    const WorkspaceRecord idea = this->idea();
    Change asked = change(Action::note, idea.id(), idea[RecordField::updatedAt]);
    asked.ideaDraftPlatforms = QStringList{QStringLiteral("x")};
    asked.xFormat = QStringLiteral("post");
    queue({asked});
    EXPECT_FALSE(passAnswer(asked)) << "waits while no agent is connected";
    EXPECT_EQ(document().pending.size(), 1);

    agent = true;
    writer.text.fail(QStringLiteral("The agent didn’t return a readable draft. Try generating it again."));
    const auto answered = passAnswer(asked);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->error, QStringLiteral("The agent didn’t return a readable draft. Try generating it again."));
    // A single selection after two passes: the first pass, without an agent, did not even ask for
    // a writer. With no choice made by the phone, the provider is filled in and the model left
    // open.
    ASSERT_EQ(selections.size(), 1);
    EXPECT_EQ(selections.first().provider, QStringLiteral("claude"));
    EXPECT_FALSE(selections.first().model);

    Change empty = asked;
    // A new id keeps the copy from being taken for a replay of the request answered above.
    empty.id = QUuid::createUuid();
    empty.ideaDraftPlatforms = QStringList{};
    empty.itemID.clear();
    EXPECT_EQ(await(draftMobileIdea(*workspace, services, empty)).error, QStringLiteral("Invalid post idea request."));
}

TEST_F(LibraryRequestsTest, AFailedXDraftRecordsItsSentenceAndTheNextOneIsTaken)
{
    const auto pendingDraft = [this](const QString& content) {
        return add(QStringLiteral("draft"), {{RecordField::brief, content},
                                             {RecordField::title, content},
                                             {RecordField::platform, QStringLiteral("x")},
                                             {RecordField::format, QStringLiteral("post")},
                                             {RecordField::mobileGenerationPending, true}});
    };
    const WorkspaceRecord older = pendingDraft(QStringLiteral("older"));
    // Moves the clock so that the two drafts differ in time. The newer one is expected to be taken
    // first, and with equal times that would not be settled.
    wallClock->advance(std::chrono::seconds(5));
    const WorkspaceRecord newer = pendingDraft(QStringLiteral("newer"));

    // No agent: nothing is tried.
    await(generateMobileXDraft(*workspace, services, status));
    EXPECT_TRUE(writer.text.calls().isEmpty());

    agent = true;
    writer.text.fail(QStringLiteral("The writing service is busy."));
    await(generateMobileXDraft(*workspace, services, status));
    // The error is stored with the draft and the waiting flag stays set. It is the recorded error
    // that makes the next run pass over this draft and take the older one.
    EXPECT_EQ(stored(newer.id())[RecordField::generationError],
              QStringLiteral("This computer couldn’t generate this draft. The writing service is busy."));
    EXPECT_EQ(stored(newer.id()).fields.value(RecordField::mobileGenerationPending), QJsonValue(true));
    EXPECT_FALSE(status.runningMobileXGeneration());

    writer.text.fail(QStringLiteral("Still busy."));
    await(generateMobileXDraft(*workspace, services, status));
    EXPECT_EQ(stored(older.id())[RecordField::generationError],
              QStringLiteral("This computer couldn’t generate this draft. Still busy."));
    // Two runs with an agent and two calls: a run tries one draft, and a failure does not make it
    // go on to the next at once.
    EXPECT_EQ(writer.text.calls().size(), 2);
}

// On a workspace whose records stay on disk, as the window keeps it, a pass answers the phone's
// media draft and idea picture, and takes the X draft waiting for its words, each finding its
// records by their ids or the store's text. (The library the pass then publishes lists every
// draft and idea, and reads the lists for it.)
TEST_F(LibraryRequestsTest, OnAWorkspaceLeftOnDiskAPassAnswersThePhonesRequests)
{
    turnOn();
    const QByteArray png = test::pngBytes();
    const WorkspaceRecord idea = this->idea();
    const WorkspaceRecord pictured = this->idea(QStringLiteral("Pictured"));
    const WorkspaceRecord waiting = add(QStringLiteral("draft"), {{RecordField::brief, QStringLiteral("Waiting")},
                                                                  {RecordField::title, QStringLiteral("Waiting")},
                                                                  {RecordField::platform, QStringLiteral("x")},
                                                                  {RecordField::format, QStringLiteral("post")},
                                                                  {RecordField::mobileGenerationPending, true}});
    // More drafts that are not waiting for words, so that the one that is has to be found among
    // them.
    for (int i = 0; i < 20; ++i)
        draft(QStringLiteral("Filler %1").arg(i));
    const Change photo = mediaRequest(QStringLiteral("instagram"), QStringLiteral("Shot.PNG"), png, idea.id());
    await(store->stageLibraryMedia(png, photo, workspaceID, account));
    const Change picture = ideaRequest(pictured);
    queue({photo, picture});

    Workspace lazy(folder.path(), wallClock, Workspace::Opening::onDemand);
    agent = true;
    // The failure is the trace to look for: its sentence in the waiting draft shows that the pass
    // also took up this draft, besides the two queued requests.
    writer.text.fail(QStringLiteral("The writing service is busy."));
    // Built by hand because `makePass` is bound to the fixture's own workspace. The temporary pass
    // lives until the end of the whole statement and so until the awaited work is done.
    await(LibrarySyncPass(lazy, status, services, [this] { return store; }).syncCompanionLibrary());
    EXPECT_FALSE(status.companionLibraryError()) << status.companionLibraryError().value_or(QString()).toStdString();
    const CompanionLibrary doc = document();
    for (const Change& asked : {photo, picture}) {
        const std::optional<CompanionLibrary::Result> answered = answer(doc, asked);
        ASSERT_TRUE(answered);
        EXPECT_FALSE(answered->error) << answered->error->toStdString();
    }
    EXPECT_EQ(lazy.storedRecord(changeIDText(photo.id)).value_or(WorkspaceRecord())[RecordField::ideaId], idea.id());
    EXPECT_TRUE(lazy.storedRecord(pictured.id()).value_or(WorkspaceRecord()).fields.value(RecordField::image).isObject());
    EXPECT_EQ(lazy.storedRecord(waiting.id()).value_or(WorkspaceRecord())[RecordField::generationError],
              QStringLiteral("This computer couldn’t generate this draft. The writing service is busy."));
}

TEST_F(LibraryRequestsTest, QuickXPostsAreCheckedAgainstTheAccountAndTheSavedDraft)
{
    MemorySecretStore keyring;
    ManagedSocialAccount xAccount = test::fakeXAccount();
    xAccount.session.expiresAt = QDateTime::currentMSecsSinceEpoch() + 24 * 3600 * 1000;
    await(keyring.write(QString::fromLatin1(social_account_keychain::service), QStringLiteral("x"),
                        json::write(xAccount.toJson())));
    // No HTTP client is given to the publishers. The cases below have to be decided from the
    // request, the keyring and the stored records, before anything would be sent.
    services.publishers.emplace(publishing::PublisherFactory::Services{.secrets = &keyring, .wallClock = wallClock});
    const auto quick = [this](const QString& text, const QString& key) {
        Change made = change(Action::note, projectID, QString(), QString(), text);
        made.revision.clear();
        made.quickXAccountKey = key;
        return made;
    };
    const QString key = xAccount.connectionKey();
    const auto error = [this](const Change& asked) {
        return await(publishMobileQuickX(*workspace, services, asked)).error.value_or(QString());
    };

    EXPECT_EQ(error(quick(QString(), key)), QStringLiteral("Choose a project and write one X post of up to 280 characters."));
    // The key is well formed but does not belong to the saved account. The post is stopped, as
    // otherwise it would go out under an account the phone's user did not see.
    EXPECT_EQ(error(quick(QStringLiteral("Hello"), QStringLiteral("9:2025-01-01T00:00:00.000Z"))),
              QStringLiteral("The X account changed. Open Quick X post and review the account again."));

    // The draft saved for a request was edited on this computer meanwhile.
    const Change edited = quick(QStringLiteral("Hello"), key);
    WorkspaceRecord saved = WorkspaceRecord::newRecord(RecordKind::draft, projectID, workspace->now());
    // The draft of a quick post has the id of its change. Put in beforehand with another text, it
    // looks like one that was saved by an earlier try and edited since, and posting either version
    // would be wrong for one side.
    saved.setText(QStringLiteral("id"), changeIDText(edited.id));
    saved.setText(RecordField::platform, QStringLiteral("x"));
    saved.setText(RecordField::content, QStringLiteral("Hello, edited"));
    putRecord(saved);
    EXPECT_EQ(error(edited), QStringLiteral("The saved X post changed. Review the draft on your computer."));

    // Deleted for good: not made again.
    const Change removed = quick(QStringLiteral("Hello"), key);
    // The id is in the list of deleted ids although no draft was made. The answer points to
    // Published because the post may have gone out before its draft was removed.
    workspace->withChanges([&] { workspace->set(libraryDeletedIDsKey, QJsonArray{changeIDText(removed.id)}); });
    EXPECT_EQ(error(removed), QStringLiteral("This X draft was removed. Check Published before trying again."));
    EXPECT_FALSE(find(changeIDText(removed.id)));

    // Already published: answered with its address, nothing posted.
    const Change done = quick(QStringLiteral("Hello"), QStringLiteral("anything"));
    put(QStringLiteral("publication"),
        {{RecordField::draftId, changeIDText(done.id)},
         {RecordField::status, QStringLiteral("published")},
         {RecordField::steps, QJsonArray{QJsonObject{{RecordField::url, QStringLiteral("https://x.test/status/1")}}}}});
    const auto answered = await(publishMobileQuickX(*workspace, services, done));
    EXPECT_FALSE(answered.error);
    EXPECT_EQ(answered.publicationURL, QStringLiteral("https://x.test/status/1"));
}

TEST_F(LibraryRequestsTest, AnXArticleThePhoneQueuesUnderTheOfferedAccountGoesOutOnceWithTheNextPass)
{
    FakeXPublishing fake;
    fake.x.answerArticleDraft();
    fake.x.answerArticlePublish();
    services.publishers.emplace(fake.services());
    // The snapshot offers an account only if it can read one. This gives it the account from the
    // same keyring the publishers use, so the key offered to the phone and the key checked on
    // publishing agree.
    services.savedXAccount = [&fake] { return social_account_keychain::savedAccount(fake.keyring, SocialPlatform::x); };
    const auto drafted = [&fake] { return fake.sent("POST", QStringLiteral("/2/articles/draft")); };
    const WorkspaceRecord article = put(QStringLiteral("article"),
                                        {{"title", "The harbour"}, {"body", "# Harbour\n\nThe **pier** reopened."},
                                         {"platform", "x"}, {"state", "draft"}},
                                        projectID);
    turnOn();

    // The document offers the saved account; the phone's request names it.
    const CompanionLibrary offered = document();
    ASSERT_EQ(offered.xArticleAccountKey, fake.account.connectionKey());
    EXPECT_EQ(offered.xArticleAccountName, QStringLiteral("Writer"));
    Change publishIt = change(Action::note, article.id(), article[RecordField::updatedAt], {}, QStringLiteral("Publish X article"));
    publishIt.publishesXArticle = true;
    // Sends back the key taken from the document, which ties the request to the account the phone
    // has shown.
    publishIt.xArticleAccountKey = offered.xArticleAccountKey;
    queue({publishIt});

    const auto answered = passAnswer(publishIt);
    ASSERT_TRUE(answered);
    EXPECT_FALSE(answered->error) << answered->error.value_or(QString()).toStdString();
    EXPECT_EQ(stored(article.id())[RecordField::state], QStringLiteral("published"));
    EXPECT_EQ(drafted(), 1);
    // The snapshot of the same pass already shows it published.
    const CompanionLibrary after = document();
    ASSERT_TRUE(after.articles);
    const auto shown = std::find_if(after.articles->cbegin(), after.articles->cend(),
                                    [&](const CompanionLibrary::Item& item) { return item.id == article.id(); });
    ASSERT_NE(shown, after.articles->cend());
    EXPECT_EQ(shown->status, QStringLiteral("published"));

    // The next pass sends nothing more.
    await(makePass()->syncCompanionLibrary());
    EXPECT_FALSE(status.companionLibraryError());
    // The answered request has left the queue, and the count of drafts received by the service
    // proves that nothing is sent again.
    EXPECT_EQ(drafted(), 1);
}

TEST_F(LibraryRequestsTest, QuickXPostsGoOutOncePerPassInQueueOrderAndAreNeverPostedTwice)
{
    FakeXPublishing fake;
    fake.x.answerPosts({{QStringLiteral("tweets-created.json")}});
    services.publishers.emplace(fake.services());
    const auto posted = [&fake] { return fake.sent("POST", QStringLiteral("/2/tweets")); };
    // Copies the key into the function, so the requests made here name the account that the
    // keyring in `fake` holds.
    const auto quick = [this, key = fake.account.connectionKey()](const QString& text) {
        Change made = change(Action::note, projectID, QString(), QString(), text);
        made.revision.clear();
        made.quickXAccountKey = key;
        return made;
    };
    turnOn();
    const Change first = quick(QStringLiteral("First from the phone"));
    const Change second = quick(QStringLiteral("Second from the phone"));
    queue({first, second});

    const auto firstAnswer = passAnswer(first);
    // The checks on the count come after the answer, as the answer is given only when the post has
    // gone out and its address is recorded.
    ASSERT_TRUE(firstAnswer);
    EXPECT_FALSE(firstAnswer->error) << firstAnswer->error->toStdString();
    ASSERT_TRUE(firstAnswer->publicationURL);
    EXPECT_FALSE(answer(document(), second)) << "one quick X post a pass";
    EXPECT_EQ(posted(), 1);
    // The saved draft has the id of the change and a fixed title, which is where a later replay
    // finds what became of the request.
    EXPECT_EQ(stored(changeIDText(first.id))[RecordField::title], QStringLiteral("Quick X post"));

    const auto secondAnswer = passAnswer(second);
    ASSERT_TRUE(secondAnswer);
    EXPECT_FALSE(secondAnswer->error);
    EXPECT_EQ(posted(), 2);

    // Seen again: the recorded address, nothing posted.
    const auto again = await(publishMobileQuickX(*workspace, services, first));
    EXPECT_FALSE(again.error);
    EXPECT_EQ(again.publicationURL, firstAnswer->publicationURL);
    EXPECT_EQ(posted(), 2);
}

} // namespace
