/*
 * Exercises two ways to change workspace records: savePlan, which throws when it refuses, and
 * applyContentOperation, which answers a companion's change with a sentence, or with nullopt when
 * there is nothing to refuse. Plan saves are guarded by the base text the writer started from,
 * moves and renames by the revision, which is the record's updatedAt. Creations use the request's
 * id as the id of the new record, so a repeated request finds the first result. Many checks pair
 * an answer with a look at the stored record, since a refusal must also leave the data alone.
 */
#include "records/PlanOperations.h"
#include "model/ContentPlanError.h"
#include "workspace/RecordKinds.h"

#include "support/WorkspaceFixture.h"

#include <functional>

using namespace quillmere;
using Operation = CompanionContentOperation;

namespace {

const QString conflict =
    QStringLiteral("The saved plan changed. Your draft is kept. Compare the latest saved plan before saving again.");
const QString invalid = QStringLiteral("Choose UTF-8 Markdown with up to 100,000 characters.");
// One sentence covers an item in Trash, a kind that carries no plan and an id that matches
// nothing.
const QString unavailable = QStringLiteral("This content is unavailable. Restore it from Trash before editing its plan.");
// Shared by a stale revision, a missing item, a missing target project and a kind that does not
// move.
const QString moveRefused = QStringLiteral("The item or project changed. Refresh before moving it.");
const QString renameRefused = QStringLiteral("This item changed. Refresh before renaming it.");

class PlanOperations : public test::WorkspaceFixture {
protected:
    // Turns the exception into its text, so that a table can list outcomes; success gives an empty
    // string.
    QString savePlanError(const QString& id, const QString& markdown, const QString& base)
    {
        try {
            editors::savePlan(*workspace, id, markdown, base);
        } catch (const std::exception& error) {
            return errorDescription(error);
        }
        return {};
    }

