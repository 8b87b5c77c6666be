// The revision store: every saved state of a draft, newsletter, script or article, written once.

#include "workspace/WorkspaceDatabase.h"
#include "workspace/RevisionHistories.h"

#include "base/Json.h"
#include "base/JsonCompactText.h"
#include "workspace/RecordKinds.h"

#include <QCryptographicHash>

#include <algorithm>
#include <array>
#include <vector>

#include <openssl/evp.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sqlite3.h>

namespace quillmere {

namespace {

// Writes the text as a JSON string the way the platform encoder writes it ("/" as "\/", other
// control characters as lower-case \u00XX, everything else as UTF-8), straight from UTF-16 into
// room the caller made (six bytes per unit at most, plus the quotes); returns the end.
char* writeEncodedText(char* out, QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    *out++ = '"';
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype at = 0; at < size; ++at) {
#if defined(__SSE2__)
        // Eight units at a time while they are all printable ASCII needing no escape.
        while (at + 8 <= size) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at));
            const __m128i quote = _mm_cmpeq_epi16(block, _mm_set1_epi16('"'));
            const __m128i backslash = _mm_cmpeq_epi16(block, _mm_set1_epi16('\\'));
            const __m128i solidus = _mm_cmpeq_epi16(block, _mm_set1_epi16('/'));
            const __m128i control = _mm_cmplt_epi16(block, _mm_set1_epi16(0x20));
            const __m128i special = _mm_or_si128(_mm_or_si128(quote, backslash), _mm_or_si128(solidus, control));
            const __m128i ascii =
                _mm_cmpeq_epi16(_mm_and_si128(block, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128());
            if (_mm_movemask_epi8(_mm_andnot_si128(special, ascii)) != 0xFFFF)
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(block, block));
            out += 8;
            at += 8;
        }
        if (at == size)
            break;
#endif
        const char16_t unit = units[at];
        if (unit < 0x80) {
            if (unit >= 0x20 && unit != u'"' && unit != u'\\' && unit != u'/') {
                *out++ = char(unit);
                continue;
            }
            *out++ = '\\';
            switch (unit) {
            case u'"': *out++ = '"'; break;
            case u'\\': *out++ = '\\'; break;
            case u'/': *out++ = '/'; break;
            case u'\b': *out++ = 'b'; break;
            case u'\f': *out++ = 'f'; break;
            case u'\n': *out++ = 'n'; break;
            case u'\r': *out++ = 'r'; break;
            case u'\t': *out++ = 't'; break;
            default:
                *out++ = 'u';
                *out++ = '0';
                *out++ = '0';
                *out++ = hex[unit >> 4];
                *out++ = hex[unit & 0xF];
            }
            continue;
        }
        char32_t point = unit;
        if (QChar::isHighSurrogate(unit) && at + 1 < size && QChar::isLowSurrogate(units[at + 1])) {
            point = QChar::surrogateToUcs4(unit, units[at + 1]);
            ++at;
        } else if (QChar::isSurrogate(unit)) {
            // QString::toUtf8 writes a lone half as "?"; the ids of such states keep that byte.
            *out++ = '?';
            continue;
        }
        if (point < 0x800) {
            *out++ = char(0xC0 | (point >> 6));
        } else if (point < 0x10000) {
            *out++ = char(0xE0 | (point >> 12));
            *out++ = char(0x80 | ((point >> 6) & 0x3F));
        } else {
            *out++ = char(0xF0 | (point >> 18));
            *out++ = char(0x80 | ((point >> 12) & 0x3F));
            *out++ = char(0x80 | ((point >> 6) & 0x3F));
        }
        *out++ = char(0x80 | (point & 0x3F));
    }
    *out++ = '"';
    return out;
}

// Compact JSON array of texts as the platform encoder writes it: revision ids hash these exact
// bytes, so equal states must give equal ids.
void encodeTextArray(QByteArray& out, std::initializer_list<QStringView> texts)
{
    qsizetype room = 2;
    for (const QStringView text : texts)
        room += 6 * text.size() + 3;
    if (out.size() < room)
        out.resize(room);
    char* const begin = out.data();
    char* end = begin;
    *end++ = '[';
    bool first = true;
    for (const QStringView text : texts) {
        if (!first)
            *end++ = ',';
        first = false;
        end = writeEncodedText(end, text);
    }
    *end++ = ']';
    out.truncate(end - begin);
}

