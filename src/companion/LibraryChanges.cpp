/*
 * Applies one change sent by the phone to the workspace and gives back its result.
 * applyCompanionLibraryChange skips a change whose id is already in the applied list, refuses an
 * invalid one, and hands the rest to a ChangeApplier, whose apply() picks one operation. A refusal
 * is a sentence for the phone and leaves the id out of the applied list, so the change is judged
 * afresh if it comes again. No refusal means success: the id is recorded, for some changes
 * together with the record's updatedAt. The item and this bookkeeping are written inside one
 * withChanges call.
 */
#include "companion/LibraryChanges.h"

#include "base/Json.h"
#include "companion/RevisionWithdrawal.h"
#include "model/NewsletterMerge.h"
#include "model/XThreadText.h"
#include "publishing/WorkspaceXArticles.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/RevisionComments.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceDatabase.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>
#include <QJsonObject>

namespace quillmere::companion {

namespace {

using Change = CompanionLibrary::Change;
using Action = Change::Action;
using Refusal = std::optional<QString>;

bool isSet(const std::optional<bool>& flag) { return flag.value_or(false); }

bool isDraftOrIdea(const WorkspaceRecord& record)
{
    return record.kind == RecordKind::draft || record.kind == RecordKind::idea;
}

QStringList storedStrings(const QJsonObject& settings, QLatin1StringView key)
{
    return json::strings(settings.value(key)).value_or(QStringList());
}

// The workspace's own sentence of an operation that refused; anything else is not ours to pass on.
QString sentenceOf(const Error& error) { return error.message(); }

// Carries out one change. It keeps references to the workspace, the change and the services, so it
// must not outlive the call that made it. Operations return a Refusal: an empty one means done or
// nothing left to do, a text is the answer for the phone. An error thrown outside refusingErrors
// leaves apply() as an exception.
class ChangeApplier {
public:
    ChangeApplier(Workspace& workspace, const Change& change, const LibraryServices& services)
        : m_workspace(workspace)
        , m_change(change)
        , m_services(services)
        , m_id(changeIDText(change.id))
    {
    }

    // The first match wins, so the order is part of the rules: a change with both createsScript
    // and the addIdea action creates a long-form piece, not an idea. itemAction gets only what
    // none of the earlier tests took.
    Refusal apply()
    {
        if (m_change.withdrawsRevision) {
            if (!m_services.withdrawRevision)
                return QStringLiteral("Withdraw this request on this computer.");
            return m_services.withdrawRevision(m_workspace, *m_change.withdrawsRevision, m_change.itemID);
        }
        if (m_change.action == Action::saveRevision)
            return saveRevision();
        if (isSet(m_change.publishesXArticle))
            return refusingErrors([&] {
                publishing::queueXArticlePublication(m_workspace, m_change.itemID, m_change.revision,
                                                     m_change.xArticleAccountKey.value_or(QString()), m_id);
            });
        if (isSet(m_change.requestsWritingHelp))
            return addRevisionRequest();
        if (m_change.contentOperation) {
            if (!m_services.applyContentOperation)
                return QStringLiteral("Unsupported content operation.");
            return m_services.applyContentOperation(m_workspace, m_change, m_id);
        }
        if (isSet(m_change.generatesXDraft))
            return createXDraft();
        if (isSet(m_change.editsNewsletter) || isSet(m_change.editsScript))
            return editLongForm();
        if (isSet(m_change.createsScript))
            return createLongForm();
        if (m_change.action == Action::addIdea)
            return addIdea();
        return itemAction();
    }

private:
    // Runs an operation of the store whose refusals travel to the phone as the change's answer.
    template <typename Body> Refusal refusingErrors(Body&& body)
    {
        // Only Error becomes an answer; another kind of exception passes through.
        try {
            body();
        } catch (const Error& error) {
            return sentenceOf(error);
        }
        return std::nullopt;
    }

    // The phone's choice of writer must be one this computer can write with now.
    Refusal checkSelection()
    {
        if (!m_change.writingSelection)
            return std::nullopt;
        if (!m_services.writingEnvironment)
            return QStringLiteral("Choose a writing provider from this computer’s current list.");
        return refusingErrors(
            [&] { checkCompanionWritingSelection(m_services.writingEnvironment(), *m_change.writingSelection); });
    }

