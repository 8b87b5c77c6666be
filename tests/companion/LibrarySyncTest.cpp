#include "app/CompanionLibraryWiring.h"
#include "base/Json.h"
#include "companion/CloudScheduleStore.h"
#include "companion/CompanionJobs.h"
#include "companion/CompanionStatus.h"
#include "companion/CompanionWriting.h"
#include "companion/LibraryChanges.h"
#include "companion/LibrarySnapshot.h"
#include "companion/LibrarySyncPass.h"
#include "platform/cloud/FolderCloudDatabase.h"
#include "platform/jobs/JobRegistry.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceError.h"

#include "support/WorkspaceFixture.h"
#include "support/fakes/FakeJobClock.h"
#include "support/fakes/FakeWallClock.h"

#include <QDir>
#include <QFile>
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
    made.id = QUuid::createUuid();
    made.action = action;
    made.itemID = itemID;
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
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        WorkspaceFixture::SetUp();
        // The workspace reads the fixed wall clock, so stored times can be checked exactly.
        workspace = std::make_unique<Workspace>(folder.path(), wallClock);
        store = std::make_shared<CloudScheduleStore>(wallClock);
        account = await(store->accountKey());
        await(store->update(workspaceID, true, account, [](CompanionSchedule& schedule) { schedule.sharing = true; }));
        workspace->withChanges([&] {
            workspace->set(scheduleSharingKey, true);
            workspace->set(companionWorkspaceIDKey, workspaceID.toString(QUuid::WithoutBraces).toUpper());
            workspace->set(companionAccountKeyKey, account);
        });
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", savedDataHome); }

    std::unique_ptr<LibrarySyncPass> makePass()
    {
        return std::make_unique<LibrarySyncPass>(*workspace, status, services, [this] { return store; });
    }
    void turnOn()
    {
        await(makePass()->setCompanionLibrarySharing(true));
        ASSERT_FALSE(status.companionLibraryError()) << status.companionLibraryError()->toStdString();
        ASSERT_TRUE(companionLibrarySharing(workspace->settings()));
    }
    // The phone queues changes in the stored document.
    void queue(const QList<Change>& changes)
    {
        await(store->updateLibrary(workspaceID, account, false,
                                   [&](CompanionLibrary& document) { document.pending.append(changes); }));
    }
    CompanionLibrary document() { return await(store->loadLibrary(workspaceID, account)).value(); }
    std::optional<CompanionLibrary::Result> answer(const CompanionLibrary& doc, const Change& asked)
    {
        for (const auto& result : doc.results)
            if (result.id == asked.id)
                return result;
        return std::nullopt;
    }
    CompanionLibrary::Result apply(const Change& asked) { return applyCompanionLibraryChange(*workspace, asked, services); }

    test::TempFolder home;
    QByteArray savedDataHome;
    std::shared_ptr<test::FakeWallClock> wallClock =
        std::make_shared<test::FakeWallClock>(QDateTime(QDate(2026, 12, 15), QTime(12, 0), QTimeZone::utc()));
    std::shared_ptr<CloudScheduleStore> store;
    CompanionStatus status;
    QUuid workspaceID = QUuid::createUuid();
    QString account;
    bool agent = false;
    LibraryServices services = companionLibraryServices([this] { return agent; });
};

// --- applying changes -------------------------------------------------------------------------

struct ChangeCase {
    const char* name;
    // Makes the change against the fixture's records; may set records up first.
    std::function<Change(LibrarySyncTest&)> make;
    std::optional<QString> refusal;
};