// The digest is fetched once for the process and a context kept per thread: fetching costs more
// than hashing a short state, and the threads that decode rows at open are short-lived.
EVP_MD* sha256Digest()
{
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

struct Sha256 {
    EVP_MD* md = sha256Digest();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    QByteArray scratch;
    ~Sha256() { EVP_MD_CTX_free(context); }
    bool hash(const QByteArray& bytes, unsigned char* digest)
    {
        unsigned int length = 0;
        return md && context && EVP_DigestInit_ex2(context, md, nullptr) == 1
            && EVP_DigestUpdate(context, bytes.constData(), size_t(bytes.size())) == 1
            && EVP_DigestFinal_ex(context, digest, &length) == 1 && length == 32;
    }
};

QString revisionID(std::initializer_list<QStringView> texts)
{
    thread_local Sha256 sha;
    encodeTextArray(sha.scratch, texts);
    unsigned char digest[32];
    if (!sha.hash(sha.scratch, digest))
        return QString::fromLatin1(QCryptographicHash::hash(sha.scratch, QCryptographicHash::Sha256).toHex());
    static const char hex[] = "0123456789abcdef";
    QString id(64, Qt::Uninitialized);
    QChar* out = id.data();
    for (int i = 0; i < 32; ++i) {
        out[2 * i] = QLatin1Char(hex[digest[i] >> 4]);
        out[2 * i + 1] = QLatin1Char(hex[digest[i] & 0xF]);
    }
    return id;
}

// The field as text, as WorkspaceRecord::operator[] reads it, without building the key.
QString field(const WorkspaceRecord& record, QLatin1StringView key)
{
    const QJsonValue value = record.fields.value(key);
    return value.isString() ? value.toString() : QString();
}

// Whether one of the record's texts is longer than a saved state may be (title 300, text 200,000,
// subtitle 1,000 UTF-16 units): written by another program, it cannot be read back.
bool tooLarge(const WorkspaceRecord& record)
{
    return record.title().size() > 300 || record.body().size() > 200000
        || field(record, RecordField::subtitle).size() > 1000;
}

} // namespace

QList<ContentRevision> WorkspaceDatabase::archivedRevisions(const WorkspaceRecord& record)
{
    QList<ContentRevision> revisions;
    const QString id = field(record, RecordField::id);
    const QString title = record.title();
    const QString body = record.body();
    const QString format = field(record, RecordField::format);
    const bool draft = record.kind == RecordKind::draft;
    if (draft) {
        const QString previous = field(record, RecordField::previousContent);
        if (!previous.isEmpty() && previous != field(record, RecordField::content)) {
            revisions.reserve(2);
            revisions.append(ContentRevision{revisionID({id, previous}), std::nullopt, title, previous, format,
                                             std::nullopt, QStringLiteral("Recovered earlier agent revision")});
        }
    }
    const QString updatedAt = field(record, RecordField::updatedAt);
    const QString subtitle = field(record, RecordField::subtitle);
    revisions.append(ContentRevision{revisionID({id, updatedAt, title, body, format, subtitle}), updatedAt, title,
                                     body, draft ? std::optional<QString>(format) : std::nullopt,
                                     draft ? std::nullopt : std::optional<QString>(subtitle),
                                     QStringLiteral("Mac")});
    return revisions;
}

void WorkspaceDatabase::storeRevision(const ContentRevision& revision, const QString& recordID)
{
    if (revision.text.contains(QChar(u'\0')))
        throw WorkspaceError(QStringLiteral("This text contains a NUL character, which the workspace cannot store."));
    if (!revision.valid())
        throw WorkspaceError(QStringLiteral("This saved revision is invalid."));
    Statement insert(*this, "INSERT OR IGNORE INTO content_revisions (id, record_id, payload) VALUES (?, ?, ?)",
                     {revision.id, recordID});
    insert.bindUtf8Text(3, revision.toJsonText());
    insert.finish();
}

void WorkspaceDatabase::archiveRevision(const WorkspaceRecord& record)
{
    for (const ContentRevision& revision : archivedRevisions(record))
        storeRevision(revision, record.id());
}

bool WorkspaceDatabase::hasRevisions(const QString& kind)
{
    return kind == RecordKind::draft || isLongFormKind(kind);
}