    bool isListedProject(const QString& id) const
    {
        const QList<WorkspaceRecord> projects = m_workspace.projects();
        return std::any_of(projects.cbegin(), projects.cend(), [&](const WorkspaceRecord& p) { return p.id() == id; });
    }

    // Each record a change names is read by its id, out of the trash or in it, as the lists hold it.
    bool existsAnywhere(const QString& id) const { return shownRecordWithID(m_workspace, id).has_value(); }

    // A new item whose id another kind of record already holds here: the store would refuse the
    // save on every pass, so the phone is answered at once.
    static QString takenIDSentence()
    {
        return QStringLiteral("This new item\u2019s ID is already used by another kind of item on this computer.");
    }

    // Hands the snapshot to the database as history of the record. With no snapshot, no such
    // record, or a kind other than draft and long-form, it still answers success, so the change is
    // recorded as applied and not judged again.
    Refusal saveRevision()
    {
        if (!m_change.historySnapshot)
            return std::nullopt;
        const std::optional<WorkspaceRecord> record = shownRecordWithID(m_workspace, m_change.itemID);
        if (record && (record->kind == RecordKind::draft || isLongFormKind(record->kind)))
            m_workspace.requireDatabase().storeRevision(*m_change.historySnapshot, record->id());
        return std::nullopt;
    }

    Refusal addRevisionRequest()
    {
        // A withdrawal may arrive before its request. Answering success files nothing and lets the
        // id be recorded as applied.
        if (withdrawnRevisionIDs(m_workspace.settings(), m_change.itemID).contains(m_id))
            return std::nullopt;
        const std::optional<WorkspaceRecord> record = listedRecordWithID(m_workspace, m_change.itemID);
        if (!record || !acceptsRevisionComments(*record))
            return QStringLiteral("Choose an editable idea or unscheduled draft for this revision request.");
        if (const Refusal refused = checkSelection())
            return refused;
        // The store would throw for a full item on every pass; the phone gets the limit as its answer.
        if (const auto seen = alreadyNotedOrFull(*record))
            return *seen;
        // A failure to file it is no answer to the phone: it rolls the change back for a later pass.
        m_services.addComment(m_workspace, *record, m_change.text, m_id, m_change.writingSelection, true);
        return std::nullopt;
    }

    // Saves a draft that is still to be written: title, brief, format and the pending flag are set
    // here, but no post text. The change id becomes the draft's id, which is how a repeat is
    // recognised.
    Refusal createXDraft()
    {
        // The applied list is trimmed, so an old id can drop out of it. Looking for the record
        // itself, in the trash too, and in the deleted ids keeps a repeat from making the draft
        // twice or bringing back a deleted one.
        const QStringList deleted = storedStrings(m_workspace.settings(), libraryDeletedIDsKey);
        if (existsAnywhere(m_id) || deleted.contains(m_id))
            return std::nullopt;
        // itemID names either an idea or a project. For an idea in project P the project is P; if
        // no idea has the id, it is taken as a project id and must pass isListedProject.
        const std::optional<WorkspaceRecord> idea = listedRecordOf(m_workspace, RecordKind::idea, m_change.itemID);
        const QString project = idea ? idea->projectID() : m_change.itemID;
        const auto style = m_change.xFormat ? fromRaw<XPostStyle>(*m_change.xFormat) : std::nullopt;
        if (!isListedProject(project) || !style)
            return QStringLiteral("Choose an existing project and an X post type.");
        if (idea && (*idea)[RecordField::updatedAt] != m_change.revision)
            return QStringLiteral("This idea changed. Reopen it before generating.");
        if (const Refusal refused = checkSelection())
            return refused;
        WorkspaceRecord draft = WorkspaceRecord::newRecord(RecordKind::draft, project, m_workspace.now());
        draft.setText(RecordField::id, m_id);
        draft.setText(RecordField::title, m_change.title);
        draft.setText(RecordField::brief, m_change.text);
        draft.setText(RecordField::platform, rawValue(SocialPlatform::x));
        draft.setText(RecordField::format, rawValue(*style));
        draft.setText(RecordField::ideaId, idea ? idea->id() : QString());
        draft.fields.insert(RecordField::mobileGenerationPending, true);
        if (const auto& selection = m_change.writingSelection) {
            draft.setText(QStringLiteral("mobileWritingProvider"), selection->provider);
            draft.setText(QStringLiteral("mobileWritingModel"), selection->model.value_or(QString()));
        }
        m_workspace.save(draft);
        return std::nullopt;
    }