TEST_F(LibrarySyncTest, EveryActionTakesEffectOrIsRefusedWithItsSentence)
{
    // The title and text each action carries: edits both, a note its text, the rest neither.
    const auto shaped = [](Action action, const QString& id, const QString& revision) {
        const bool edits = action == Action::editDraft || action == Action::editIdea;
        return change(action, id, revision, edits ? QStringLiteral("T") : QString(),
                      edits ? QStringLiteral("New text") : action == Action::note ? QStringLiteral("A note") : QString());
    };
    const auto draftChange = [shaped](Action action) {
        return [action, shaped](LibrarySyncTest& t) {
            const WorkspaceRecord d = t.draft();
            return shaped(action, d.id(), d[RecordField::updatedAt]);
        };
    };
    const auto ideaChange = [shaped](Action action, QString status = QStringLiteral("draft")) {
        return [action, status, shaped](LibrarySyncTest& t) {
            const WorkspaceRecord i = t.add(RecordKind::idea, {{"topic", "Topic"}, {"text", "Text"}, {"status", status}});
            return shaped(action, i.id(), i[RecordField::updatedAt]);
        };
    };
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
             const WorkspaceRecord d = t.draft();
             return change(Action::editDraft, d.id(), "2020-01-01T00:00:00.000Z", "T", "New");
         },
         QStringLiteral("This item changed since you opened it.")},
        {"edit a posted draft",
         [](LibrarySyncTest& t) {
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
             const WorkspaceRecord d = t.add(RecordKind::draft, {{"content", "Clip"}, {"platform", "tiktok"}});
             return change(Action::scheduleDraft, d.id(), d[RecordField::updatedAt], {}, "2030-01-01T10:00:00Z");
         },
         QStringLiteral("Finish scheduling this post on this computer.")},
        {"schedule a queued draft",
         [](LibrarySyncTest& t) {
             const WorkspaceRecord d = t.put(RecordKind::draft, {{"content", "x"}, {"platform", "x"},
                                                                 {"schedule", QJsonObject{{"status", "queued"}}}},
                                             t.projectID);
             return change(Action::scheduleDraft, d.id(), d[RecordField::updatedAt], {}, "2030-01-01T10:00:00Z");
         },
         QStringLiteral("Check the post’s current status in Schedule before scheduling it again.")},
        {"create a LinkedIn article",
         [](LibrarySyncTest& t) {
             Change made = change(Action::addIdea, t.projectID, {}, "Article", "Body");
             made.createsScript = true;
             made.writingKind = QStringLiteral("linkedin-article");
             return made;
         },
         {}},
        {"an X draft for the agent to write",
         [](LibrarySyncTest& t) {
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
        {"a request field in an ordinary change",
         [](LibrarySyncTest& t) {
             Change made = change(Action::note, t.projectID, {}, {}, "Post");
             made.quickXAccountKey = QStringLiteral("key");
             return made;
         },
         QStringLiteral("Invalid mobile change.")},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Change asked = c.make(*this);
        const CompanionLibrary::Result result = apply(asked);
        EXPECT_EQ(result.id, asked.id);
        EXPECT_EQ(result.error, c.refusal);
        const QStringList applied = json::strings(workspace->settings().value(libraryAppliedKey)).value_or(QStringList());
        EXPECT_EQ(applied.contains(changeIDText(asked.id)), !c.refusal.has_value());
    }
    // What the accepted ones left behind.
    const WorkspaceRecord article = ofKind(RecordKind::article).value(0);
    EXPECT_EQ(article[RecordField::platform], "linkedin");
    EXPECT_EQ(article.fields.value("writingOnly"), QJsonValue(true));
    EXPECT_EQ(json::strings(workspace->settings().value(libraryDeletedIDsKey)).value_or(QStringList()).size(), 2);
    const auto pending = std::find_if(workspace->records().cbegin(), workspace->records().cend(), [](const auto& r) {
        return r.fields.value(RecordField::mobileGenerationPending) == QJsonValue(true);
    });
    ASSERT_NE(pending, workspace->records().cend());
    EXPECT_EQ((*pending)[RecordField::format], "thread");
    EXPECT_EQ((*pending)[RecordField::brief], "Brief");
}

