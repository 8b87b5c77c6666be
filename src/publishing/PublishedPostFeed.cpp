/*
 * Turns workspace records into a list of published posts and a list of publication attempts.
 * entries goes over the records three times: to index project titles and drafts, to take
 * publication receipts, and to take newsletters, drafts and articles marked as published. The last
 * two passes share one table keyed by draft or record id, so a post known from both appears once;
 * receipts must go first, because the last pass decides by what they left there. receipts works
 * apart from this, keeping the given order and taking attempts of whatever status up to a limit.
 */
#include "publishing/PublishedPostFeed.h"

#include "model/ScheduleDate.h"
#include "publishing/WorkspacePublications.h"
#include "workspace/RecordKinds.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace quillmere::publishing::PublishedPostFeed {

namespace {

constexpr QLatin1StringView kDefaultProject("Quillmere");
constexpr QLatin1StringView kSubstack("substack");
constexpr QLatin1StringView kPostUrl("postUrl");
constexpr QLatin1StringView kArticlePublishedAt("articlePublishedAt");

// A missing or non-string value reads as empty, which timeOf in turn reads as no date.
QString text(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

std::optional<QDateTime> timeOf(const QString& text)
{
    return text.isEmpty() ? std::nullopt : scheduleDate(text);
}

// A receipt's steps; none unless "steps" is a list of objects.
QList<QJsonObject> stepsOf(const WorkspaceRecord& receipt)
{
    QList<QJsonObject> steps;
    const QJsonValue stepsValue = receipt.fields.value(RecordField::steps);
    if (!stepsValue.isArray())
        return steps;
    const QJsonArray array = stepsValue.toArray();
    // One entry that is not an object discards the whole list, so an unfinished receipt holding
    // such a list counts as having no steps and gets no entry.
    for (const QJsonValue& step : array)
        if (!step.isObject())
            return {};
    for (const QJsonValue& step : array)
        steps.append(step.toObject());
    return steps;
}

QString channelOf(const WorkspaceRecord& record)
{
    return record.kind == RecordKind::newsletter ? QString(kSubstack) : record[RecordField::platform];
}

} // namespace

QList<CompanionPublication> entries(const QList<WorkspaceRecord>& records, const std::optional<QString>& projectID,
                                    const std::optional<QString>& channel)
{
    QHash<QString, QString> projectTitles;
    // The pointers lead into the caller's list, which stays unchanged during the call; they must
    // not be kept beyond it. When ids repeat, the first record wins, for projects and drafts
    // alike.
    QHash<QString, const WorkspaceRecord*> drafts;
    for (const WorkspaceRecord& record : records) {
        if (record.kind == RecordKind::project) {
            const QString id = record.id();
            if (!projectTitles.contains(id))
                projectTitles.insert(id, record.title());
        } else if (record.kind == RecordKind::draft) {
            const QString id = record.id();
            if (!drafts.contains(id))
                drafts.insert(id, &record);
        }
    }
    // A record whose project is not in the list, or that names none, falls back to the default
    // title.
    const auto projectTitle = [&](const WorkspaceRecord& record) {
        return projectTitles.value(record[RecordField::projectId], QString(kDefaultProject));
    };
    const auto passes = [&](const WorkspaceRecord& record) {
        if (projectID && record[RecordField::projectId] != *projectID)
            return false;
        return !channel || channelOf(record) == *channel;
    };

    QHash<QString, CompanionPublication> byKey;
    // Publication receipts first: they carry the links of every step and whether the run finished.
    for (const WorkspaceRecord& receipt : records) {
        if (receipt.kind != RecordKind::publication)
            continue;
        const QString platform = receipt[RecordField::platform];
        if (platform.isEmpty() || !passes(receipt))
            continue;
        const QList<QJsonObject> steps = stepsOf(receipt);
        const std::optional<PublicationStatus> status = receipt.publicationStatus();
        const bool complete = status == PublicationStatus::published;
        // An unfinished run counts once at least one step is confirmed, since something is already
        // out by then. A receipt still publishing with no steps is left out, and so is one with a
        // status not named here, whatever its steps.
        const bool incomplete = !complete && !steps.isEmpty()
                                && (status == PublicationStatus::partial || status == PublicationStatus::publishing
                                    || status == PublicationStatus::uncertain);
        if (!complete && !incomplete)
            continue;
        // The date falls back from the receipt's own time to its first confirmed step and then to
        // its last update. Without any of them there is nothing to sort by, so no entry is made.
        std::optional<QDateTime> date = timeOf(receipt[RecordField::publishedAt]);
        if (!date && !steps.isEmpty())
            date = timeOf(text(steps.first(), RecordField::at));
        if (!date)
            date = timeOf(receipt[RecordField::updatedAt]);
        if (!date)
            continue;
        const QString draftID = receipt[RecordField::draftId];
        // Attempts at the same draft compete for one entry, while a receipt without a draft stands
        // under its own id.
        const QString key = draftID.isEmpty() ? receipt.id() : draftID;
        // A complete receipt beats an incomplete one whatever their dates; between equals the
        // later date wins, and a tie keeps the one met first. A complete run from Monday thus
        // survives a partial one from Tuesday, but of two partial runs Tuesday's stays.
        if (const auto existing = byKey.constFind(key); existing != byKey.constEnd()) {
            const bool existingComplete = !existing->incomplete;
            if (existingComplete && !complete)
                continue;
            if (existingComplete == complete && !(*date > existing->publishedAt))
                continue;
        }
        CompanionPublication entry;
        entry.id = key;
        entry.title = receipt.title();
        entry.project = projectTitle(receipt);
        entry.channel = platform;
        entry.publishedAt = *date;
        // For a key that is the receipt's own id no draft is normally found, and the receipt's
        // update time is used.
        const WorkspaceRecord* draft = drafts.value(key);
        std::optional<QDateTime> updated = draft ? timeOf((*draft)[RecordField::updatedAt]) : std::nullopt;
        entry.lastUpdatedAt = updated ? updated : timeOf(receipt[RecordField::updatedAt]);
        for (const QJsonObject& step : steps)
            if (const std::optional<QUrl> url = CompanionPublication::postURL(text(step, RecordField::url)))
                entry.links.append(*url);
        entry.incomplete = !complete;
        byKey.insert(key, entry);
    }

    // Then the records that say they are published.
    for (const WorkspaceRecord& record : records) {
        if (record.kind != RecordKind::newsletter && record.kind != RecordKind::draft && record.kind != RecordKind::article)
            continue;
        if (!passes(record))
            continue;
        std::optional<QDateTime> date;
        QString link;
        // Each kind has its own test for being published and its own fields for time and link; a
        // record that fails its test, such as a draft still waiting to be posted, is skipped.
        if (record.kind == RecordKind::newsletter && record.longFormState() == LongFormState::published) {
            date = timeOf(record[RecordField::publishedAt]);
            link = record[kPostUrl];
        } else if (record.kind == RecordKind::draft && record.scheduleState() == ScheduleStatus::posted) {
            const QJsonObject schedule = record.schedule();
            date = timeOf(text(schedule, RecordField::postedAt));
            link = text(schedule, RecordField::url);
        } else if (record.kind == RecordKind::article && record.isPublishedContent()) {
            date = timeOf(record[kArticlePublishedAt]);
            link = record[RecordField::articleURL];
        } else {
            continue;
        }
        if (!date)
            date = timeOf(record[RecordField::updatedAt]);
        if (!date)
            continue;
        const std::optional<QUrl> url = CompanionPublication::postURL(link);
        const QString id = record.id();
        // An entry already in the table gives way only when it has no links and this record brings
        // one. It is then replaced whole, title, date and channel included, not merely given the
        // link.
        if (const auto existing = byKey.constFind(id); existing != byKey.constEnd())
            if (!existing->links.isEmpty() || !url)
                continue;
        CompanionPublication entry;
        entry.id = id;
        entry.title = record.title();
        entry.project = projectTitle(record);
        entry.channel = channelOf(record);
        entry.publishedAt = *date;
        entry.lastUpdatedAt = timeOf(record[RecordField::updatedAt]);
        if (url)
            entry.links.append(*url);
        byKey.insert(id, entry);
    }

    QList<CompanionPublication> result = byKey.values();
    // The hash table yields its values in no fixed order, so equal times are settled by id to keep
    // the result the same from call to call.
    std::sort(result.begin(), result.end(), [](const CompanionPublication& a, const CompanionPublication& b) {
        if (a.publishedAt == b.publishedAt)
            return a.id < b.id;
        return a.publishedAt > b.publishedAt;
    });
    return result;
}

QList<Receipt> receipts(const QList<WorkspaceRecord>& records, qsizetype limit)
{
    QList<Receipt> result;
    for (const WorkspaceRecord& record : records) {
        // The limit counts receipts taken, not records walked, and is tested before each record,
        // so zero or less gives an empty list.
        if (result.size() >= limit)
            break;
        if (record.kind != RecordKind::publication)
            continue;
        Receipt receipt;
        receipt.id = record.id();
        receipt.title = record.title();
        receipt.platform = record[RecordField::platform];
        receipt.article = record[QStringLiteral("contentKind")] == RecordKind::article;
        receipt.status = record.publicationStatus();
        receipt.statusWord = record[RecordField::status];
        receipt.error = record[RecordField::error];
        // Retrying is recognised by the exact text of the stored error, so if that sentence
        // changed, records stored with the old one would no longer match.
        receipt.retryAllowed = receipt.error == retryAllowedError();
        // A step without a usable address still adds its element, so links line up with steps by
        // position: three steps give three elements. entries leaves such steps out instead.
        for (const QJsonObject& step : stepsOf(record))
            receipt.links.append(CompanionPublication::postURL(text(step, RecordField::url)));
        result.append(receipt);
    }
    return result;
}

} // namespace quillmere::publishing::PublishedPostFeed