    // Edits a newsletter or another long-form piece, combining the phone's text with what this
    // computer holds. A conflict in the body or the title refuses the whole edit; the changes go
    // to a copy, and nothing is saved before the end.
    Refusal editLongForm()
    {
        // editsScript wins if both flags are set, and the kind then comes from the phone, with
        // script as the default. That is why isLongFormKind checks it below.
        const QString kind = isSet(m_change.editsScript) ? m_change.writingKind.value_or(QString(RecordKind::script))
                                                         : QString(RecordKind::newsletter);
        const std::optional<WorkspaceRecord> found = listedRecordOf(m_workspace, kind, m_change.itemID);
        if (!found || !isLongFormKind(kind))
            return QStringLiteral("This newsletter is no longer available.");
        WorkspaceRecord record = *found;
        const auto state = record.longFormState();
        // A state that can't be read differs from both values and is refused as well.
        if (state != LongFormState::draft && state != LongFormState::synced)
            return QStringLiteral("This newsletter’s current publishing status prevents editing.");
        const bool restoring = isSet(m_change.restoresRevision);
        const QString storedTitle = record[RecordField::title];
        if (restoring) {
            // A restore overwrites the title at once, so it demands the exact revision the phone
            // saw.
            if (record[RecordField::updatedAt] != m_change.revision)
                return QStringLiteral("This newsletter changed. Open its latest version before restoring.");
            record.setText(RecordField::title, m_change.title);
            if (m_change.subtitle)
                record.setText(QStringLiteral("subtitle"), *m_change.subtitle);
        }
        const QString macBody = found->body();
        QString body = m_change.text;
        // Given the text the phone started from, a merge joins both edits, and no result means
        // they collide. Without it, the phone's text is accepted only if the record still has the
        // same updatedAt or its body already equals that text.
        if (m_change.baseNewsletterText) {
            const std::optional<QString> merged = NewsletterMerge::merge(*m_change.baseNewsletterText, macBody, m_change.text);
            if (!merged)
                return QStringLiteral("Both devices edited the same part of this newsletter. Your mobile edit is still "
                                      "saved on this device.");
            body = *merged;
        } else if (found->fields.value(RecordField::updatedAt).toString() != m_change.revision && macBody != m_change.text) {
            return QStringLiteral("This newsletter changed on this computer before the edit could sync. Your mobile "
                                  "edit is still saved on this device.");
        }
        // With base title "A" and phone title "B", a stored "C" is refused, while a stored "A"
        // (changed only on the phone) or "B" (changed alike on both) goes on. Without a base title
        // this test is skipped.
        const auto& base = m_change.baseScriptTitle;
        if (base && *base != m_change.title && storedTitle != *base && storedTitle != m_change.title)
            return QStringLiteral("Both devices changed the script title. Your mobile version is still saved on this "
                                  "device.");
        // A phone title equal to its base is not an edit: with "A" for both, a stored "C" stays.
        // An empty title doesn't count as a change either.
        const bool titleChanges = !m_change.title.isEmpty() && (!base || *base != m_change.title);
        // Nothing new to store, as on a repeat, is a success without a save. A restore goes on to
        // save, because its subtitle may differ even when title and body agree.
        if (!restoring && body == macBody && !(titleChanges && m_change.title != storedTitle))
            return std::nullopt;
        if (titleChanges)
            record.setText(RecordField::title, m_change.title);
        record.setText(RecordField::body, body);
        m_workspace.save(record);
        return std::nullopt;
    }