TEST(CompanionWriting, OffersTheWritersThatCanWriteNowAndChecksThePhonesChoice)
{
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
    off.installed = [](StudioChatAgent) { return true; };
    EXPECT_EQ(ids(companionWritingProviders(off)), QStringList{"codex (unavailable)"});
    EXPECT_EQ(refusal(off, "codex"),
              QStringLiteral("Connect a writing agent in Quillmere on this computer to use mobile writing tools."));

    // Connected with Claude selected and both agents installed: both offered; another agent's
    // model, an unknown provider and an agent not installed are refused.
    WritingEnvironment agents = off;
    agents.agentConnected = true;
    agents.selectedAgent = StudioChatAgent::claude;
    agents.installed = [](StudioChatAgent agent) { return agent != StudioChatAgent::gemini; };
    EXPECT_EQ(ids(companionWritingProviders(agents)), (QStringList{"claude", "codex"}));
    EXPECT_EQ(companionWritingAgent(agents), "claude");
    EXPECT_FALSE(refusal(agents, "codex", QStringLiteral("gpt-6-luna")));
    EXPECT_EQ(refusal(agents, "claude", QStringLiteral("gpt-6-luna")),
              QStringLiteral("Choose a model from Claude’s current list and try again."));
    EXPECT_EQ(refusal(agents, "openai"), QStringLiteral("Choose a writing provider from this computer’s current list."));
    EXPECT_EQ(refusal(agents, "antigravity"),
              QStringLiteral("Install and sign in to Gemini on this computer, then try again."));

    // Writing through the cloud: the catalogue's models and the configured one that it lacks.
    WritingEnvironment cloud = agents;
    cloud.settings = QJsonObject{{"writingConnection", "api"}, {"provider", "anthropic"}, {"anthropicModel", "house-model"}};
    cloud.catalog = ProviderCatalog{};
    cloud.catalog->anthropic = {{"claude-fable-5-2", "Fable 5.2"}};
    const auto listed = companionWritingProviders(cloud);
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed.last().name, "Anthropic API");
    EXPECT_FALSE(listed.last().isAvailable) << "no key in the keyring";
    ASSERT_EQ(listed.last().models.size(), 2);
    EXPECT_EQ(listed.last().models.last().id, "house-model");
    EXPECT_EQ(companionWritingAgent(cloud), "anthropic");
    EXPECT_FALSE(refusal(cloud, "anthropic", QStringLiteral("claude-fable-5-1")));
    EXPECT_FALSE(refusal(cloud, "anthropic", QStringLiteral("house-model")));
    EXPECT_EQ(refusal(cloud, "anthropic", QStringLiteral("gpt-6-luna")),
              QStringLiteral("Choose a model from Anthropic API’s current list and try again."));
}

TEST_F(LibrarySyncTest, AChangeSeenAgainTakesEffectOnceAndKeepsItsFirstAnswer)
{
    const WorkspaceRecord d = draft();
    Change edit = change(Action::editDraft, d.id(), d[RecordField::updatedAt], "Title", "Edited once");
    const auto first = apply(edit);
    ASSERT_FALSE(first.error);
    const QString revision = stored(d.id())[RecordField::updatedAt];
    EXPECT_EQ(first.newsletterRevision, revision);

    // The answer was lost; the phone hands the same change over again after a Mac-side edit.
    WorkspaceRecord later = stored(d.id());
    later.setText(RecordField::content, "Edited on this computer");
    workspace->save(later);
    const auto second = apply(edit);
    EXPECT_FALSE(second.error);
    EXPECT_EQ(second.newsletterRevision, revision);
    EXPECT_EQ(stored(d.id())[RecordField::content], "Edited on this computer");

    // A note on a draft carries its change id and is stored once.
    Change note = change(Action::note, d.id(), {}, {}, "Shorter");
    apply(note);
    workspace->withChanges([&] { workspace->set(libraryAppliedKey, QJsonArray()); });
    apply(note);
    const QList<QJsonObject> comments = stored(d.id()).comments();
    ASSERT_EQ(comments.size(), 1);
    EXPECT_EQ(comments.first().value("revisionRequestID").toString(), changeIDText(note.id));
}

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

