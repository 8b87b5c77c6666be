/*
 * Turns workspace records into the upcoming posts the phone shows, and reads the sync settings
 * around them. companionPosts passes each record to companionPost, which picks draftEntry or
 * newsletterEntry by kind; these two decide whether the record counts as upcoming and fill in its
 * time, state, revision and channel. companionPost then adds what both kinds share: id, title,
 * project and last update. A record without a readable time gives no entry and drops out of the
 * list without an error.
 */
#include "companion/CompanionMirror.h"

#include "base/UnicodeText.h"
#include "model/LongFormState.h"
#include "model/PlatformName.h"
#include "model/ScheduleDate.h"
#include "model/ScheduleStatus.h"
#include "model/SocialPlatform.h"
#include "publishing/FeedRecords.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <algorithm>

namespace quillmere::companion {

namespace {

constexpr QLatin1StringView companionRevision{"companionRevision"};
constexpr QLatin1StringView scheduledAtField{"scheduledAt"};
constexpr QLatin1StringView requestedAtField{"requestedAt"};
const QString substackChannel = QStringLiteral("Substack");

QString projectName(const Workspace& workspace, const WorkspaceRecord& record)
{
    const QString projectID = record[RecordField::projectId];
    for (const WorkspaceRecord& project : workspace.projects()) {
        if (project[RecordField::id] == projectID)
            return project[RecordField::name];
    }
    return QString(noProjectName);
}

// Three things must hold or there is no entry: a status that holdsASlot accepts, a text in slotAt,
// and a date that parses from it. Only `due` maps to review; every other accepted status shows as
// queued.
std::optional<CompanionPost> draftEntry(const WorkspaceRecord& record)
{
    const std::optional<ScheduleStatus> status = record.scheduleState();
    if (!holdsASlot(status))
        return std::nullopt;
    const QJsonObject schedule = record.schedule();
    const QJsonValue slot = schedule.value(RecordField::slotAt);
    if (!slot.isString())
        return std::nullopt;
    const std::optional<QDateTime> at = scheduleDate(slot.toString());
    if (!at)
        return std::nullopt;
    CompanionPost post;
    post.scheduledAt = *at;
    post.state = status == ScheduleStatus::due ? CompanionPost::State::review : CompanionPost::State::queued;
    // Without a text in companionRevision the slot's own text serves as the revision: a draft with
    // only slotAt "2030-05-01T09:00:00Z" gets exactly that string, and moving the slot gives a new
    // one.
    const QJsonValue revision = schedule.value(companionRevision);
    post.revision = revision.isString() ? revision.toString() : slot.toString();
    const std::optional<SocialPlatform> platform = record.platform();
    // A platform the enum doesn't know keeps its stored text as the channel.
    post.channel = platform ? platformName(rawValue(*platform)) : record[RecordField::platform];
    post.canCancel = true;
    return post;
}

std::optional<CompanionPost> newsletterEntry(const WorkspaceRecord& record)
{
    const std::optional<LongFormState> state = record.longFormState();
    // A record with no readable state differs from all three values, so it is left out too.
    if (state != LongFormState::scheduled && state != LongFormState::releasing && state != LongFormState::uncertain)
        return std::nullopt;
    const QString scheduledAt = record[scheduledAtField];
    const QString requestedAt = record[requestedAtField];
    // requestedAt steps in when scheduledAt is empty or doesn't parse.
    std::optional<QDateTime> at = scheduleDate(scheduledAt);
    if (!at)
        at = scheduleDate(requestedAt);
    if (!at)
        return std::nullopt;
    CompanionPost post;
    post.scheduledAt = *at;
    post.state = state == LongFormState::scheduled ? CompanionPost::State::queued : CompanionPost::State::review;
    post.revision = scheduledAt.isEmpty() ? requestedAt : scheduledAt;
    post.channel = substackChannel;
    post.canCancel = false;
    return post;
}

bool readsTrue(const QJsonObject& settings, QLatin1StringView key)
{
    // Strict on type: a stored 1 or "true" reads as false, so a value of the wrong type can't
    // switch sync on.
    const QJsonValue value = settings.value(key);
    return value.isBool() && value.toBool();
}

} // namespace

bool companionSharing(const QJsonObject& settings) { return readsTrue(settings, CompanionSetting::sharing); }

bool companionLibrarySharing(const QJsonObject& settings)
{
    return readsTrue(settings, CompanionSetting::librarySharing);
}

bool companionSetupPending(const QJsonObject& settings) { return readsTrue(settings, CompanionSetting::setupPending); }

QString companionAccountKey(const QJsonObject& settings)
{
    const QJsonValue value = settings.value(CompanionSetting::accountKey);
    if (!value.isString())
        throw CompanionScheduleError(CompanionScheduleError::Code::missing);
    return value.toString();
}

QString companionIDText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

QUuid companionWorkspaceID(Workspace& workspace, bool create)
{
    // Text that isn't a UUID parses to a null id and is handled like a missing one: replaced with
    // `create`, refused without.
    const QJsonValue stored = workspace.settings().value(CompanionSetting::workspaceID);
    if (stored.isString()) {
        const QUuid id = QUuid::fromString(stored.toString());
        if (!id.isNull())
            return id;
    }
    if (!create)
        throw CompanionScheduleError(CompanionScheduleError::Code::missing);
    const QUuid made = QUuid::createUuid();
    // Stored before it is returned, so a throw here leaves the caller without an id that was never
    // saved.
    workspace.set(QString(CompanionSetting::workspaceID), companionIDText(made));
    return made;
}

std::optional<CompanionPost> companionPost(const Workspace& workspace, const WorkspaceRecord& record)
{
    std::optional<CompanionPost> post;
    if (record.kind == RecordKind::draft)
        post = draftEntry(record);
    else if (record.kind == RecordKind::newsletter)
        post = newsletterEntry(record);
    if (!post)
        return std::nullopt;
    post->id = record[RecordField::id];
    post->title = unicodeText::leadingCharacters(record.title(), companionTextLimit);
    post->project = unicodeText::leadingCharacters(projectName(workspace, record), companionTextLimit);
    post->lastUpdatedAt = scheduleDate(record[RecordField::updatedAt]);
    return post;
}

QList<CompanionPost> companionPosts(const Workspace& workspace, const QList<WorkspaceRecord>& records)
{
    QList<CompanionPost> posts;
    for (const WorkspaceRecord& record : records) {
        if (std::optional<CompanionPost> post = companionPost(workspace, record))
            posts.append(std::move(*post));
    }
    // Times compare as instants, so 09:00+02:00 comes before 08:00Z. The id breaks ties, which
    // keeps the order steady between passes.
    std::stable_sort(posts.begin(), posts.end(), [](const CompanionPost& a, const CompanionPost& b) {
        if (a.scheduledAt != b.scheduledAt)
            return a.scheduledAt < b.scheduledAt;
        return a.id < b.id;
    });
    return posts;
}

QList<WorkspaceRecord> mirroredRecords(const Workspace& workspace)
{
    return workspace.recordsRead() ? workspace.records() : publishing::feedRecords(workspace);
}

} // namespace quillmere::companion