WorkspaceDatabase::CheckedStates WorkspaceDatabase::checkedStates(const WorkspaceRecord& record)
{
    CheckedStates checked;
    for (const ContentRevision& revision : archivedRevisions(record)) {
        CheckedState& state = checked.states[size_t(checked.count++)];
        const QByteArray id = revision.id.toUtf8();
        state.idLength = int(std::min<qsizetype>(id.size(), qsizetype(state.id.size())));
        std::copy_n(id.constData(), state.idLength, state.id.data());
        // An id that does not fit is no archive id; the check below then sees it as invalid.
        state.valid = revision.valid() && id.size() <= qsizetype(state.id.size());
    }
    return checked;
}

void WorkspaceDatabase::archiveCurrentTexts()
{
    // Only states not stored yet need a write, so an unchanged workspace opens without taking
    // the write lock.
    // The records and which of their states (0 or 1, as archivedRevisions lists them) are missing.
    std::vector<std::pair<const WorkspaceRecord*, int>> missing;
    // The rows looked at, to be remembered as archived once their missing states are stored.
    std::vector<std::pair<qint64, const CachedRecord*>> verified;
    // The checks share one read transaction rather than taking the read lock once per row, and
    // one statement bound straight from the bytes rather than a statement per row.
    const bool reading = !inTransaction();
    if (reading)
        execute("BEGIN");
    sqlite3_stmt* lookup = nullptr;
    try {
        if (sqlite3_prepare_v2(m_handle, "SELECT 1 FROM content_revisions WHERE record_id = ? AND id = ?", -1,
                               &lookup, nullptr)
            != SQLITE_OK)
            throw failure();
        // Newest row first, as records() lists them, so the missing states are stored in that order.
        // The full read at open hashed most texts already, beside decoding them; a record stored
        // since (a backfilled identifier) has a newer stamp and is hashed here.
        std::vector<const WorkspaceRecord*> texts;
        std::vector<CheckedStates> checked;
        std::vector<size_t> unchecked;
        for (auto it = m_recordCache.rbegin(); it != m_recordCache.rend(); ++it) {
            const WorkspaceRecord& record = it->cached.record;
            if (!hasRevisions(record.kind))
                continue;
            // A row holding the very payload whose texts were archived before needs no look.
            if (isArchived(it->rowid, record.kind, it->cached.digest))
                continue;
            texts.push_back(&record);
            verified.emplace_back(it->rowid, &it->cached);
            const auto collected = m_collectedStates.find(it->rowid);
            if (collected != m_collectedStates.end() && collected->second.first == it->cached.stamp) {
                checked.push_back(collected->second.second);
            } else {
                checked.emplace_back();
                unchecked.push_back(texts.size() - 1);
            }
        }
        m_collectedStates = {};
        // Each record's states depend on that record alone.
        inParallel(unchecked.size(), [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i)
                checked[unchecked[i]] = checkedStates(*texts[unchecked[i]]);
        });
        QByteArray recordID;
        for (size_t index = 0; index < texts.size(); ++index) {
            const QString id = field(*texts[index], RecordField::id);
            for (int k = 0; k < checked[index].count; ++k) {
                const CheckedState& state = checked[index].states[size_t(k)];
                if (!state.valid && tooLarge(*texts[index]))
                    throw WorkspaceError(QStringLiteral("This saved record is too large to read."));
                if (!state.valid)
                    throw WorkspaceError(QStringLiteral("This saved revision is invalid."));
                requireStorable(id);
                recordID = id.toUtf8();
                if (sqlite3_bind_text(lookup, 1, recordID.constData(), int(recordID.size()), SQLITE_STATIC)
                        != SQLITE_OK
                    || sqlite3_bind_text(lookup, 2, state.id.data(), state.idLength, SQLITE_STATIC) != SQLITE_OK)
                    throw failure();
                const int result = sqlite3_step(lookup);
                if (result != SQLITE_ROW && result != SQLITE_DONE)
                    throw failure();
                sqlite3_reset(lookup);
                if (result == SQLITE_DONE)
                    missing.emplace_back(texts[index], k);
            }
        }
        sqlite3_finalize(lookup);
        lookup = nullptr;
        if (reading)
            execute("COMMIT");
    } catch (...) {
        sqlite3_finalize(lookup);
        if (reading)
            try {
                execute("ROLLBACK");
            } catch (...) {
            }
        throw;
    }
    if (verified.empty())
        return;
    inWriteTransaction([&] {
        for (const auto& [record, k] : missing)
            storeRevision(archivedRevisions(*record).at(k), field(*record, RecordField::id));
        for (const auto& [rowid, cached] : verified)
            rememberArchived(rowid, cached->record.kind, cached->digest);
    });
}