    // itemID is the project here, and the change id becomes the new record's id. A repeat finds
    // that record under the same kind and succeeds; an id held by another kind is refused.
    Refusal createLongForm()
    {
        if (!isListedProject(m_change.itemID))
            return QStringLiteral("This project no longer exists on this computer.");
        // linkedin-article is not used as a record kind: it is stored as an article with LinkedIn
        // as its platform and marked writingOnly. Another writingKind is taken as the kind itself,
        // script when absent.
        const bool linkedIn = m_change.writingKind == QStringLiteral("linkedin-article");
        const QString kind = linkedIn ? QString(RecordKind::article) : m_change.writingKind.value_or(QString(RecordKind::script));
        if (!isLongFormKind(kind))
            return QStringLiteral("Invalid mobile change.");
        if (listedRecordOf(m_workspace, kind, m_id))
            return std::nullopt;
        if (existsAnywhere(m_id))
            return takenIDSentence();
        WorkspaceRecord record = WorkspaceRecord::newRecord(kind, m_change.itemID, m_workspace.now());
        record.setText(RecordField::id, m_id);
        record.setText(RecordField::title, m_change.title);
        record.setText(RecordField::body, m_change.text);
        if (linkedIn) {
            record.setText(RecordField::platform, rawValue(SocialPlatform::linkedin));
            record.fields.insert(QStringLiteral("writingOnly"), true);
        }
        m_workspace.save(record);
        return std::nullopt;
    }

    // Treats repeats and taken ids as createLongForm does. The phone's title is stored as the
    // idea's topic, the field that editIdea writes too.
    Refusal addIdea()
    {
        if (!isListedProject(m_change.itemID))
            return QStringLiteral("This project no longer exists on this computer.");
        if (listedRecordOf(m_workspace, RecordKind::idea, m_id))
            return std::nullopt;
        if (existsAnywhere(m_id))
            return takenIDSentence();
        WorkspaceRecord idea = WorkspaceRecord::newRecord(RecordKind::idea, m_change.itemID, m_workspace.now());
        idea.setText(RecordField::id, m_id);
        idea.setText(RecordField::topic, m_change.title);
        idea.setText(RecordField::text, m_change.text);
        idea.setText(RecordField::origin, QStringLiteral("Mobile"));
        if (m_change.initialPlan)
            idea.setText(RecordField::planMarkdown, *m_change.initialPlan);
        m_workspace.save(idea);
        return std::nullopt;
    }

    // Handles changes to an existing draft or idea. The order matters: repeats that already had
    // their effect succeed first, then the copy to act on is chosen, then its revision is
    // compared, and only then does the action run.
    Refusal itemAction()
    {
        const Action action = m_change.action;
        // The draft or idea the change names, out of the trash or in it.
        std::optional<WorkspaceRecord> shown = shownRecordWithID(m_workspace, m_change.itemID);
        // An id that belongs to another kind is treated as not found.
        if (shown && !isDraftOrIdea(*shown))
            shown.reset();
        const bool inTrash = shown && Workspace::isInTrash(*shown);
        const std::optional<WorkspaceRecord> active = inTrash ? std::nullopt : shown;
        const std::optional<WorkspaceRecord> trashed = inTrash ? shown : std::nullopt;
        // Already in the trash means the wish is fulfilled. This comes before the revision test,
        // which a repeat could otherwise fail.
        if ((action == Action::trashItem || action == Action::skipIdea) && trashed)
            return std::nullopt;
        // Deleting works only from the trash. An active item is refused, and an id among the
        // deleted ones is a repeat and succeeds; an id in neither place falls through to the
        // refusal for a missing target.
        if (action == Action::deleteItem && !trashed) {
            if (active)
                return QStringLiteral("Move this item to Trash again before deleting it.");
            if (storedStrings(m_workspace.settings(), libraryDeletedIDsKey).contains(m_change.itemID))
                return std::nullopt;
        }
        // Restoring and deleting act on the copy in the trash, the other actions on the active
        // one. Restoring an item that is not in the trash is therefore answered as no longer
        // available.
        const bool onTrashCopy =
            action == Action::restoreItem || action == Action::restoreIdea || action == Action::deleteItem;
        const std::optional<WorkspaceRecord>& target = onTrashCopy ? trashed : active;
        if (!target)
            return QStringLiteral("This item is no longer available.");
        WorkspaceRecord record = *target;
        // A note only adds a comment, so it is accepted on a newer version of the item; the other
        // actions could overwrite or move something the phone has not seen.
        if (action != Action::note && record[RecordField::updatedAt] != m_change.revision)
            return QStringLiteral("This item changed since you opened it.");
        const bool isIdea = record.kind == RecordKind::idea;
        switch (action) {
        case Action::note: return note(record);
        case Action::skipIdea:
            if (!isIdea || record.ideaStage() != IdeaStage::draft)
                return QStringLiteral("This idea has already changed status.");
            return refusingErrors([&] { m_workspace.trashLibraryItem(record); });
        case Action::restoreIdea:
            if (!isIdea || record.ideaStage() != IdeaStage::skipped)
                return QStringLiteral("This idea has already changed status.");
            return refusingErrors([&] { m_workspace.restoreLibraryItem(record); });
        case Action::editDraft: return editDraft(record);
        case Action::editIdea:
            if (!isIdea || (record.ideaStage() != IdeaStage::draft && record.ideaStage() != IdeaStage::skipped))
                return QStringLiteral("This idea already has drafts. Edit those posts instead.");
            record.setText(RecordField::topic, m_change.title);
            record.setText(RecordField::text, m_change.text);
            m_workspace.save(record);
            return std::nullopt;
        case Action::trashItem: return refusingErrors([&] { m_workspace.trashLibraryItem(record); });
        case Action::restoreItem: return refusingErrors([&] { m_workspace.restoreLibraryItem(record); });
        case Action::deleteItem: return refusingErrors([&] { m_workspace.deleteLibraryItem(record); });
        case Action::scheduleDraft: return scheduleDraft(record);
        // apply() takes both of these before it gets here.
        case Action::addIdea:
        case Action::saveRevision: break;
        }
        return QStringLiteral("Invalid mobile change.");
    }

