// The settings, the publishing lanes and the record rows, as the store writes them.
#include "workspace/WorkspaceDatabase.h"

#include "base/Json.h"
#include "workspace/RecordIdentifierKinds.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceSchema.h"

#include <QJsonArray>

#include <sqlite3.h>

namespace quillmere {

using namespace store_schema;

namespace {

const QString unstorableText =
    QStringLiteral("This text contains half of a surrogate pair, which the workspace cannot store.");

// A lone half of a surrogate pair has no UTF-8 form: SQLite and the JSON writer would both store
// "?" in its place, and two ids differing only there would name one row.
bool hasLoneSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

bool hasLoneSurrogate(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return hasLoneSurrogate(QStringView(value.toString()));
    case QJsonValue::Array:
        for (const QJsonValue& item : value.toArray())
            if (hasLoneSurrogate(item))
                return true;
        return false;
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (hasLoneSurrogate(QStringView(it.key())) || hasLoneSurrogate(it.value()))
                return true;
        return false;
    }
    default:
        return false;
    }
}

// The same for an object's compact text, read without parsing it: json::write escapes a lone
// surrogate as \uXXXX and writes every other character above the controls as itself (a pair as
// its UTF-8), and text read as it stood is kept only without such an escape.
bool hasLoneSurrogate(QByteArrayView json)
{
    for (qsizetype at = json.indexOf('\\'); at >= 0 && at + 1 < json.size(); at = json.indexOf('\\', at + 2)) {
        bool hex = false;
        if (json[at + 1] == 'u' && at + 6 <= json.size()
            && QChar::isSurrogate(QByteArrayView(json.data() + at + 2, 4).toUInt(&hex, 16)) && hex)
            return true;
    }
    return false;
}

} // namespace

WorkspaceError WorkspaceDatabase::malformedJson()
{
    return WorkspaceError(QStringLiteral("The workspace contains data that is not valid JSON."));
}

void WorkspaceDatabase::requireStorable(QStringView text)
{
    if (hasLoneSurrogate(text))
        throw WorkspaceError(unstorableText);
}

QJsonObject WorkspaceDatabase::settings()
{
    // Read before the rows: a commit landing in between leaves the version behind the rows, and
    // the next call reads them again.
    const qint32 version = dataVersion();
    if (m_settingsRead && m_settingsVersion == version && !m_settingsWrittenInTransaction)
        return *m_settingsRead;
    Statement statement(*this, "SELECT key, value FROM settings", {});
    QJsonObject result;
    while (statement.step()) {
        const auto value = json::parseValue(statement.bytes(1).toByteArray());
        if (!value)
            throw malformedJson();
        result.insert(statement.text(0), *value);
    }
    if (!m_settingsWrittenInTransaction) {
        m_settingsRead = result;
        m_settingsVersion = version;
    }
    return result;
}

void WorkspaceDatabase::set(const QString& key, const QJsonValue& value)
{
    if (hasLoneSurrogate(value))
        throw WorkspaceError(unstorableText);
    inWriteTransaction([&] {
        run("INSERT INTO settings (key, value) VALUES (?, ?)\n"
            "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
            {key, QString::fromUtf8(json::write(value))});
    });
}

std::optional<qint64> WorkspaceDatabase::laneNotBefore(const QString& lane)
{
    Statement statement(*this, "SELECT not_before FROM publishing_lanes WHERE lane = ?", {lane});
    if (!statement.step())
        return std::nullopt;
    return statement.integer(0);
}

void WorkspaceDatabase::holdLane(const QString& lane, qint64 instant)
{
    inWriteTransaction([&] {
        run("INSERT INTO publishing_lanes (lane, not_before) VALUES (?, ?)\n"
            "ON CONFLICT(lane) DO UPDATE SET not_before = max(not_before, excluded.not_before)",
            {lane, QString::number(instant)});
    });
}

WorkspaceRecord WorkspaceDatabase::put(WorkspaceRecord record)
{
    if (getsIdentifier(record.kind)) {
        inWriteTransaction([&] {
            if (record.kind == RecordKind::project) {
                record.setText(QStringLiteral("projectKey"),
                               projectKey(record.id(), record[RecordField::name],
                                          record[QStringLiteral("projectKey")]));
            } else {
                record.setText(RecordField::referenceId, contentReference(record));
            }
            writeRecord(record);
        });
        return record;
    }
    if (record.kind == RecordKind::idea)
        record = WorkspaceRecord(record.kind, record.fields);
    inWriteTransaction([&] { writeRecord(record); });
    return record;
}

