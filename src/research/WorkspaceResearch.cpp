/*
 * Turns research items into stored records: one function keeps an item as a source record of a
 * project, the other takes an item out of its discovery and remembers its id in a feedback record.
 * Both require the database first, then compare and save inside a single withChanges call. Saving
 * hands back the existing record when the project already has the URL, and dismissing throws
 * before its first save when the item cannot be found.
 */
#include "research/WorkspaceResearch.h"

#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include "model/PlatformName.h"
#include "research/ResearchRecords.h"
#include "workspace/RecordLookup.h"

#include <QJsonArray>

namespace quillmere::research {

namespace {

// A reference needs a title to be saved; an untitled item is named by its first line or its source.
QString fallbackTitle(const QJsonObject& item)
{
    // The order of the keys is the order of preference. A missing or non-text value reads as an
    // empty string and is passed over; a text of "\n  Hello \nWorld" gives "Hello".
    for (const char* key : {"text", "url", "author", "origin"}) {
        for (const QString& line : item.value(QLatin1String(key)).toString().split(QLatin1Char('\n'))) {
            if (!line.trimmed().isEmpty())
                return line.trimmed();
        }
    }
    return QStringLiteral("Research note");
}

} // namespace

WorkspaceRecord saveResearchReference(Workspace& workspace, const QJsonObject& item, const QString& projectID)
{
    workspace.requireDatabase();
    const QJsonValue urlValue = item.value(RecordField::url);
    // A URL that is missing or not text becomes empty, which turns off the duplicate check: such
    // an item gets a new record on every save.
    const QString url = urlValue.isString() ? urlValue.toString() : QString();
    // The project's references as the store finds them now, for the look inside.
    const ReadBeforeChanges references(workspace, [&]() -> std::optional<QList<WorkspaceRecord>> {
        if (url.isEmpty())
            return QList<WorkspaceRecord>();
        return storeProjectRecords(workspace, {RecordKind::source}, projectID);
    });
    return workspace.withChanges([&] {
        if (!url.isEmpty()) {
            for (const WorkspaceRecord& record : references.currentOrListed()) {
                // The URL must match exactly and within the same project. The record found is
                // returned as it stands, without taking over values from the new item.
                if (record.kind == RecordKind::source && record.projectID() == projectID
                    && record[RecordField::url] == url)
                    return record;
            }
        }
        WorkspaceRecord source = WorkspaceRecord::newRecord(RecordKind::source, projectID, workspace.now());
        for (const char* key : {"title", "text", "url", "author", "origin", "likes", "reposts", "replies", "views",
                                "followers", "postedAt", "sourceType"}) {
            // Testing for the key rather than its value copies a null too, while an absent key
            // stays absent in the record.
            if (item.contains(QLatin1String(key)))
                source.fields.insert(QLatin1String(key), item.value(QLatin1String(key)));
        }
        const QJsonValue title = item.value(RecordField::title);
        QString stored = title.isString() ? lookup::firstCharacters(title.toString(), 150) : QString();
        // Catches a title that is missing, blank or not text. The result replaces the raw title
        // copied by the loop above, so a title of 42 stored as a number gives way to the fallback.
        if (stored.trimmed().isEmpty())
            stored = lookup::firstCharacters(fallbackTitle(item), 150);
        source.setText(RecordField::title, stored);
        return workspace.save(source);
    });
}

void dismissResearch(Workspace& workspace, const QString& itemID, const QString& discoveryID)
{
    workspace.requireDatabase();
    workspace.withChanges([&] {
        const std::optional<WorkspaceRecord> found = listedRecordOf(workspace, RecordKind::discovery, discoveryID);
        const QJsonValue items = found ? found->fields.value(RecordField::items) : QJsonValue();
        bool listed = false;
        // The id is compared as JSON text, so an entry whose id is the number 7 does not match
        // "7".
        for (const QJsonValue& entry : items.toArray())
            listed = listed || (entry.isObject() && entry.toObject().value(RecordField::id) == QJsonValue(itemID));
        if (!found || !items.isArray() || !listed)
            throw WorkspaceError(QStringLiteral("This research item is no longer available."));
        WorkspaceRecord discovery = *found;

        WorkspaceRecord feedback =
            storedOrNew(workspace, RecordKind::researchFeedback, feedbackID(discoveryID), discovery.projectID());
        feedback.setText(RecordField::title, QStringLiteral("Dismissed research"));
        const QJsonArray previous = feedback.fields.value(QStringLiteral("dismissed")).toArray();
        // A single entry that is not text discards the whole earlier list, and the list then
        // starts again with this item alone.
        const bool texts = std::all_of(previous.begin(), previous.end(), [](const QJsonValue& id) { return id.isString(); });
        QJsonArray dismissed;
        for (const QJsonValue& id : texts ? previous : QJsonArray()) {
            // Dropping an earlier mention before appending keeps each dismissed id from repeating
            // and puts the latest last. The trim below therefore removes the oldest: 300 other ids
            // plus this one make 301, and the first goes.
            if (id.toString() != itemID)
                dismissed.append(id);
        }
        dismissed.append(itemID);
        while (dismissed.size() > 300)
            dismissed.removeFirst();
        feedback.fields.insert(QStringLiteral("dismissed"), dismissed);
        workspace.save(feedback);

        if (discovery[RecordField::title].isEmpty())
            discovery.setText(RecordField::title, platformName(discovery[RecordField::platform]));
        QJsonArray kept;
        for (const QJsonValue& entry : items.toArray()) {
            // Removes every entry with this id, duplicates included; entries that are not objects
            // stay.
            if (!(entry.isObject() && entry.toObject().value(RecordField::id) == QJsonValue(itemID)))
                kept.append(entry);
        }
        discovery.fields.insert(RecordField::items, kept);
        workspace.save(discovery);
    });
}

} // namespace quillmere::research