    // Nothing to add (an answer of success) when a comment already carries the change id; the
    // limit's refusal when the item holds 100 comments; otherwise none.
    std::optional<Refusal> alreadyNotedOrFull(const WorkspaceRecord& record) const
    {
        // Comments are searched before the limit is tested, so a repeat on an item with 100
        // comments succeeds instead of being refused. The double optional keeps three cases apart:
        // outer empty to go on, inner empty for success, a text for refusal.
        const QList<QJsonObject> comments = record.comments();
        for (const QJsonObject& comment : comments)
            if (comment.value(RecordField::revisionRequestID).toString() == m_id)
                return Refusal();
        if (comments.size() >= 100)
            return Refusal(QStringLiteral("This item has reached its limit of 100 requests."));
        return std::nullopt;
    }

    Refusal note(const WorkspaceRecord& record)
    {
        if (const auto seen = alreadyNotedOrFull(record))
            return *seen;
        const bool draft = record.kind == RecordKind::draft;
        m_services.addComment(m_workspace, record, m_change.text, draft ? std::optional<QString>(m_id) : std::nullopt,
                              std::nullopt, true);
        return std::nullopt;
    }

    // Takes the record by value and changes that copy. A queued or due draft may still be edited;
    // one that is posting, posted or uncertain may not.
    Refusal editDraft(WorkspaceRecord record)
    {
        const auto status = record.scheduleState();
        if (record.kind != RecordKind::draft || status == ScheduleStatus::posting || status == ScheduleStatus::posted
            || status == ScheduleStatus::uncertain)
            return QStringLiteral("This draft can’t be edited while it’s publishing or published.");
        // The format can change only on an X post that isn't a manual quote. Without xFormat this
        // test is skipped, and title and text can be edited on other platforms too.
        if (m_change.xFormat
            && (record.platform() != SocialPlatform::x || record.fields.value(RecordField::manualQuote) == QJsonValue(true)))
            return QStringLiteral("Change this post’s format on this computer.");
        record.setText(RecordField::title, m_change.title);
        record.setText(RecordField::content, m_change.text);
        if (m_change.xFormat)
            record.setText(RecordField::format, *m_change.xFormat);
        m_workspace.save(record);
        return std::nullopt;
    }

    // Checks that the draft can be scheduled from the phone and leaves the scheduling itself to
    // the service. The change must give a posting hour, the platform must be one of the four, and
    // a manual quote is refused.
    Refusal scheduleDraft(const WorkspaceRecord& record)
    {
        const auto hour = m_change.postingHour();
        const auto platform = record.platform();
        const bool schedulable = platform == SocialPlatform::x || platform == SocialPlatform::linkedin
            || platform == SocialPlatform::instagram || platform == SocialPlatform::reddit;
        if (record.kind != RecordKind::draft || !hour || !schedulable
            || record.fields.value(RecordField::manualQuote) == QJsonValue(true))
            return QStringLiteral("Finish scheduling this post on this computer.");
        // A draft with one of these statuses is refused, so a late change can't book a second slot
        // for it. A draft with no status goes on.
        const auto status = record.scheduleState();
        if (status == ScheduleStatus::queued || status == ScheduleStatus::due || status == ScheduleStatus::posting
            || status == ScheduleStatus::posted || status == ScheduleStatus::uncertain)
            return QStringLiteral("Check the post’s current status in Schedule before scheduling it again.");
        if (!m_services.scheduleDraft)
            return QStringLiteral("Finish scheduling this post on this computer.");
        return m_services.scheduleDraft(m_workspace, record, *hour);
    }

