#include "backup/WorkspaceBackup.h"

#include "backup/BackupZip.h"
#include "model/PersonalProfile.h"
#include "platform/archive/ZipArchive.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

using namespace WorkspaceArchive;

const QString wrongZip = QStringLiteral("Choose a Quillmere workspace ZIP backup (version 2).");
const QString wrongJson = QStringLiteral("Choose a Quillmere workspace JSON backup (version 1).");
constexpr qint64 legacyLimit = 20'000'000;
const QString revisionHistory = QStringLiteral("_revisionHistory");

QString key(const char* text) { return QString::fromLatin1(text); }

QJsonObject parsedObject(const QByteArray& bytes, const QString& notObject)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Text that is no JSON is refused in the JSON reader's own words.
    if (error.error != QJsonParseError::NoError)
        throw WorkspaceError(error.errorString());
    if (!document.isObject())
        throw WorkspaceError(notObject);
    return document.object();
}

bool isListOfObjects(const QJsonValue& value, qsizetype limit)
{
    if (!value.isArray() || value.toArray().size() > limit)
        return false;
    const QJsonArray list = value.toArray();
    for (const QJsonValue& item : list) {
        if (!item.isObject())
            return false;
    }
    return true;
}

// The revision history as a restore carries it: each revision id once, the first kept, so a
// backup cannot make the store file one revision twice.
void dropRepeatedRevisions(WorkspaceRecord& record)
{
    const QJsonValue history = record.fields.value(revisionHistory);
    if (!history.isArray())
        return;
    QSet<QString> seen;
    QJsonArray kept;
    const QJsonArray list = history.toArray();
    for (const QJsonValue& revision : list) {
        const QJsonValue id = revision.toObject().value(QLatin1String("id"));
        if (id.isString() && seen.contains(id.toString()))
            continue;
        if (id.isString())
            seen.insert(id.toString());
        kept.append(revision);
    }
    if (kept.size() != list.size())
        record.fields.insert(revisionHistory, kept);
}

// Reads a whole file of at most `limit` bytes, opened without following a link; `tooLarge` when it
// holds more.
QByteArray readLimited(const QString& path, qint64 limit, const QString& tooLarge)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw WorkspaceError(QStringLiteral("Couldn\u2019t open %1: %2.")
                                 .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno))));
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw WorkspaceError(QStringLiteral("Couldn\u2019t open %1.").arg(QDir::toNativeSeparators(path)));
    }
    // Room for what the file holds now, not for the limit: it is read in one piece either way.
    QByteArray bytes(qsizetype(std::clamp<qint64>(file.size(), 0, limit) + 1), Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size())
            bytes.resize(std::min<qint64>(qint64(bytes.size()) * 2, limit + 1));
        const qint64 read = file.read(bytes.data() + got, bytes.size() - got);
        if (read <= 0)
            break;
        got += qsizetype(read);
        if (got > limit)
            throw WorkspaceError(tooLarge);
    }
    bytes.resize(got);
    if (file.error() != QFileDevice::NoError)
        throw WorkspaceError(QStringLiteral("Couldn\u2019t read %1: %2.").arg(QDir::toNativeSeparators(path), file.errorString()));
    return bytes;
}

// data.json's top-level object taken apart without building it whole: every value but the record
// list parsed as it stands, and where each record item lies in the text, each to be parsed on its
// own. Anything a whole reading could take otherwise (a repeated key, a byte order mark, deep
// nesting, text that is no JSON) gives nothing, and the caller reads the text whole instead.
struct DataParts {
    QJsonObject root; // every key but "records"
    std::optional<QJsonValue> records; // "records" when it is no list
    QList<std::pair<qsizetype, qsizetype>> items; // each record item's offset and length
};

