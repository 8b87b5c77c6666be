// The records as the database keeps them in memory: rows decoded once and kept by a stamp and a
// 128-bit digest of their payload, the log of rows written since a stamp, and reading only the
// rows that changed when another connection or this one wrote.
#include "workspace/WorkspaceDatabase.h"

#include "base/Json.h"
#include "workspace/RecordBodies.h"
#include "workspace/RecordKinds.h"
#include "workspace/StoredRowReads.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include <sqlite3.h>

namespace quillmere {

namespace {

quint64 rotateLeft(quint64 value, int bits) { return (value << bits) | (value >> (64 - bits)); }

quint64 finalMix(quint64 value)
{
    value ^= value >> 33;
    value *= 0xFF51AFD7ED558CCDULL;
    value ^= value >> 33;
    value *= 0xC4CEB9FE1A85EC53ULL;
    return value ^ (value >> 33);
}

// The few kinds a workspace holds, each kept once in both forms, so that rows of one kind share
// them rather than each row allocating its own.
class KindNames {
public:
    const std::pair<QByteArray, QString>& of(QByteArrayView kind)
    {
        for (const auto& known : m_known)
            if (known.first == kind)
                return known;
        m_known.emplace_back(kind.toByteArray(), QString::fromUtf8(kind));
        return m_known.back();
    }

private:
    std::deque<std::pair<QByteArray, QString>> m_known;
};

// A 128-bit digest of the payload, to notice a changed row without keeping a copy of it: two
// 64-bit lanes of multiply-rotate rounds over 8-byte words (xxHash64's round, each lane with its
// own primes) joined by MurmurHash3's finaliser. It only has to tell an edited row from the one
// before, never to resist someone crafting collisions (whoever can write the file can write any
// row). OpenSSL's SHA-256 was measured first: its per-call setup made a full reload of 10,000
// rows twice as slow as comparing copies.
std::array<unsigned char, 16> digestOf(QByteArrayView bytes)
{
    constexpr quint64 p1 = 0x9E3779B185EBCA87ULL;
    constexpr quint64 p2 = 0xC2B2AE3D27D4EB4FULL;
    constexpr quint64 p3 = 0x165667B19E3779F9ULL;
    constexpr quint64 p4 = 0x85EBCA77C2B2AE63ULL;
    const auto size = quint64(bytes.size());
    quint64 a = 0x243F6A8885A308D3ULL ^ size;
    quint64 b = 0x13198A2E03707344ULL + size * p3;
    const char* data = bytes.data();
    qsizetype at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        quint64 word;
        std::memcpy(&word, data + at, 8);
        a = rotateLeft(a + word * p2, 31) * p1;
        b = rotateLeft(b ^ (word * p4), 29) * p3;
    }
    quint64 tail = quint64(bytes.size() - at) << 56;
    for (qsizetype i = at; i < bytes.size(); ++i)
        tail ^= quint64(static_cast<unsigned char>(data[i])) << (8 * (i - at));
    a = rotateLeft(a + tail * p2, 31) * p1;
    b = rotateLeft(b ^ (tail * p4), 29) * p3;
    const quint64 high = finalMix(a ^ rotateLeft(b, 17));
    const quint64 low = finalMix(b + high);
    std::array<unsigned char, 16> digest;
    std::memcpy(digest.data(), &high, 8);
    std::memcpy(digest.data() + 8, &low, 8);
    return digest;
}

} // namespace

std::array<unsigned char, 16> WorkspaceDatabase::payloadDigest(QByteArrayView payload)
{
    return digestOf(payload);
}

quint64 WorkspaceDatabase::referenceDigest(QByteArrayView reference)
{
    const std::array<unsigned char, 16> digest = digestOf(reference);
    quint64 half;
    std::memcpy(&half, digest.data(), sizeof half);
    return half;
}

void WorkspaceDatabase::loadArchivedTexts()
{
    m_archivedTexts.clear();
    Statement statement(*this, "SELECT row, kind, digest FROM archived_texts", {});
    KindNames kinds;
    while (statement.step()) {
        const QByteArray bytes = QByteArray::fromHex(statement.bytes(2).toByteArray());
        if (bytes.size() != 16)
            continue;
        std::array<unsigned char, 16> digest;
        std::memcpy(digest.data(), bytes.constData(), digest.size());
        m_archivedTexts.insert_or_assign(statement.integer(0), ArchivedText{kinds.of(statement.bytes(1)).first, digest});
    }
}