    Workspace& m_workspace;
    const Change& m_change;
    const LibraryServices& m_services;
    const QString m_id;
};

// The `updatedAt` answered for a change that edited or created a long-form piece or edited a post.
std::optional<QString> revisionToAnswer(const Workspace& workspace, const Change& change, const QString& id)
{
    // A created record carries the change id; an edited one is named by itemID.
    const bool creates = isSet(change.createsScript);
    if (change.action != Action::editDraft && !creates)
        return std::nullopt;
    const std::optional<WorkspaceRecord> record = listedRecordWithID(workspace, creates ? id : change.itemID);
    if (!record)
        return std::nullopt;
    return (*record)[RecordField::updatedAt];
}

} // namespace

// Lower case, unlike companionIDText. These texts are compared as strings with the applied list,
// record ids and comment request ids, so the same form must be used throughout.
QString changeIDText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toLower(); }

// Changes with one of these four parts are refused by applyCompanionLibraryChange, even when they
// are otherwise valid.
bool isLibraryRequest(const CompanionLibrary::Change& change)
{
    return change.ideaDraftPlatforms || change.mediaDraft || change.quickXAccountKey || change.ideaImagePrompt;
}

bool isWritingChange(const CompanionLibrary::Change& change)
{
    return isSet(change.requestsWritingHelp) || isSet(change.generatesXDraft);
}

CompanionLibrary::Result applyCompanionLibraryChange(Workspace& workspace, const CompanionLibrary::Change& change,
                                                     const LibraryServices& services)
{
    workspace.requireDatabase();
    const QString id = changeIDText(change.id);
    // An exception that leaves this body rolls the change back, so an item isn't saved without its
    // id in the applied list. A refusal returns normally.
    return workspace.withChanges([&]() -> CompanionLibrary::Result {
        CompanionLibrary::Result result;
        result.id = change.id;
        QStringList applied = storedStrings(workspace.settings(), libraryAppliedKey);
        QJsonObject revisions = workspace.settings().value(newsletterRevisionsKey).toObject();
        // Captures revisions by reference: the early call reads the stored answer, the one at the
        // end sees what was inserted in between.
        const auto answered = [&revisions, &id]() -> std::optional<QString> {
            const QJsonValue value = revisions.value(id);
            return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
        };
        // A repeat changes nothing and gets the revision stored for it before, if there is one.
        if (applied.contains(id)) {
            result.newsletterRevision = answered();
            return result;
        }
        if (!change.valid() || isLibraryRequest(change)) {
            result.error = QStringLiteral("Invalid mobile change.");
            return result;
        }
        ChangeApplier applier(workspace, change, services);
        if (const Refusal refusal = applier.apply()) {
            result.error = *refusal;
            return result;
        }
        applied.append(id);
        // Oldest ids go first: with the list at its limit, one new id pushes out the first, and
        // the loop below drops that id's stored revision.
        while (applied.size() > appliedChangeLimit)
            applied.removeFirst();
        bool writeRevisions = change.action == Action::editDraft || isSet(change.createsScript);
        if (writeRevisions) {
            if (const auto revision = revisionToAnswer(workspace, change, id))
                revisions.insert(id, *revision);
            else
                revisions.remove(id);
        }
        // The keys are copied because the loop removes entries from revisions. Dropping those
        // without an applied id keeps the stored revisions from outgrowing the applied list.
        const QStringList keys = revisions.keys();
        for (const QString& key : keys) {
            if (!applied.contains(key)) {
                revisions.remove(key);
                writeRevisions = true;
            }
        }
        if (writeRevisions)
            workspace.set(newsletterRevisionsKey, revisions);
        workspace.set(libraryAppliedKey, QJsonArray::fromStringList(applied));
        result.newsletterRevision = answered();
        return result;
    });
}

} // namespace quillmere::companion
