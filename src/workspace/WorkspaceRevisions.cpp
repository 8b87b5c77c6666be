// The revision store: every saved state of a draft, newsletter, script or article, written once.

#include "workspace/WorkspaceDatabase.h"

#include "base/Json.h"
#include "workspace/RecordKinds.h"

#include <QCryptographicHash>

#include <algorithm>

#include <openssl/evp.h>

namespace quillmere {

namespace {

// Compact JSON array of texts as the platform encoder writes it ("/" as "\/", non-ASCII as
// UTF-8): revision ids hash these exact bytes, so equal states must give equal ids.
QByteArray encodedTextArray(const QStringList& texts)
{
    QByteArray out;
    out.reserve(16 + texts.size() * 3 + [&] {
        qsizetype units = 0;
        for (const QString& text : texts)
            units += text.size() * 3;
        return units;
    }());
    out.append('[');
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0)
            out.append(',');
        out.append('"');
        const QByteArray utf8 = texts[i].toUtf8();
        const char* data = utf8.constData();
        qsizetype plain = 0; // start of the run of bytes copied unchanged
        for (qsizetype at = 0; at < utf8.size(); ++at) {
            const auto byte = static_cast<unsigned char>(data[at]);
            if (byte >= 0x20 && byte != '"' && byte != '\\' && byte != '/')
                continue;
            out.append(data + plain, at - plain);
            plain = at + 1;
            switch (byte) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '/': out.append("\\/"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default: {
                static const char hex[] = "0123456789abcdef";
                const char escaped[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
                out.append(escaped, sizeof escaped);
            }
            }
        }
        out.append(data + plain, utf8.size() - plain);
        out.append('"');
    }
    out.append(']');
    return out;
}

QString revisionID(const QStringList& texts)
{
    // OpenSSL's SHA-256 is several times faster than Qt's on this path, which runs for every
    // draft, newsletter, script and article at each open.
    const QByteArray encoded = encodedTextArray(texts);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(encoded.constData(), size_t(encoded.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        return QString::fromLatin1(QCryptographicHash::hash(encoded, QCryptographicHash::Sha256).toHex());
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

QString field(const WorkspaceRecord& record, const char* key) { return record[QString::fromLatin1(key)]; }

} // namespace

QList<ContentRevision> WorkspaceDatabase::archivedRevisions(const WorkspaceRecord& record)
{
    QList<ContentRevision> revisions;
    const QString id = record.id();
    const QString title = record.title();
    const QString body = record.body();
    const bool draft = record.kind == RecordKind::draft;
    if (draft) {
        const QString previous = field(record, "previousContent");
        if (!previous.isEmpty() && previous != field(record, "content"))
            revisions.append(ContentRevision{revisionID({id, previous}), std::nullopt, title, previous,
                                             field(record, "format"), std::nullopt,
                                             QStringLiteral("Recovered earlier agent revision")});
    }
    const QString updatedAt = field(record, "updatedAt");
    const QString format = field(record, "format");
    const QString subtitle = field(record, "subtitle");
    revisions.append(ContentRevision{revisionID({id, updatedAt, title, body, format, subtitle}), updatedAt, title,
                                     body, draft ? std::optional<QString>(format) : std::nullopt,
                                     draft ? std::nullopt : std::optional<QString>(subtitle),
                                     QStringLiteral("Mac")});
    return revisions;
}

void WorkspaceDatabase::storeRevision(const ContentRevision& revision, const QString& recordID)
{
    if (!revision.valid())
        throw WorkspaceError(QStringLiteral("This saved revision is invalid."));
    run("INSERT OR IGNORE INTO content_revisions (id, record_id, payload) VALUES (?, ?, ?)",
        {revision.id, recordID, QString::fromUtf8(json::write(revision.toJson()))});
}

void WorkspaceDatabase::archiveRevision(const WorkspaceRecord& record)
{
    for (const ContentRevision& revision : archivedRevisions(record))
        storeRevision(revision, record.id());
}

void WorkspaceDatabase::archiveCurrentTexts(const QList<WorkspaceRecord>& records)
{
    // Only states not stored yet need a write, so an unchanged workspace opens without taking
    // the write lock.
    QList<std::pair<ContentRevision, QString>> missing;
    // The checks share one read transaction rather than taking the read lock once per row.
    const bool reading = !inTransaction();
    if (reading)
        execute("BEGIN");
    try {
        for (const WorkspaceRecord& record : records) {
            if (record.kind != RecordKind::draft && record.kind != RecordKind::newsletter
                && record.kind != RecordKind::script && record.kind != RecordKind::article)
                continue;
            for (const ContentRevision& revision : archivedRevisions(record)) {
                if (!revision.valid())
                    throw WorkspaceError(QStringLiteral("This saved revision is invalid."));
                if (!anyRow("SELECT 1 FROM content_revisions WHERE record_id = ? AND id = ?",
                            {record.id(), revision.id}))
                    missing.append({revision, record.id()});
            }
        }
        if (reading)
            execute("COMMIT");
    } catch (...) {
        if (reading)
            try {
                execute("ROLLBACK");
            } catch (...) {
            }
        throw;
    }
    if (missing.isEmpty())
        return;
    inWriteTransaction([&] {
        for (const auto& [revision, recordID] : missing)
            storeRevision(revision, recordID);
    });
}

QList<ContentRevision> WorkspaceDatabase::revisionHistory(const QString& recordID)
{
    QList<ContentRevision> history;
    {
        Statement statement(*this, "SELECT payload FROM content_revisions WHERE record_id = ? ORDER BY rowid DESC",
                            {recordID});
        while (statement.step()) {
            const auto value = json::parseValue(statement.bytes(0).toByteArray());
            const auto revision = value ? ContentRevision::fromJson(*value) : std::nullopt;
            if (!revision)
                throw WorkspaceError(QStringLiteral("A saved revision of this item could not be read."));
            history.append(*revision);
        }
    }
    std::stable_sort(history.begin(), history.end(), [](const ContentRevision& a, const ContentRevision& b) {
        return a.savedAt.value_or(QString()) > b.savedAt.value_or(QString());
    });
    return history;
}

} // namespace quillmere