bool WorkspaceDatabase::isArchived(qint64 rowid, QStringView kind, const std::array<unsigned char, 16>& digest) const
{
    const auto found = m_archivedTexts.find(rowid);
    return found != m_archivedTexts.end() && QAnyStringView::equal(QUtf8StringView(found->second.kind), kind)
        && found->second.digest == digest;
}

void WorkspaceDatabase::rememberArchived(qint64 rowid, QStringView kind, const std::array<unsigned char, 16>& digest)
{
    run("INSERT INTO archived_texts (row, kind, digest) VALUES (CAST(? AS INTEGER), ?, ?)\n"
        "ON CONFLICT(row) DO UPDATE SET kind = excluded.kind, digest = excluded.digest",
        {QString::number(rowid), kind.toString(),
         QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest.data()), qsizetype(digest.size())).toHex())});
}

void WorkspaceDatabase::logChange(quint64 stamp, qint64 rowid)
{
    if (m_changeLog.size() >= 4096) {
        m_logFloor = m_changeLog.back().first;
        m_changeLog.clear();
    }
    m_changeLog.emplace_back(stamp, rowid);
}

void WorkspaceDatabase::dropCache()
{
    m_recordCache = {};
    m_readAllRows = true;
    m_changeLog.clear();
    m_logFloor = ++m_nextStamp;
}

namespace {

template <typename Rows>
auto rowAtOrAfter(Rows& rows, qint64 rowid)
{
    return std::lower_bound(rows.begin(), rows.end(), rowid,
                            [](const auto& row, qint64 wanted) { return row.rowid < wanted; });
}

} // namespace

const WorkspaceDatabase::CachedRecord* WorkspaceDatabase::cachedRow(qint64 rowid) const
{
    const auto found = rowAtOrAfter(m_recordCache, rowid);
    return found != m_recordCache.end() && found->rowid == rowid ? &found->cached : nullptr;
}

WorkspaceDatabase::CachedRecord& WorkspaceDatabase::cacheEntry(qint64 rowid)
{
    auto at = rowAtOrAfter(m_recordCache, rowid);
    if (at != m_recordCache.end() && at->rowid == rowid)
        return at->cached;
    if (m_recordCache.size() == m_recordCache.capacity()) {
        const auto index = at - m_recordCache.begin();
        m_recordCache.reserve(m_recordCache.size() + m_recordCache.size() / 8 + 64);
        at = m_recordCache.begin() + index;
    }
    return m_recordCache.insert(at, CachedRow{rowid, {}})->cached;
}

bool WorkspaceDatabase::uncache(qint64 rowid)
{
    const auto found = rowAtOrAfter(m_recordCache, rowid);
    if (found == m_recordCache.end() || found->rowid != rowid)
        return false;
    m_recordCache.erase(found);
    return true;
}

const WorkspaceRecord* WorkspaceDatabase::recordAt(qint64 rowid) const
{
    const CachedRecord* found = cachedRow(rowid);
    return found ? &found->record : nullptr;
}

void WorkspaceDatabase::visitRecords(
    const std::function<void(qint64 rowid, quint64 stamp, const WorkspaceRecord&)>& visit) const
{
    for (auto it = m_recordCache.rbegin(); it != m_recordCache.rend(); ++it)
        visit(it->rowid, it->cached.stamp, it->cached.record);
}

namespace {

// The record a stored row holds, with its project key or content reference; throws for a row
// that is not a record. Depends on the row alone, so rows may be decoded on several threads.
WorkspaceRecord decodeRow(const QString& kindText, const QByteArray& payload, bool hasReference, QByteArrayView reference)
{
    const auto invalid = [&] {
        return WorkspaceError(QStringLiteral("The workspace contains an invalid ") + kindText + QStringLiteral(" record."));
    };
    // The record keeps the payload's own bytes; nothing is parsed until a field is read.
    std::optional<json::ObjectText> fields = json::ObjectText::fromJson(payload);
    if (!fields) {
        // Bare values and other rare shapes take the general reader, whose answer decides the error.
        if (!json::parseValue(payload))
            throw WorkspaceDatabase::malformedJson();
        throw invalid();
    }
    const QJsonValue id = fields->value(RecordField::id);
    if (!id.isString() || id.toString().isEmpty())
        throw invalid();
    if (hasReference) {
        const QLatin1StringView key = kindText == RecordKind::project ? QLatin1StringView("projectKey")
                                                                       : RecordField::referenceId;
        const QString text = QString::fromUtf8(reference);
        // A row written by put already holds its reference: its text stays the stored bytes.
        if (const QJsonValue held = fields->value(key); !held.isString() || held.toString() != text)
            fields->insert(key, text);
    }
    return WorkspaceRecord(kindText, std::move(*fields));
}

} // namespace