std::optional<DataParts> splitData(const QByteArray& text)
{
    const char* const p = text.constData();
    const qsizetype end = text.size();
    constexpr int deepest = 256;
    const auto skipSpace = [&](qsizetype i) {
        while (i < end && (p[i] == ' ' || p[i] == '\n' || p[i] == '\r' || p[i] == '\t'))
            ++i;
        return i;
    };
    // The end of the string at `i`, or -1.
    const auto stringEnd = [&](qsizetype i) -> qsizetype {
        for (++i; i < end; ++i) {
            if (p[i] == '\\')
                ++i;
            else if (p[i] == '"')
                return i + 1;
            else if (uchar(p[i]) < 0x20)
                return -1;
        }
        return -1;
    };
    // The end of the value at `i`, or -1; its parts are checked when it is parsed.
    const auto valueEnd = [&](qsizetype i) -> qsizetype {
        if (i >= end)
            return -1;
        if (p[i] == '"')
            return stringEnd(i);
        if (p[i] != '{' && p[i] != '[') {
            while (i < end && p[i] != ',' && p[i] != '}' && p[i] != ']' && p[i] != ' ' && p[i] != '\n' && p[i] != '\r'
                   && p[i] != '\t')
                ++i;
            return i;
        }
        int depth = 0;
        while (i < end) {
            const char c = p[i];
            if (c == '"') {
                i = stringEnd(i);
                if (i < 0)
                    return -1;
                continue;
            }
            if (c == '{' || c == '[') {
                if (++depth > deepest)
                    return -1;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return i + 1;
            }
            ++i;
        }
        return -1;
    };
    // One value parsed as it stands, inside a list, as a bare value must be.
    const auto parsed = [&](qsizetype from, qsizetype to) -> std::optional<QJsonValue> {
        QByteArray wrapped;
        wrapped.reserve(to - from + 2);
        wrapped.append('[').append(p + from, to - from).append(']');
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
        if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
            return std::nullopt;
        return document.array().first();
    };

    // Past what follows a member or an item: true after a comma, false after the closing `close`;
    // nothing when neither follows.
    const auto separator = [&](qsizetype& i, char close) -> std::optional<bool> {
        if (i < end && p[i] == ',') {
            i = skipSpace(i + 1);
            return true;
        }
        if (i >= end || p[i] != close)
            return std::nullopt;
        i = skipSpace(i + 1);
        return false;
    };

    DataParts parts;
    bool sawRecords = false;
    qsizetype i = skipSpace(0);
    if (i >= end || p[i] != '{')
        return std::nullopt;
    i = skipSpace(i + 1);
    if (i < end && p[i] == '}') {
        i = skipSpace(i + 1);
    } else {
        for (;;) {
            if (i >= end || p[i] != '"')
                return std::nullopt;
            const qsizetype keyEnd = stringEnd(i);
            if (keyEnd < 0)
                return std::nullopt;
            const std::optional<QJsonValue> key = parsed(i, keyEnd);
            if (!key || !key->isString())
                return std::nullopt;
            i = skipSpace(keyEnd);
            if (i >= end || p[i] != ':')
                return std::nullopt;
            i = skipSpace(i + 1);
            const QString name = key->toString();
            if ((name == QLatin1String("records") && sawRecords) || parts.root.contains(name))
                return std::nullopt;
            if (name == QLatin1String("records") && i < end && p[i] == '[') {
                sawRecords = true;
                i = skipSpace(i + 1);
                if (i < end && p[i] == ']') {
                    i = skipSpace(i + 1);
                } else {
                    for (;;) {
                        const qsizetype itemEnd = valueEnd(i);
                        if (itemEnd < 0)
                            return std::nullopt;
                        parts.items.append({i, itemEnd - i});
                        i = skipSpace(itemEnd);
                        const std::optional<bool> more = separator(i, ']');
                        if (!more)
                            return std::nullopt;
                        if (!*more)
                            break;
                    }
                }
            } else {
                const qsizetype valueStop = valueEnd(i);
                if (valueStop < 0)
                    return std::nullopt;
                const std::optional<QJsonValue> value = parsed(i, valueStop);
                if (!value)
                    return std::nullopt;
                if (name == QLatin1String("records")) {
                    sawRecords = true;
                    parts.records = *value;
                } else {
                    parts.root.insert(name, *value);
                }
                i = skipSpace(valueStop);
            }
            const std::optional<bool> more = separator(i, '}');
            if (!more)
                return std::nullopt;
            if (!*more)
                break;
        }
    }
    if (i != end)
        return std::nullopt;
    if (!sawRecords)
        parts.records = QJsonValue(QJsonValue::Undefined);
    return parts;
}