TEST_F(LibrarySyncTest, NewsletterEditsMergeLinesAndRefuseTheSameLineEditedTwice)
{
    const WorkspaceRecord n =
        put(RecordKind::newsletter, {{"title", "Letter"}, {"body", "one\ntwo\nthree"}, {"state", "draft"}}, projectID);
    Change edit = change(Action::editDraft, n.id(), n[RecordField::updatedAt], {}, "one\ntwo\nTHREE");
    edit.editsNewsletter = true;
    edit.baseNewsletterText = QStringLiteral("one\ntwo\nthree");
    WorkspaceRecord mac = stored(n.id());
    mac.setText(RecordField::body, "ONE\ntwo\nthree");
    putRecord(mac);
    ASSERT_FALSE(apply(edit).error);
    EXPECT_EQ(stored(n.id())[RecordField::body], "ONE\ntwo\nTHREE");

    Change clash = change(Action::editDraft, n.id(), stored(n.id())[RecordField::updatedAt], {}, "ONE\ntwo\nthree!");
    clash.editsNewsletter = true;
    clash.baseNewsletterText = QStringLiteral("ONE\ntwo\nthree?");
    EXPECT_EQ(apply(clash).error, QStringLiteral("Both devices edited the same part of this newsletter. Your mobile edit "
                                                 "is still saved on this device."));
}

// --- the pass -------------------------------------------------------------------------------

TEST_F(LibrarySyncTest, ThePeriodicPassAnswersTheQueueAndPublishesTheSnapshot)
{
    turnOn();
    const Change idea = change(Action::addIdea, projectID, {}, "From the phone", "Text");
    const Change refused = change(Action::note, "gone", {}, {}, "Note");
    queue({idea, refused});

    auto clock = std::make_shared<test::FakeJobClock>();
    JobRegistry jobs(clock);
    registerJobs(jobs, *workspace, status, services);
    jobs.start();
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
    clock->advance(24s);
    QCoreApplication::processEvents();
    EXPECT_EQ(document().pending.size(), 1);
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return document().pending.isEmpty(); }));
    EXPECT_EQ(stored(changeIDText(idea.id)).comments().size(), 1);
    jobs.cancelAll();
}

TEST_F(LibrarySyncTest, AChangeThatFailsOnEveryPassIsAnsweredWithItsErrorAndStopsBlockingTheQueue)
{
    turnOn();
    services.addComment = [](Workspace&, WorkspaceRecord, const QString&, const std::optional<QString>&,
                             const std::optional<CompanionLibrary::WritingSelection>&, bool) {
        throw WorkspaceError(QStringLiteral("The workspace is unavailable."));
    };
    const WorkspaceRecord d = draft();
    const Change failing = change(Action::note, d.id(), {}, {}, "Note");
    const Change behind = change(Action::addIdea, projectID, {}, "Behind it", "Text");
    queue({failing, behind});

    const auto passOnce = makePass();
    for (int pass = 1; pass < changeFailureLimit; ++pass) {
        await(passOnce->syncCompanionLibrary());
        EXPECT_EQ(status.companionLibraryError(), QStringLiteral("The workspace is unavailable."));
        EXPECT_EQ(document().pending.size(), 2);
        EXPECT_FALSE(find(changeIDText(behind.id)));
    }
    await(passOnce->syncCompanionLibrary());
    EXPECT_FALSE(status.companionLibraryError());
    const CompanionLibrary doc = document();
    EXPECT_TRUE(doc.pending.isEmpty());
    EXPECT_EQ(answer(doc, failing)->error, QStringLiteral("The workspace is unavailable."));
    EXPECT_FALSE(answer(doc, behind)->error);
    EXPECT_TRUE(find(changeIDText(behind.id)));
}