    // What itemID and text mean depends on the operation. For createDraft and createNewsletter
    // itemID names the project the item goes into; for savePlan, moveProject and setTitle it is
    // the record to change. A move carries its target project's id in text, and a rename carries
    // the new title there, not in title.
    static CompanionLibraryChange change(Operation operation, const QString& itemID, const QString& text,
                                         const QString& revision = {}, const QString& title = {})
    {
        CompanionLibraryChange result;
        result.id = QUuid::createUuid();
        result.action = CompanionLibraryChange::Action::editDraft;
        result.itemID = itemID;
        result.revision = revision;
        result.title = title;
        result.text = text;
        result.contentOperation = operation;
        return result;
    }
    // By default the request id is the change's own id in lower case without braces, the same form
    // the tests use to look up what was created. Another id can be passed to make a request
    // collide with an existing record.
    std::optional<QString> apply(const CompanionLibraryChange& change, const QString& requestID = {})
    {
        return editors::applyContentOperation(*workspace, change,
                                              requestID.isEmpty() ? change.id.toString(QUuid::WithoutBraces).toLower()
                                                                  : requestID);
    }
    WorkspaceRecord newsletter(const QString& state = QStringLiteral("draft"))
    {
        return put(QStringLiteral("newsletter"),
                   {{"title", "Letter"}, {"body", "Body"}, {"state", state}, {"audience", "everyone"}, {"sendEmail", false}},
                   projectID);
    }
};

TEST_F(PlanOperations, PlanTextWithinTheLimitSavesAndAnythingElseTouchesNothing)
{
    const WorkspaceRecord item = draft();
    const struct {
        QString markdown;
        QString error;
    } cases[] = {
        {QString(100000, u'a'), {}},
        {QString(100001, u'a'), invalid},
        {QStringLiteral("# Plan\n") + QChar(0) + QStringLiteral("rest"), invalid},
    };
    // Follows the last accepted plan, so the two invalid texts arrive with a matching base and are
    // refused for their content alone: one is a single character past the limit, the other holds a
    // zero character.
    QString base;
    for (const auto& c : cases) {
        const QString before = stored(item.id())[RecordField::updatedAt];
        EXPECT_EQ(savePlanError(item.id(), c.markdown, base), c.error) << c.markdown.size();
        if (c.error.isEmpty()) {
            EXPECT_EQ(stored(item.id())[RecordField::planMarkdown], c.markdown);
            base = c.markdown;
        } else {
            EXPECT_EQ(stored(item.id())[RecordField::updatedAt], before);
        }
    }
}

TEST_F(PlanOperations, ASaveKeepsThePlanItReplacedAndASecondSaveFromTheSameBaseConflicts)
{
    const WorkspaceRecord item = idea();
    const WorkspaceRecord first = editors::savePlan(*workspace, item.id(), QStringLiteral("# One"), QString());
    EXPECT_EQ(first[RecordField::planMarkdown], QStringLiteral("# One"));
    // The first save replaces no plan and records that as an empty string. The type is checked
    // because reading the field as text would also give an empty string if it were absent.
    EXPECT_TRUE(first.fields.value(editors::previousPlanMarkdown).isString());
    EXPECT_EQ(first[editors::previousPlanMarkdown], QString());
    EXPECT_EQ(first[RecordField::topic], QStringLiteral("Topic"));

    // The base given is still the empty plan, but "# One" is stored by now.
    EXPECT_EQ(savePlanError(item.id(), QStringLiteral("# Other"), QString()), conflict);
    EXPECT_EQ(stored(item.id())[RecordField::planMarkdown], QStringLiteral("# One"));

    editors::savePlan(*workspace, item.id(), QStringLiteral("# Two"), QStringLiteral("# One"));
    EXPECT_EQ(stored(item.id())[editors::previousPlanMarkdown], QStringLiteral("# One"));
}

TEST_F(PlanOperations, APlanWrittenByAnotherProcessIsSeenBeforeTheBaseIsCompared)
{
    const WorkspaceRecord item = draft();
    auto other = secondWorkspace();
    editors::savePlan(*other, item.id(), QStringLiteral("# Theirs"), QString());
    // This connection has not reloaded: its copy still has no plan.
    EXPECT_EQ(stored(item.id())[RecordField::planMarkdown], QString());
    // The store has to be read before the comparison. Against the stale copy the empty base would
    // match, and "# Mine" would overwrite "# Theirs".
    EXPECT_EQ(savePlanError(item.id(), QStringLiteral("# Mine"), QString()), conflict);
    EXPECT_EQ(stored(item.id())[RecordField::planMarkdown], QStringLiteral("# Theirs"));
}

TEST_F(PlanOperations, OnlyLiveWritingCarriesAPlan)
{
    const WorkspaceRecord trashed = draft();
    workspace->trashLibraryItem(trashed);
    const WorkspaceRecord source = add(QStringLiteral("source"), {{"title", "Ref"}});
    for (const QString& id : {trashed.id(), source.id(), projectID, QStringLiteral("nothing")})
        EXPECT_EQ(savePlanError(id, QStringLiteral("# Plan"), QString()), unavailable) << id.toStdString();
    for (const QString& kind : {QStringLiteral("newsletter"), QStringLiteral("script"), QStringLiteral("article")}) {
        const WorkspaceRecord item = put(kind, {{"title", "Long"}, {"body", ""}, {"state", "draft"}}, projectID);
        EXPECT_EQ(savePlanError(item.id(), QStringLiteral("# Plan"), QString()), QString()) << kind.toStdString();
    }
}

TEST_F(PlanOperations, CompanionPlanEditsAnswerWithSentencesNeverThrows)
{
    const WorkspaceRecord item = draft();
    editors::savePlan(*workspace, item.id(), QStringLiteral("# Mac"), QString());
    CompanionLibraryChange edit = change(Operation::savePlan, item.id(), QStringLiteral("# Phone"), item[RecordField::updatedAt]);
    EXPECT_EQ(apply(edit), conflict); // no base: taken as the empty plan
    // The revision was read before the "# Mac" save, and the change still applies once its base
    // names the stored text: here the base decides.
    edit.basePlan = QStringLiteral("# Mac");
    EXPECT_EQ(apply(edit), std::nullopt);
    EXPECT_EQ(stored(item.id())[RecordField::planMarkdown], QStringLiteral("# Phone"));
    EXPECT_EQ(apply(change(Operation::savePlan, projectID, QStringLiteral("# P"), QStringLiteral("r"))), unavailable);

    CompanionLibraryChange none = edit;
    none.contentOperation.reset();
    EXPECT_EQ(apply(none), QStringLiteral("Unsupported content operation."));
}

TEST_F(PlanOperations, CompanionCreationsAreIdempotentAndLandInTheNamedProject)
{
    CompanionLibraryChange create =
        change(Operation::createDraft, projectID, QStringLiteral("Words"), {}, QStringLiteral("A draft"));
    create.initialPlan = QStringLiteral("# Start");
    const QString request = create.id.toString(QUuid::WithoutBraces).toLower();
    EXPECT_EQ(apply(create), std::nullopt);
    const WorkspaceRecord made = stored(request);
    EXPECT_EQ(made.kind, QStringLiteral("draft"));
    EXPECT_EQ(made.projectID(), projectID);
    EXPECT_EQ(made[RecordField::title], QStringLiteral("A draft"));
    EXPECT_EQ(made[RecordField::content], QStringLiteral("Words"));
    EXPECT_EQ(made[RecordField::planMarkdown], QStringLiteral("# Start"));
    EXPECT_EQ(made[RecordField::platform], QStringLiteral("x"));
    const QString updated = made[RecordField::updatedAt];
    const qsizetype drafts = ofKind(QStringLiteral("draft")).size();
    // Applying it again reports success, so a sender that missed the first answer can repeat it.
    // The count and updatedAt show that the second run neither added nor rewrote a record.
    EXPECT_EQ(apply(create), std::nullopt);
    EXPECT_EQ(ofKind(QStringLiteral("draft")).size(), drafts);
    EXPECT_EQ(stored(request)[RecordField::updatedAt], updated);

    // The change's text lands in a field chosen by kind: content for a draft or project, body for
    // a newsletter. Without an initialPlan the plan field is left out, not stored empty.
    const CompanionLibraryChange letter =
        change(Operation::createNewsletter, projectID, QStringLiteral("Body text"), {}, QStringLiteral("Letter"));
    EXPECT_EQ(apply(letter), std::nullopt);
    const WorkspaceRecord storedLetter = stored(letter.id.toString(QUuid::WithoutBraces).toLower());
    EXPECT_EQ(storedLetter[RecordField::body], QStringLiteral("Body text"));
    EXPECT_FALSE(storedLetter.fields.contains(RecordField::planMarkdown));

    // The new project belongs to no other project, so an itemID that names nothing does not stop
    // the creation.
    const CompanionLibraryChange project =
        change(Operation::createProject, QStringLiteral("ignored"), QStringLiteral("About"), {}, QStringLiteral("New"));
    EXPECT_EQ(apply(project), std::nullopt);
    const WorkspaceRecord storedProject = stored(project.id.toString(QUuid::WithoutBraces).toLower());
    EXPECT_EQ(storedProject[RecordField::name], QStringLiteral("New"));
    EXPECT_EQ(storedProject[RecordField::content], QStringLiteral("About"));
    EXPECT_EQ(storedProject.projectID(), QString());

    EXPECT_EQ(apply(change(Operation::createDraft, QStringLiteral("no-project"), QStringLiteral("W"), {}, QStringLiteral("T"))),
              QStringLiteral("Choose an existing project."));

    const CompanionLibraryChange deleted = change(Operation::createDraft, projectID, QStringLiteral("W"), {}, QStringLiteral("T"));
    const QString deletedID = deleted.id.toString(QUuid::WithoutBraces).toLower();
    // An id listed as deleted counts as dealt with: the answer is success and no record appears,
    // so a late repeat cannot bring back what was deleted.
    workspace->set(QStringLiteral("libraryDeletedIDs"), QJsonArray{deletedID});
    EXPECT_EQ(apply(deleted), std::nullopt);
    EXPECT_FALSE(find(deletedID));
}

TEST_F(PlanOperations, OnlyWritingMovesBetweenProjectsAndOnlyWritingAndProjectsAreRenamed)
{
    const WorkspaceRecord target = add(QStringLiteral("project"), {{"name", "Target"}});
    // The records are created as the table is filled, before the loop starts. Moving and renaming
    // have separate flags because a project can be renamed but not moved.
    const struct {
        WorkspaceRecord item;
        bool moves;
        bool renames;
    } cases[] = {
        {draft(), true, true},
        {idea(), true, true},
        {newsletter(), true, true},
        {put(QStringLiteral("script"), {{"title", "S"}, {"body", ""}, {"state", "draft"}}, projectID), true, true},
        {put(QStringLiteral("article"), {{"title", "A"}, {"body", ""}, {"state", "draft"}}, projectID), true, true},
        {add(QStringLiteral("project"), {{"name", "Other"}}), false, true},
        {add(QStringLiteral("source"), {{"title", "Ref"}}), false, false},
        {put(QStringLiteral("publication"), {{"title", "Sent"}, {"draftId", "d"}}, projectID), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.kind.toStdString());
        const WorkspaceRecord before = stored(c.item.id());
        // The revision is current and the target exists, so a refusal here comes from the kind
        // alone.
        EXPECT_EQ(apply(change(Operation::moveProject, c.item.id(), target.id(), before[RecordField::updatedAt])),
                  c.moves ? std::nullopt : std::optional<QString>(moveRefused));
        // Read again because a move gives the record a new updatedAt; with the old one the rename
        // below would be refused as stale.
        const WorkspaceRecord moved = stored(c.item.id());
        EXPECT_EQ(moved.projectID(), c.moves ? target.id() : before.projectID());
        EXPECT_EQ(apply(change(Operation::setTitle, c.item.id(), QStringLiteral("Renamed"), moved[RecordField::updatedAt])),
                  c.renames ? std::nullopt : std::optional<QString>(renameRefused));
        // A rename writes to the field that holds the title for that kind, so the check has to
        // look in name, topic or title accordingly.
        const QString field = c.item.kind == QLatin1String("project") ? QStringLiteral("name")
            : c.item.kind == QLatin1String("idea")                   ? QStringLiteral("topic")
                                                                     : QStringLiteral("title");
        EXPECT_EQ(stored(c.item.id())[field] == QStringLiteral("Renamed"), c.renames);
    }
}

// The phone's plan edits, creations, moves and renames on a workspace whose records stay on disk,
// as the window keeps it: each reads its record by id, and none reads every record.
TEST_F(PlanOperations, AWorkspaceLeftOnDiskAppliesChangesWithoutReadingEveryRecord)
{
    const WorkspaceRecord target = add(QStringLiteral("project"), {{"name", "Target"}});
    const WorkspaceRecord item = idea();
    const WorkspaceRecord binned = draft();
    workspace->trashLibraryItem(stored(binned.id()));
    // Gives a full read something to load beyond the records the test names.
    for (int i = 0; i < 20; ++i)
        draft(QStringLiteral("Draft %1").arg(i));
    // The new workspace is constructed before the old one is released, so both exist for a moment.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    // Fetches one record by id, so that the checks themselves do not cause the full read that the
    // last line rules out. An unknown id gives an empty record.
    const auto listed = [this](const QString& id) { return workspace->listedRecord(id).value_or(WorkspaceRecord()); };

    EXPECT_EQ(editors::savePlan(*workspace, item.id(), QStringLiteral("# Plan"), QString())[RecordField::planMarkdown],
              QStringLiteral("# Plan"));
    EXPECT_EQ(savePlanError(item.id(), QStringLiteral("# Other"), QString()), conflict);
    EXPECT_EQ(savePlanError(binned.id(), QStringLiteral("# Plan"), QString()), unavailable);

    const CompanionLibraryChange create =
        change(Operation::createDraft, projectID, QStringLiteral("Words"), {}, QStringLiteral("A draft"));
    const QString request = create.id.toString(QUuid::WithoutBraces).toLower();
    EXPECT_EQ(apply(create), std::nullopt);
    const QString made = listed(request)[RecordField::updatedAt];
    // Guards the comparison below: two missing records would also have equal, empty updatedAt
    // values.
    EXPECT_FALSE(made.isEmpty());
    EXPECT_EQ(apply(create), std::nullopt);
    EXPECT_EQ(listed(request)[RecordField::updatedAt], made) << "the same request creates once";
    // A request whose id names an item in Trash creates nothing.
    EXPECT_EQ(apply(create, binned.id()), std::nullopt);
    EXPECT_FALSE(workspace->listedRecord(binned.id()));

    const QString revision = listed(item.id())[RecordField::updatedAt];
    EXPECT_EQ(apply(change(Operation::moveProject, item.id(), target.id(), revision)), std::nullopt);
    EXPECT_EQ(listed(item.id()).projectID(), target.id());
    // The move just applied made this revision stale, so the rename is refused; the next one
    // succeeds because it reads the current value first.
    EXPECT_EQ(apply(change(Operation::setTitle, item.id(), QStringLiteral("Renamed"), revision)), renameRefused);
    EXPECT_EQ(apply(change(Operation::setTitle, item.id(), QStringLiteral("Renamed"), listed(item.id())[RecordField::updatedAt])),
              std::nullopt);
    EXPECT_EQ(listed(item.id())[RecordField::topic], QStringLiteral("Renamed"));
    EXPECT_EQ(apply(change(Operation::moveProject, QStringLiteral("gone"), target.id(), revision)), moveRefused);
    // Checked last, so that it covers the saves, creations, moves, renames and refusals above.
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(PlanOperations, StaleRevisionsAndMissingTargetsAreRefused)
{
    const WorkspaceRecord target = add(QStringLiteral("project"), {{"name", "Target"}});
    WorkspaceRecord item = idea();
    // Taken before the save below, which gives the record a new updatedAt. Changes that carry it
    // act like ones from a phone that has not refreshed.
    const QString old = item[RecordField::updatedAt];
    item.setText(RecordField::text, QStringLiteral("Changed on the computer"));
    item = workspace->save(item);
    EXPECT_EQ(apply(change(Operation::moveProject, item.id(), target.id(), old)), moveRefused);
    // The revision is current here, so the missing target alone causes the refusal; on the next
    // line the item itself is missing.
    EXPECT_EQ(apply(change(Operation::moveProject, item.id(), QStringLiteral("gone"), item[RecordField::updatedAt])), moveRefused);
    EXPECT_EQ(apply(change(Operation::moveProject, QStringLiteral("gone"), target.id(), old)), moveRefused);
    EXPECT_EQ(apply(change(Operation::setTitle, item.id(), QStringLiteral("T"), old)), renameRefused);
    EXPECT_EQ(stored(item.id()).projectID(), projectID);
    EXPECT_EQ(stored(item.id())[RecordField::topic], QStringLiteral("Topic"));
}

TEST_F(PlanOperations, StoreRefusalsComeBackAsSentencesAndLaterChangesStillApply)
{
    const WorkspaceRecord target = add(QStringLiteral("project"), {{"name", "Target"}});
    const WorkspaceRecord scheduled = newsletter(QStringLiteral("scheduled"));
    const WorkspaceRecord item = draft();
    const WorkspaceRecord topic = idea();
    const qsizetype drafts = ofKind(QStringLiteral("draft")).size();
    // These changes name existing records and current revisions, so they get past the checks
    // tested above and meet rules about the content: a scheduled newsletter, a title of two
    // spaces, and a text of 40,001 characters, one past the limit.
    const struct {
        const char* name;
        std::function<CompanionLibraryChange()> change;
        QString sentence;
    } cases[] = {
        {"scheduled newsletter moved",
         [&] { return change(Operation::moveProject, scheduled.id(), target.id(), scheduled[RecordField::updatedAt]); },
         QStringLiteral("Check this newsletter in Substack before editing.")},
        {"blank title",
         [&] { return change(Operation::setTitle, topic.id(), QStringLiteral("  "), topic[RecordField::updatedAt]); },
         QStringLiteral("Enter a title before saving.")},
        {"text over the limit",
         [&] { return change(Operation::createDraft, projectID, QString(40001, u'w'), {}, QStringLiteral("Long")); },
         QStringLiteral("Use up to 200 characters for the title and 40,000 for the draft.")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(apply(c.change()), c.sentence) << c.name;
        // The next change is not held back by the refusal before it.
        const WorkspaceRecord current = stored(item.id());
        // This rename gives the item a new updatedAt in each round, which is why its record is
        // read afresh just before.
        EXPECT_EQ(apply(change(Operation::setTitle, item.id(), QString::fromLatin1(c.name), current[RecordField::updatedAt])),
                  std::nullopt)
            << c.name;
    }
    // The refusals left no trace: the newsletter did not move, the topic kept its title and no
    // draft was added, although the loop renamed another item after each of them.
    EXPECT_EQ(stored(scheduled.id()).projectID(), projectID);
    EXPECT_EQ(stored(topic.id())[RecordField::topic], QStringLiteral("Topic"));
    EXPECT_EQ(ofKind(QStringLiteral("draft")).size(), drafts);
}

} // namespace