// The backup's records from data.json's text, each item parsed, sanitized and checked on its own
// (several at a time), so that neither the text's whole tree nor a second copy of the records is
// ever held; the first bad item in the backup's order is the one reported, after `checkRoot` has
// passed the rest of the object (every key but "records", and whether "records" is a list of at
// most `recordLimit` objects). Text that is no JSON is refused in the JSON reader's own words.
QJsonObject readRecords(const QByteArray& text, QList<WorkspaceRecord>& records,
                        const std::function<void(const QJsonObject& root, bool recordsListed)>& checkRoot)
{
    const auto readItem = [](const QJsonValue& item, WorkspaceRecord& record) {
        const QJsonObject object = item.toObject();
        const QJsonValue kind = object.value(QLatin1String("kind"));
        const QJsonValue value = object.value(QLatin1String("value"));
        if (!kind.isString() || !value.isObject())
            throw WorkspaceError(QStringLiteral("The backup contains an invalid workspace record."));
        record = sanitized(WorkspaceRecord(kind.toString(), value.toObject()));
        dropRepeatedRevisions(record);
    };
    std::optional<DataParts> parts = splitData(text);
    std::vector<std::exception_ptr> failures;
    if (parts && !parts->records && parts->items.size() <= recordLimit) {
        const qsizetype count = parts->items.size();
        records.resize(count);
        failures.resize(size_t(count));
        WorkspaceRecord* const read = records.data(); // detached once here, not in each worker
        const std::pair<qsizetype, qsizetype>* const spans = parts->items.constData();
        std::atomic<bool> unread{false};
        inParallel(count, [&](qsizetype i) {
            const auto [from, length] = spans[i];
            QJsonParseError error{};
            const QJsonDocument item = QJsonDocument::fromJson(QByteArray::fromRawData(text.constData() + from, length), &error);
            if (error.error != QJsonParseError::NoError || !item.isObject()) {
                unread = true;
                return;
            }
            try {
                readItem(item.object(), read[i]);
            } catch (...) {
                failures[size_t(i)] = std::current_exception();
            }
        });
        if (unread)
            parts.reset();
    }
    if (!parts || parts->records) {
        // Read whole: the record list is no list, is too long, or the text needs the reader's own
        // word on it.
        records.clear();
        failures.clear();
        QJsonObject root = parsedObject(text, wrongZip);
        checkRoot(root, isListOfObjects(root.value(QLatin1String("records")), recordLimit));
        const QJsonArray items = root.take(QLatin1String("records")).toArray();
        records.resize(items.size());
        WorkspaceRecord* const read = records.data();
        inParallel(items.size(), [&](qsizetype i) { readItem(items.at(i), read[i]); });
        return root;
    }
    checkRoot(parts->root, true);
    for (const std::exception_ptr& failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
    return parts->root;
}

// The text of a staged data.json, in memory of its own that goes back to the system as soon as the
// records are read from it: a heap block of that size would stay with the process, unused, for
// the rest of the restore. `tooLarge` when the file holds more than `limit` bytes.
class DataText {
public:
    DataText(const QString& path, qint64 limit, const QString& tooLarge)
    {
        const QByteArray native = QFile::encodeName(path);
        const auto failure = [&](const char* action) {
            return WorkspaceError(QStringLiteral("Couldn\u2019t %1 %2: %3.")
                                      .arg(QLatin1String(action), QDir::toNativeSeparators(path),
                                           QString::fromLocal8Bit(std::strerror(errno))));
        };
        const posix::Descriptor file(::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat info {};
        if (file.fd < 0 || ::fstat(file.fd, &info) != 0)
            throw failure("open");
        if (!S_ISREG(info.st_mode) || info.st_size > limit)
            throw WorkspaceError(tooLarge);
        // A byte of room beyond the size: a file that grew meanwhile fills it.
        m_size = size_t(info.st_size) + 1;
        m_address = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m_address == MAP_FAILED)
            throw failure("read");
        char* const bytes = static_cast<char*>(m_address);
        size_t got = 0;
        while (got < m_size) {
            const ssize_t read = ::read(file.fd, bytes + got, m_size - got);
            if (read < 0 && errno == EINTR)
                continue;
            if (read < 0)
                throw failure("read");
            if (read == 0)
                break;
            got += size_t(read);
        }
        if (got == m_size)
            throw WorkspaceError(tooLarge);
        m_text = QByteArray::fromRawData(bytes, qsizetype(got));
    }
    ~DataText()
    {
        m_text = QByteArray();
        if (m_address != MAP_FAILED)
            ::munmap(m_address, m_size);
    }
    DataText(const DataText&) = delete;
    DataText& operator=(const DataText&) = delete;
    const QByteArray& text() const { return m_text; }

private:
    void* m_address = MAP_FAILED;
    size_t m_size = 0;
    QByteArray m_text;
};

// Deletes a staging folder when staging fails, while its lock is still held.
struct StagingGuard {
    working::Folder folder;
    ~StagingGuard()
    {
        if (!folder.path.isEmpty())
            QDir(folder.path).removeRecursively();
    }
};

std::pair<WorkspaceBackup, WorkspaceBackup::StagedFiles> stageZip(const QString& path, const QString& directory,
                                                                  const CancellationToken& cancel,
                                                                  const std::function<void(double)>& progress)
{
    StagingGuard guard{temporaryDirectory(directory)};
    const auto checkCancel = [&cancel] {
        if (cancel.isCancelled())
            throw WorkspaceError(QStringLiteral("The restore was cancelled."));
    };
    // First data.json alone, every other entry passed over (still held to the archive's rules):
    // nothing the manifest does not name is ever unpacked.
    QHash<QString, zip_archive::StagedEntry> entries = zip_archive::extractEntries(
        path, guard.folder.path, backup::backupZipRules(), [&](quint64) { checkCancel(); },
        [](const QString& name, quint64) { return name == dataEntry; });
    if (!entries.contains(QString(dataEntry)))
        throw WorkspaceError(wrongZip);
    const zip_archive::StagedEntry data = entries.value(QString(dataEntry));
    WorkspaceBackup backup;
    const QJsonObject root = readRecords(DataText(data.file, dataLimit, wrongZip).text(), backup.records,
                                         [](const QJsonObject& root, bool recordsListed) {
        const QJsonValue version = root.value(QLatin1String("version"));
        const QJsonValue preferences = root.value(QLatin1String("preferences"));
        bool ok = root.value(QLatin1String("app")) == QJsonValue(QString(appName)) && version.isDouble()
            && version.toDouble() == formatVersion && recordsListed && preferences.isObject()
            && isListOfObjects(root.value(QLatin1String("media")), mediaLimit);
        if (ok) {
            const QJsonObject prefs = preferences.toObject();
            for (auto it = prefs.begin(); it != prefs.end() && ok; ++it)
                ok = isSafePreference(it.key());
        }
        if (!ok)
            throw WorkspaceError(wrongZip);
    });
    const QJsonValue preferences = root.value(QLatin1String("preferences"));
    const QJsonArray media = root.value(QLatin1String("media")).toArray();
    for (const QJsonValue& value : media) {
        const std::optional<WorkspaceBackup::Media> item = WorkspaceBackup::Media::fromJson(value);
        if (!item)
            throw WorkspaceError(QStringLiteral("The backup has an invalid media manifest."));
        backup.media.append(*item);
    }
    validate(backup.records, backup.media);

    // Then the media the manifest names, each held to its manifest size as it is written; the
    // first entry the manifest does not name, or of another size, ends the staging before a byte
    // of it is written. The progress counts the bytes of data.json and of the media written.
    const QString mismatch = QStringLiteral("The ZIP does not match its media manifest.");
    const QString damaged = QStringLiteral("A backup media file is missing or damaged.");
    QHash<QString, quint64> named;
    double work = double(std::max<quint64>(data.size, 1));
    for (const WorkspaceBackup::Media& item : std::as_const(backup.media)) {
        named.insert(item.entry, quint64(item.size));
        work += double(item.size);
    }
    const auto pieceRead = [&](quint64 copied) {
        checkCancel();
        if (progress)
            progress(std::min(1.0, (double(data.size) + double(copied)) / work));
    };
    const auto wanted = [&](const QString& name, quint64 size) {
        if (name == dataEntry)
            return false;
        const auto item = named.constFind(name);
        if (item == named.cend())
            throw WorkspaceError(mismatch);
        if (size != *item)
            throw WorkspaceError(damaged);
        return true;
    };
    entries.insert(zip_archive::extractEntries(path, guard.folder.path, backup::backupZipRules(), pieceRead, wanted));
    WorkspaceBackup::StagedFiles files;
    files.reserve(entries.size());
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        files.insert(it.key(), it->file);
    if (files.size() != backup.media.size() + 1)
        throw WorkspaceError(mismatch);
    // Each media file was hashed as it was extracted.
    for (const WorkspaceBackup::Media& item : std::as_const(backup.media)) {
        const auto entry = entries.constFind(item.entry);
        if (entry == entries.cend() || QString::fromLatin1(entry->sha256.toHex()) != item.sha256
            || entry->size != quint64(item.size))
            throw WorkspaceError(damaged);
        backup.stagedIdentities.insert(item.entry, entry->identity);
    }

    const QJsonValue cleaned = clean(preferences.toObject());
    backup.preferences = cleaned.isObject() ? cleaned.toObject() : QJsonObject();
    if (const QJsonValue theme = root.value(QLatin1String("theme")); isArchivedTheme(theme))
        backup.preferences.insert(QStringLiteral("theme"), theme);
    backup.stagingDirectory = guard.folder.path;
    backup.stagingHold = guard.folder.hold;
    guard.folder.path.clear();
    return {backup, files};
}

// The one format of an older backup that drafts no longer have.
enum class LegacyFormat { carousel };

} // namespace
template <> struct RawValueTable<LegacyFormat> {
    static constexpr RawValue<LegacyFormat> values[]{{LegacyFormat::carousel, u"carousel"}};
};
namespace {

// The older backup's content as plain text: a carousel's slides folded into its content.
void foldCarousel(WorkspaceRecord& record)
{
    if (fromRaw<LegacyFormat>(record[RecordField::format]) != LegacyFormat::carousel)
        return;
    QStringList pieces{record[RecordField::content]};
    const QJsonValue slides = record.fields.take(key("slides"));
    const QJsonArray list = slides.isArray() ? slides.toArray() : QJsonArray();
    for (const QJsonValue& slide : list) {
        QStringList texts;
        for (const char* name : {"title", "body"}) {
            const QJsonValue text = slide.toObject().value(key(name));
            if (text.isString() && !text.toString().trimmed().isEmpty())
                texts.append(text.toString());
        }
        pieces.append(texts.join(QLatin1Char('\n')));
    }
    pieces.removeIf([](const QString& piece) { return piece.isEmpty(); });
    record.setText(QString(RecordField::content), pieces.join(QStringLiteral("\n\n")).left(40'000));
    record.setText(QString(RecordField::format), QStringLiteral("post"));
}

WorkspaceBackup stageLegacy(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        throw WorkspaceError(QStringLiteral("Couldn\u2019t read %1: %2.")
                                 .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno))));
    if (!S_ISREG(info.st_mode) || info.st_size > legacyLimit)
        throw WorkspaceError(QStringLiteral("Choose a regular JSON backup file under 20 MB."));
    const QJsonObject root = parsedObject(
        readLimited(path, legacyLimit, QStringLiteral("Choose an older JSON backup under 20 MB.")), wrongJson);
    const QJsonValue version = root.value(QLatin1String("version"));
    if (!version.isDouble() || version.toDouble() != 1
        || (root.contains(QLatin1String("app")) && root.value(QLatin1String("app")) != QJsonValue(QString(appName))))
        throw WorkspaceError(wrongJson);