void WorkspaceDatabase::checkUnvouchedRows()
{
    // Every write of this store archives a draft's or long-form piece's texts and vouches for its
    // row in archived_texts, in the same transaction, and gives it its identifier before; so does
    // the look at every row. A row of those kinds without its entry was written by another
    // program, and is the only one looked at here. (A text another program changed in a row
    // vouched for is archived by the first full read, or by the next save, which archives what
    // it replaces.)
    constexpr const char* unvouched =
        "SELECT records.rowid FROM records LEFT JOIN archived_texts ON archived_texts.row = records.rowid\n"
        "WHERE records.kind IN ('draft', 'newsletter', 'script', 'article')\n"
        "  AND (archived_texts.row IS NULL OR archived_texts.kind <> records.kind)\n"
        "ORDER BY records.rowid DESC";
    // A project without its key needs the backfill, which numbers every item in creation order:
    // that takes the look at every row.
    if (anyRow("SELECT 1 FROM records LEFT JOIN content_identifiers ON records.id = record_id\n"
               "WHERE records.kind = 'project' AND record_id IS NULL LIMIT 1")) {
        checkEveryRow();
        return;
    }
    if (!anyRow(unvouched))
        return;
    // Looked at again under the write lock, which the texts are stored under.
    bool everyRow = false;
    inWriteTransaction([&] {
        std::vector<qint64> rows;
        {
            Statement found(*this, unvouched, {});
            while (found.step())
                rows.push_back(found.integer(0));
        }
        for (const qint64 row : rows) {
            Statement read(*this,
                           "SELECT records.kind, records.payload, content_identifiers.reference IS NOT NULL,\n"
                           "       content_identifiers.reference\n"
                           "FROM records LEFT JOIN content_identifiers ON content_identifiers.record_id = records.id\n"
                           "WHERE records.rowid = CAST(? AS INTEGER)",
                           {QString::number(row)});
            if (!read.step())
                continue;
            if (read.integer(2) == 0) {
                everyRow = true;
                return;
            }
            const QByteArray payload = read.bytes(1).toByteArray();
            const WorkspaceRecord record = decode(read.text(0), payload, true, read.bytes(3));
            const QList<ContentRevision> revisions = archivedRevisions(record);
            for (const ContentRevision& revision : revisions) {
                if (!revision.valid() && tooLarge(record))
                    throw WorkspaceError(QStringLiteral("This saved record is too large to read."));
                if (!revision.valid())
                    throw WorkspaceError(QStringLiteral("This saved revision is invalid."));
            }
            const QString id = field(record, RecordField::id);
            requireStorable(id);
            for (const ContentRevision& revision : revisions)
                storeRevision(revision, id);
            rememberArchived(row, record.kind, payloadDigest(payload));
        }
    });
    // An item without its identifier: the backfill numbers it among all the others.
    if (everyRow)
        checkEveryRow();
}

namespace {

using ReadRevisions = std::vector<std::pair<qint64, ContentRevision>>;

// A revision as stored in its row.
ContentRevision storedRevision(QByteArrayView payload)
{
    const auto value = json::parseValue(payload.toByteArray());
    const auto revision = value ? ContentRevision::fromJson(*value) : std::nullopt;
    if (!revision)
        throw WorkspaceError(QStringLiteral("A saved revision of this item could not be read."));
    return *revision;
}

// The revisions of one record in their order: newest first by the time saved, then by the order
// stored.
QList<ContentRevision> inHistoryOrder(ReadRevisions read)
{
    std::sort(read.begin(), read.end(), [](const auto& a, const auto& b) {
        const QString savedA = a.second.savedAt.value_or(QString());
        const QString savedB = b.second.savedAt.value_or(QString());
        return savedA != savedB ? savedA > savedB : a.first > b.first;
    });
    QList<ContentRevision> history;
    history.reserve(qsizetype(read.size()));
    for (auto& [row, revision] : read)
        history.append(std::move(revision));
    return history;
}

} // namespace