void WorkspaceDatabase::writeRecord(WorkspaceRecord record)
{
    // A copy kept without its long texts whose row is gone (or holds another record now) cannot
    // read them back: written, it would replace them with nothing.
    if (record.fields.missesValues())
        throw WorkspaceError(QStringLiteral("This item changed elsewhere. Reopen the latest version before saving."));
    // The text is built once (its long values may be read back from the file for it), and again
    // only when the revision history is taken out of it.
    QByteArray payload = record.fields.toJson();
    if (hasLoneSurrogate(QStringView(record.kind)) || hasLoneSurrogate(QByteArrayView(payload)))
        throw WorkspaceError(unstorableText);
    // The row the record is stored in, once read: an update keeps it.
    std::optional<qint64> storedRow;
    if (isRevisionKind(record.kind)) {
        const QString historyKey = QStringLiteral("_revisionHistory");
        if (record.fields.contains(historyKey)) {
            const QJsonValue history = record.fields.take(historyKey);
            payload = record.fields.toJson();
            if (!history.isArray())
                throw WorkspaceError(QStringLiteral("This saved revision is invalid."));
            QList<ContentRevision> revisions;
            for (const QJsonValue& item : history.toArray()) {
                const auto revision = ContentRevision::fromJson(item);
                if (!revision)
                    throw WorkspaceError(QStringLiteral("This saved revision is invalid."));
                revisions.append(*revision);
            }
            for (const ContentRevision& revision : revisions)
                storeRevision(revision, record.id());
        }
        // The text it replaces was archived when it was written, unless another program wrote it:
        // then its row's vouching digest is missing or another payload's.
        std::optional<QJsonObject> unvouched;
        {
            Statement stored(*this,
                             "SELECT records.rowid, records.payload, archived_texts.digest FROM records\n"
                             "LEFT JOIN archived_texts ON archived_texts.row = records.rowid\n"
                             "  AND archived_texts.kind = records.kind\n"
                             "WHERE records.id = ? AND records.kind = ?",
                             {record.id(), record.kind});
            if (stored.step()) {
                storedRow = stored.integer(0);
                const std::array<unsigned char, 16> digest = payloadDigest(stored.bytes(1));
                const QByteArray vouched = QByteArray::fromHex(stored.bytes(2).toByteArray());
                if (vouched != QByteArrayView(reinterpret_cast<const char*>(digest.data()), qsizetype(digest.size()))) {
                    const auto parsed = json::parseValue(stored.bytes(1).toByteArray());
                    if (!parsed)
                        throw malformedJson();
                    unvouched = parsed->toObject();
                }
            }
        }
        if (unvouched)
            archiveRevision(WorkspaceRecord(record.kind, *unvouched));
        archiveRevision(record);
    }
    const QString projectID = record.projectID();
    Statement write(*this,
                    "INSERT INTO records (id, kind, project_id, payload) VALUES (?, ?, ?, ?)\n"
                    "ON CONFLICT(id) DO UPDATE SET project_id = excluded.project_id, payload = excluded.payload\n"
                    "WHERE records.kind = excluded.kind",
                    {record.id(), record.kind, projectID.isEmpty() ? std::nullopt : std::optional<QString>(projectID)});
    write.bindUtf8Text(4, payload);
    write.finish();
    if (write.changes() != 1)
        throw WorkspaceError(QStringLiteral("This record ID belongs to another type of workspace item."));
    // Its texts were archived just above: the check at open need not hash them again.
    if (isRevisionKind(record.kind))
        rememberArchived(storedRow ? *storedRow : oneInteger("SELECT rowid FROM records WHERE id = ?", {record.id()}),
                         record.kind, payloadDigest(payload));
}

void WorkspaceDatabase::remove(const QString& id, const QString& kind)
{
    inWriteTransaction([&] {
        if (const std::optional<QString> row = optionalText("SELECT rowid FROM records WHERE id = ? AND kind = ?", {id, kind}))
            run("DELETE FROM archived_texts WHERE row = CAST(? AS INTEGER)", {row});
        run("DELETE FROM records WHERE id = ? AND kind = ?", {id, kind});
        run("DELETE FROM content_revisions WHERE record_id = ?", {id});
    });
}

} // namespace quillmere