    struct List {
        const char* key;
        QLatin1StringView kind;
        bool required;
    };
    const List lists[] = {{"projects", RecordKind::project, true},      {"drafts", RecordKind::draft, true},
                          {"sources", RecordKind::source, true},        {"ideas", RecordKind::idea, false},
                          {"newsletters", RecordKind::newsletter, false}, {"publications", RecordKind::publication, false}};
    WorkspaceBackup backup;
    backup.isLegacy = true;
    for (const List& list : lists) {
        const QJsonValue value = root.value(key(list.key));
        if (value.isUndefined() && !list.required)
            continue;
        if (!isListOfObjects(value, 10'000))
            throw WorkspaceError(QStringLiteral("The older backup has an invalid %1 list.").arg(key(list.key)));
        const QJsonArray items = value.toArray();
        for (const QJsonValue& item : items) {
            WorkspaceRecord record = sanitized(WorkspaceRecord(QString(list.kind), item.toObject()));
            const QLatin1StringView titleField = list.kind == RecordKind::project ? RecordField::name
                : list.kind == RecordKind::idea                                   ? RecordField::topic
                                                                                  : RecordField::title;
            if ((list.kind != RecordKind::project && record.projectID().isEmpty())
                || (list.kind != RecordKind::publication && record[titleField].trimmed().isEmpty()))
                throw WorkspaceError(QStringLiteral("An older backup record is missing a project or title."));
            for (const char* name : {"image", "video", "coverImage", "videoThumbnail"})
                record.fields.remove(key(name));
            if (list.kind == RecordKind::draft)
                foldCarousel(record);
            // An older idea may be only its topic; today an idea is its text, so the topic stands in.
            if (list.kind == RecordKind::idea && record[RecordField::text].trimmed().isEmpty())
                record.setText(QString(RecordField::text), record[RecordField::topic]);
            if (list.kind == RecordKind::newsletter) {
                for (const char* name : {"remoteId", "publication", "editUrl", "publicUrl", "postUrl", "remoteFingerprint",
                                         "syncedRevision", "scheduledAt", "publishedAt", "requestedAction", "requestedAt", "error"})
                    record.fields.remove(key(name));
                record.setText(QString(RecordField::state), QStringLiteral("draft"));
                record.fields.insert(key("revision"), 1);
                if (record[key("audience")].isEmpty())
                    record.setText(key("audience"), QStringLiteral("everyone"));
            }
            backup.records.append(std::move(record));
        }
    }
    validate(backup.records, {});
    for (const WorkspaceRecord& receipt : std::as_const(backup.records)) {
        if (receipt.kind != RecordKind::publication)
            continue;
        const bool found = std::any_of(backup.records.cbegin(), backup.records.cend(), [&](const WorkspaceRecord& draft) {
            return draft.kind == RecordKind::draft && draft.id() == receipt[RecordField::draftId]
                && draft.projectID() == receipt.projectID();
        });
        if (!found)
            throw WorkspaceError(QStringLiteral("An older backup receipt references a missing post."));
    }
    if (root.contains(QLatin1String("personalProfile"))) {
        const QJsonValue profile = clean(root.value(QLatin1String("personalProfile")));
        if (!profile.isObject())
            throw WorkspaceError(QStringLiteral("Invalid writing profile in backup."));
        // Stored as every save stores it: its seven keys, cleaned; a profile it cannot keep ends
        // the reading with its own sentence.
        backup.preferences.insert(QStringLiteral("personalProfile"), personal_profile::normalized(profile.toObject()));
    }
    return backup;
}

} // namespace

std::pair<WorkspaceBackup, WorkspaceBackup::StagedFiles> WorkspaceBackup::stage(const QString& path, const QString& directory,
                                                                                const CancellationToken& cancel,
                                                                                const std::function<void(double)>& progress)
{
    if (QFileInfo(path).suffix().toLower() == QLatin1String("json"))
        return {stageLegacy(path), {}};
    return stageZip(path, directory, cancel, progress);
}

void WorkspaceBackup::discard() const
{
    if (stagingDirectory)
        QDir(*stagingDirectory).removeRecursively();
}

QJsonObject comparableFields(const WorkspaceRecord& record)
{
    QJsonObject fields = record.fields.toObject();
    fields.remove(revisionHistory);
    // Keys the store hands out itself: a project key or content reference taken in another
    // workspace may be another record's here.
    fields.remove(QStringLiteral("projectKey"));
    fields.remove(QString(RecordField::referenceId));
    return fields;
}

} // namespace quillmere