QList<ContentRevision> WorkspaceDatabase::revisionHistory(const QString& recordID)
{
    // Read in the order of the revisions' key, which begins with the record, and put in order
    // here: an ORDER BY on the rowid would pass every payload through SQLite's sorter.
    ReadRevisions read;
    {
        Statement statement(*this, "SELECT rowid, payload FROM content_revisions WHERE record_id = ?", {recordID});
        while (statement.step())
            read.emplace_back(statement.integer(0), storedRevision(statement.bytes(1)));
    }
    return inHistoryOrder(std::move(read));
}

namespace {

// The keys of a stored revision, as ContentRevision::toJsonText writes them: the first four
// always, the others when they hold text.
constexpr std::array<QLatin1StringView, 7> revisionKeys{
    QLatin1StringView("id"),      QLatin1StringView("title"),  QLatin1StringView("text"),
    QLatin1StringView("source"),  QLatin1StringView("savedAt"), QLatin1StringView("format"),
    QLatin1StringView("subtitle")};

// A stored revision's JSON text as ContentRevision::toJsonText gives it, with its "savedAt".
struct RevisionText {
    qint64 row = 0;
    QString savedAt;
    QByteArray text;
};

// The revision as stored in its row: the row's own text when it is already what toJsonText gives
// (compact, keys in order, each of them text), else decoded (refused as storedRevision refuses
// it) and written again.
RevisionText revisionText(qint64 row, QByteArrayView payload)
{
    const QByteArray text = payload.toByteArray();
    json::MemberEntries members;
    const json::CompactScan scan = json::scanCompactObject(text, &members, true);
    bool asWritten = scan.ok && scan.canonical && scan.plainKeys;
    std::array<bool, revisionKeys.size()> present{};
    QString savedAt;
    for (qsizetype i = 0; asWritten && i < members.size(); ++i) {
        const char* key = text.constData() + json::keyStartOf(members[i]);
        const QLatin1StringView name(key, json::keySizeOf(members[i]));
        const auto known = std::find(revisionKeys.begin(), revisionKeys.end(), name);
        // The value starts after the key's closing quote and colon, and ends before the next
        // member's opening quote and comma (or the closing brace).
        const char* value = key + name.size() + 2;
        const char* end = i + 1 < members.size() ? text.constData() + json::keyStartOf(members[i + 1]) - 2
                                                 : text.constData() + text.size() - 1;
        asWritten = known != revisionKeys.end() && value < end && *value == '"';
        if (!asWritten)
            break;
        present[size_t(known - revisionKeys.begin())] = true;
        if (*known == QLatin1StringView("savedAt"))
            savedAt = json::decodeValue(value, end).toString();
    }
    asWritten = asWritten && present[0] && present[1] && present[2] && present[3];
    if (asWritten)
        return {row, savedAt, text};
    const ContentRevision revision = storedRevision(payload);
    return {row, revision.savedAt.value_or(QString()), revision.toJsonText()};
}

} // namespace

QHash<QString, QByteArray> revisionHistoryTexts(WorkspaceDatabase& database, const QSet<QString>& recordIDs)
{
    QHash<QString, std::vector<RevisionText>> read;
    {
        WorkspaceDatabase::Statement statement(database, "SELECT record_id, rowid, payload FROM content_revisions", {});
        while (statement.step()) {
            const QString id = statement.text(0);
            if (recordIDs.contains(id))
                read[id].push_back(revisionText(statement.integer(1), statement.bytes(2)));
        }
    }
    QHash<QString, QByteArray> histories;
    histories.reserve(read.size());
    for (auto it = read.begin(); it != read.end(); ++it) {
        std::vector<RevisionText>& revisions = it.value();
        // In the order inHistoryOrder gives.
        std::sort(revisions.begin(), revisions.end(), [](const RevisionText& a, const RevisionText& b) {
            return a.savedAt != b.savedAt ? a.savedAt > b.savedAt : a.row > b.row;
        });
        qsizetype size = 2;
        for (const RevisionText& revision : revisions)
            size += revision.text.size() + 1;
        QByteArray history;
        history.reserve(size);
        history.append('[');
        for (const RevisionText& revision : revisions) {
            if (history.size() > 1)
                history.append(',');
            history.append(revision.text);
        }
        history.append(']');
        histories.insert(it.key(), history);
    }
    return histories;
}

} // namespace quillmere