WorkspaceRecord WorkspaceDatabase::decode(const QString& kind, const QByteArray& payload, bool hasReference,
                                          QByteArrayView reference)
{
    return decodeRow(kind, payload, hasReference, reference);
}

void WorkspaceDatabase::inParallel(size_t count, const std::function<void(size_t begin, size_t end)>& work)
{
    constexpr size_t chunk = 256;
    const size_t workers =
        std::min<size_t>({4, std::max(1U, std::thread::hardware_concurrency()), (count + chunk - 1) / chunk});
    std::atomic<size_t> next{0};
    const auto take = [&] {
        for (size_t begin = next.fetch_add(chunk); begin < count; begin = next.fetch_add(chunk))
            work(begin, std::min(count, begin + chunk));
    };
    if (workers <= 1) {
        take();
        return;
    }
    std::vector<std::exception_ptr> failures(workers);
    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    for (size_t worker = 1; worker < workers; ++worker) {
        try {
            threads.emplace_back([&, worker] {
                try {
                    take();
                } catch (...) {
                    failures[worker] = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: those started, and this one, take the rest.
            break;
        }
    }
    try {
        take();
    } catch (...) {
        failures[0] = std::current_exception();
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

bool WorkspaceDatabase::unchanged(const CachedRecord& cached, const std::array<unsigned char, 16>& digest,
                                  QByteArrayView kind, QByteArrayView payload, bool hasReference,
                                  QByteArrayView reference)
{
    return cached.stamp != 0 && qsizetype(cached.length) == payload.size() && cached.digest == digest
        && QAnyStringView::equal(cached.record.kind, QUtf8StringView(kind)) && cached.hasReference == hasReference
        && (!hasReference || cached.referenceDigest == referenceDigest(reference));
}

void WorkspaceDatabase::keepRow(qint64 rowid, CachedRecord& cached, const std::array<unsigned char, 16>& digest,
                                qsizetype length, std::optional<quint64> reference, WorkspaceRecord record)
{
    cached.digest = digest;
    cached.length = quint32(length);
    cached.hasReference = reference.has_value();
    cached.referenceDigest = reference.value_or(0);
    cached.record = std::move(record);
    cached.stamp = ++m_nextStamp;
    logChange(cached.stamp, rowid);
}

WorkspaceRecord WorkspaceDatabase::keptRecord(WorkspaceRecord record, qint64 rowid) const
{
    // A row read inside a transaction may hold what this connection has not committed, which the
    // bodies' own connection cannot see: it stays whole.
    if (inTransaction())
        return record;
    return m_bodies->withoutLongValues(std::move(record), rowid);
}

void WorkspaceDatabase::cacheRow(qint64 rowid, CachedRecord& cached, QByteArrayView kind, QByteArrayView payload,
                                 bool hasReference, QByteArrayView reference)
{
    const std::array<unsigned char, 16> digest = digestOf(payload);
    if (unchanged(cached, digest, kind, payload, hasReference, reference))
        return;
    WorkspaceRecord record = decodeRow(QString::fromUtf8(kind), payload.toByteArray(), hasReference, reference);
    keepRow(rowid, cached, digest, payload.size(), hasReference ? std::optional(referenceDigest(reference)) : std::nullopt,
            keptRecord(std::move(record), rowid));
}


namespace {

// Every record's reference, read in one pass and found by hashing its record's id: joining them to
// the records made SQLite seek its index once per row, a third of a full read.
class ReferenceTable {
public:
    void add(QByteArrayView id, QByteArrayView reference)
    {
        m_spans.push_back({m_bytes.size(), id.size(), reference.size()});
        m_bytes.append(id).append(reference);
    }
    // Indexes what was added, once the bytes no longer move.
    void finish()
    {
        m_byID.reserve(qsizetype(m_spans.size()));
        for (const Span& span : m_spans)
            m_byID.insert(QByteArrayView(m_bytes.constData() + span.at, span.idLength),
                          QByteArrayView(m_bytes.constData() + span.at + span.idLength, span.referenceLength));
    }
    std::optional<QByteArrayView> find(QByteArrayView id) const
    {
        const auto found = m_byID.constFind(id);
        return found == m_byID.cend() ? std::nullopt : std::optional<QByteArrayView>(*found);
    }

private:
    struct Span {
        qsizetype at = 0;
        qsizetype idLength = 0;
        qsizetype referenceLength = 0;
    };
    QByteArray m_bytes;
    std::vector<Span> m_spans;
    QHash<QByteArrayView, QByteArrayView> m_byID;
};

} // namespace

void WorkspaceDatabase::readAllRows()
{
    ReferenceTable references;
    {
        Statement identifiers(*this, "SELECT record_id, reference FROM content_identifiers", {});
        while (identifiers.step())
            references.add(identifiers.bytes(0), identifiers.bytes(1));
        references.finish();
    }
    Statement statement(*this, "SELECT records.rowid, kind, payload, id FROM records ORDER BY records.rowid DESC", {});
    // Changed rows are decoded a batch at a time, several threads sharing a batch while this one
    // reads the next, and kept in row order, so stamps, the change log and the first failing row
    // are as one pass makes them.
    struct Pending {
        qint64 rowid = 0;
        // The row's place in m_recordCache, which only grows while the rows are read.
        size_t entry = 0;
        // A row seen for the first time has its digest worked out beside its decoding.
        bool needsDigest = false;
        std::array<unsigned char, 16> digest {};
        QString kindText;
        QByteArray payload;
        qsizetype length = 0;
        std::optional<QByteArray> reference;
        WorkspaceRecord record;
        std::optional<CheckedStates> states;
        std::exception_ptr failure;
    };
    constexpr size_t batchSize = 1024;
    const bool collectStates = m_collectStates;
    // Rows read outside a transaction are kept without their long values (see keptRecord).
    const bool cutting = !inTransaction();
    std::vector<Pending> filling;
    std::vector<Pending> decoding;
    std::thread decoder;
    std::exception_ptr decoderFailure;
    const auto decode = [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            Pending& row = decoding[i];
            try {
                if (row.needsDigest)
                    row.digest = digestOf(row.payload);
                row.record = decodeRow(row.kindText, row.payload, row.reference.has_value(),
                                       row.reference ? QByteArrayView(*row.reference) : QByteArrayView());
                if (collectStates && hasRevisions(row.kindText))
                    row.states = isArchived(row.rowid, row.kindText, row.digest) ? CheckedStates{}
                                                                               : checkedStates(row.record);
                if (cutting)
                    row.record = m_bodies->withoutLongValues(std::move(row.record), row.rowid);
            } catch (...) {
                row.failure = std::current_exception();
            }
        }
    };
    const auto finishDecoding = [&] {
        if (decoder.joinable())
            decoder.join();
        if (decoderFailure)
            std::rethrow_exception(std::exchange(decoderFailure, nullptr));
        for (Pending& row : decoding) {
            if (row.failure)
                std::rethrow_exception(row.failure);
            CachedRecord& cached = m_recordCache[row.entry].cached;
            keepRow(row.rowid, cached, row.digest, row.length,
                    row.reference ? std::optional(referenceDigest(*row.reference)) : std::nullopt,
                    std::move(row.record));
            if (row.states)
                m_collectedStates.insert_or_assign(row.rowid, std::make_pair(cached.stamp, *row.states));
        }
        decoding.clear();
    };
    const auto startDecoding = [&] {
        decoding.swap(filling);
        if (decoding.empty())
            return;
        decoder = std::thread([&] {
            try {
                inParallel(decoding.size(), decode);
            } catch (...) {
                decoderFailure = std::current_exception();
            }
        });
    };
    KindNames kinds;
    // The rows come newest first: the cache is refilled in that order and turned round at the
    // end, each row taking over its entry from the previous cache, which is walked from its end.
    // Entries whose rows were not read are gone.
    std::vector<CachedRow> previous = std::exchange(m_recordCache, {});
    m_recordCache.reserve(previous.size() + 64);
    size_t unread = previous.size();
    std::vector<qint64> gone;
    try {
        while (statement.step()) {
            const qint64 rowid = statement.integer(0);
            for (; unread > 0 && previous[unread - 1].rowid > rowid; --unread)
                gone.push_back(previous[unread - 1].rowid);
            m_recordCache.push_back(CachedRow{rowid, {}});
            CachedRecord& cached = m_recordCache.back().cached;
            if (unread > 0 && previous[unread - 1].rowid == rowid)
                cached = std::move(previous[--unread].cached);
            const QByteArrayView kind = statement.bytes(1);
            const QByteArrayView payload = statement.bytes(2);
            const std::optional<QByteArrayView> found =
                statement.isNull(3) ? std::nullopt : references.find(statement.bytes(3));
            const bool hasReference = found.has_value();
            const QByteArrayView reference = found.value_or(QByteArrayView());
            Pending row;
            row.needsDigest = cached.stamp == 0;
            if (!row.needsDigest) {
                row.digest = digestOf(payload);
                if (unchanged(cached, row.digest, kind, payload, hasReference, reference))
                    continue;
            }
            row.rowid = rowid;
            row.entry = m_recordCache.size() - 1;
            row.kindText = kinds.of(kind).second;
            row.payload = payload.toByteArray();
            row.length = payload.size();
            if (hasReference)
                row.reference = reference.toByteArray();
            filling.push_back(std::move(row));
            if (filling.size() == batchSize) {
                finishDecoding();
                startDecoding();
            }
        }
        finishDecoding();
        startDecoding();
        finishDecoding();
    } catch (...) {
        if (decoder.joinable())
            decoder.join();
        dropCache();
        throw;
    }
    for (; unread > 0; --unread)
        gone.push_back(previous[unread - 1].rowid);
    std::reverse(m_recordCache.begin(), m_recordCache.end());
    if (m_recordCache.capacity() > m_recordCache.size() + m_recordCache.size() / 8 + 64)
        m_recordCache.shrink_to_fit();
    std::sort(gone.begin(), gone.end());
    for (const qint64 rowid : gone)
        logChange(++m_nextStamp, rowid);
}

void WorkspaceDatabase::readRow(qint64 rowid)
{
    Statement statement(*this,
                        "SELECT kind, payload, reference FROM records\n"
                        "LEFT JOIN content_identifiers ON records.id = record_id WHERE records.rowid = CAST(? AS INTEGER)",
                        {QString::number(rowid)});
    if (!statement.step()) {
        forgetRow(rowid);
        return;
    }
    cacheReadRow(rowid, statement, 0);
}

void WorkspaceDatabase::forgetRow(qint64 rowid)
{
    if (uncache(rowid))
        logChange(++m_nextStamp, rowid);
}

void WorkspaceDatabase::cacheReadRow(qint64 rowid, Statement& statement, int kindColumn)
{
    try {
        cacheRow(rowid, cacheEntry(rowid), statement.bytes(kindColumn), statement.bytes(kindColumn + 1),
                 !statement.isNull(kindColumn + 2), statement.bytes(kindColumn + 2));
    } catch (...) {
        dropCache();
        throw;
    }
}

void WorkspaceDatabase::readRows(const std::vector<qint64>& rows)
{
    // A few rows are read one statement each; many, a slice of them with one statement.
    constexpr size_t fewRows = 8;
    constexpr size_t slice = 1024;
    if (rows.size() < fewRows) {
        for (const qint64 rowid : rows)
            readRow(rowid);
        return;
    }
    for (size_t first = 0; first < rows.size(); first += slice) {
        const std::vector<qint64> part(rows.begin() + qsizetype(first),
                                       rows.begin() + qsizetype(std::min(rows.size(), first + slice)));
        Statement statement(*this,
                            "SELECT records.rowid, kind, payload, reference FROM records\n"
                            "LEFT JOIN content_identifiers ON records.id = record_id\n"
                            "WHERE records.rowid IN (SELECT value FROM json_each(?)) ORDER BY records.rowid",
                            {});
        statement.bindUtf8(1, stored_rows::rowList(part));
        size_t next = 0;
        while (statement.step()) {
            const qint64 rowid = statement.integer(0);
            if (next > 0 && part[next - 1] == rowid)
                continue;
            for (; next < part.size() && part[next] < rowid; ++next)
                forgetRow(part[next]);
            if (next < part.size() && part[next] == rowid)
                ++next;
            cacheReadRow(rowid, statement, 1);
        }
        for (; next < part.size(); ++next)
            forgetRow(part[next]);
    }
}

bool WorkspaceDatabase::readTouchedRows(bool external)
{
    std::unordered_set<qint64> touched = std::move(m_touchedRows);
    m_touchedRows.clear();
    const std::unordered_set<qint64> identifiers = std::move(m_insertedIdentifiers);
    m_insertedIdentifiers.clear();
    // An inserted identifier a rolled-back statement took out again is found no more.
    qint64 identifiersKept = 0;
    for (const qint64 identifier : identifiers) {
        Statement statement(*this,
                            "SELECT records.rowid FROM content_identifiers LEFT JOIN records ON records.id = record_id\n"
                            "WHERE content_identifiers.rowid = CAST(? AS INTEGER)",
                            {QString::number(identifier)});
        if (!statement.step())
            continue;
        ++identifiersKept;
        if (!statement.isNull(0))
            touched.insert(statement.integer(0));
    }
    // In the rows' order: the cache is a vector sorted by rowid, and the rows a transaction added
    // then each go at its end rather than into its middle.
    std::vector<qint64> rows(touched.begin(), touched.end());
    std::sort(rows.begin(), rows.end());
    readRows(rows);
    // Without a deletion here since the last sync, every row there was is still there and the
    // update hook named every new one.
    if (!external && !m_rowsMayBeGone) {
        m_identifierCount += identifiersKept;
        return true;
    }
    // Deletions the update hook cannot see (a REPLACE, another process's) show in the counts.
    Statement counts(*this, "SELECT (SELECT count(*) FROM records), (SELECT count(*) FROM content_identifiers)", {});
    if (!counts.step())
        throw failure();
    const qint64 expectedIdentifiers = m_identifierCount + identifiersKept;
    m_identifierCount = counts.integer(1);
    m_rowsMayBeGone = false;
    return counts.integer(0) == qint64(m_recordCache.size())
        && (external ? m_identifierCount >= expectedIdentifiers : m_identifierCount == expectedIdentifiers);
}

void WorkspaceDatabase::syncRecords()
{
    // The first full read of an open on demand is the open's look at every row.
    if (m_rowsUnchecked) {
        try {
            checkEveryRow();
        } catch (...) {
            m_rowsUnchecked = true;
            throw;
        }
        return;
    }
    const qint32 version = dataVersion();
    const bool external = m_cachedVersion != version;
    // Counted before the log is read: a commit landing in between is one the count does not
    // explain, and everything is read, never too little.
    const std::optional<quint32> commits = walCommits();
    bool readAll = m_readAllRows;
    // Another connection's commit: the rows its change log names, when it kept one.
    if (!readAll && external)
        readAll = !takeLoggedRows(commits);
    if (!readAll
        && (external || !m_touchedRows.empty() || !m_insertedIdentifiers.empty()
            || m_syncedChanges != sqlite3_total_changes64(m_handle)))
        readAll = !readTouchedRows(external);
    if (readAll) {
        m_touchedRows.clear();
        m_insertedIdentifiers.clear();
        m_readAllRows = false;
        m_identifierCount = oneInteger("SELECT count(*) FROM content_identifiers");
        m_rowsMayBeGone = false;
        // Read before the rows: a commit landing in between is read again, never missed.
        m_loggedCommits = commits;
        m_loggedSequence = oneInteger("SELECT coalesce(max(sequence), 0) FROM record_changes");
        readAllRows();
        // Another writer that kept no log may have changed what no row shows (settings, say):
        // whoever follows the rows reads everything again rather than trust the rows alone.
        if (external) {
            m_changeLog.clear();
            m_logFloor = ++m_nextStamp;
        }
    }
    m_cachedVersion = version;
    m_syncedChanges = sqlite3_total_changes64(m_handle);
}

QList<WorkspaceDatabase::StampedRecord> WorkspaceDatabase::stampedRecords()
{
    syncRecords();
    QList<StampedRecord> result;
    result.reserve(qsizetype(m_recordCache.size()));
    for (auto it = m_recordCache.rbegin(); it != m_recordCache.rend(); ++it)
        result.append(StampedRecord{it->cached.stamp, it->cached.record});
    return result;
}

QList<WorkspaceRecord> WorkspaceDatabase::records()
{
    QList<WorkspaceRecord> result;
    const QList<StampedRecord> stamped = stampedRecords();
    result.reserve(stamped.size());
    for (const StampedRecord& entry : stamped)
        result.append(entry.record);
    return result;
}

} // namespace quillmere