TEST_F(LibrarySyncTest, WritingChangesWaitForAnAgentAndSwitchedOffSyncMakesNoCall)
{
    // Off: no store is even made.
    int made = 0;
    LibrarySyncPass counted(*workspace, status, services, [&] {
        ++made;
        return store;
    });
    await(counted.syncCompanionLibrary());
    EXPECT_EQ(made, 0);

    turnOn();
    const WorkspaceRecord d = draft();
    Change request = change(Action::note, d.id(), {}, {}, "Make it shorter");
    request.requestsWritingHelp = true;
    queue({request});
    await(makePass()->syncCompanionLibrary());
    EXPECT_EQ(document().pending.size(), 1);
    agent = true;
    await(makePass()->syncCompanionLibrary());
    EXPECT_TRUE(document().pending.isEmpty());
    EXPECT_EQ(stored(d.id()).comments().value(0).value("source").toString(), "companion");

    await(makePass()->setCompanionLibrarySharing(false));
    EXPECT_FALSE(companionLibrarySharing(workspace->settings()));
    EXPECT_FALSE(document().enabled);
    await(makePass()->syncCompanionLibrary());
    EXPECT_FALSE(status.companionLibraryError());
}

// --- the snapshot ---------------------------------------------------------------------------

TEST_F(LibrarySyncTest, TheSnapshotIsWrittenInTheDocumentFormatAndReadsBack)
{
    const QString longBody = QString(600, QLatin1Char('w'));
    const WorkspaceRecord d = add(RecordKind::draft, {{"title", "Either/or"}, {"content", longBody}});
    turnOn();

    const CloudRecord record = await(store->container()->fetch(CloudScheduleStore::libraryID(workspaceID)));
    const QByteArray bytes = record.bytes(CloudScheduleStore::contentField).value();
    EXPECT_TRUE(bytes.contains("Either\\/or")) << bytes.left(400).toStdString();
    EXPECT_TRUE(bytes.contains(workspaceID.toString(QUuid::WithoutBraces).toUpper().toUtf8()));
    const double stamp = QJsonDocument::fromJson(bytes).object().value("updatedAt").toDouble();
    EXPECT_DOUBLE_EQ(stamp, json::referenceDate().msecsTo(workspace->now()) / 1000.0);

    // The record file on disk keeps the document as Base64 bytes, in a private folder.
    const QString folder = FolderCloudDatabase::defaultFolder(CloudScheduleStore::containerID);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    bool kept = false;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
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
    doc.applyFullText(await(store->loadLibraryText(*doc.fullText, workspaceID, account)));
    const auto full = std::find_if(doc.items.cbegin(), doc.items.cend(), [&](const auto& i) { return i.id == d.id(); });
    EXPECT_EQ(full->body, longBody);
    EXPECT_EQ(full->title, "Either/or");
    EXPECT_EQ(doc.supportsQuickXPost, true);
}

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
    EXPECT_EQ(stored.pending.size(), 1);
    EXPECT_EQ(stored.results.size(), 1);

    updateLibrarySnapshot(stored, snapshot, start.addSecs(20));
    EXPECT_EQ(stored.updatedAt, start.addSecs(10));

    CompanionLibrary flagged = snapshot;
    flagged.supportsAgentFeatures.reset();
    updateLibrarySnapshot(stored, flagged, start.addSecs(30));
    EXPECT_EQ(stored.updatedAt, start.addSecs(30));
    flagged.supportsAgentFeatures = false;
    updateLibrarySnapshot(stored, flagged, start.addSecs(40));
    EXPECT_EQ(stored.updatedAt, start.addSecs(40));
}

// --- the store folder ----------------------------------------------------------------------

TEST_F(LibrarySyncTest, AStoreFolderOthersCanWriteOrThatBelongsToAnotherUserIsRefused)
{
    const QString folder = FolderCloudDatabase::defaultFolder(CloudScheduleStore::containerID);
    turnOn();
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0770), 0);
    await(makePass()->syncCompanionLibrary());
    EXPECT_EQ(status.companionLibraryError(),
              QStringLiteral("The companion store folder can be changed by other users; make it private to you."));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    await(makePass()->syncCompanionLibrary());
    EXPECT_FALSE(status.companionLibraryError());

    // A record file others may write is not read.
    const QString records = QDir(folder).filePath(QStringLiteral("zones"));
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

    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        await(makePass()->syncCompanionLibrary());
        EXPECT_EQ(status.companionLibraryError(),
                  QStringLiteral("The companion store folder is not a private folder of this user."));
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 0, 0), 0);
    }
}

} // namespace
