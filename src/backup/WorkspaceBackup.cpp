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
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    if (error.error != QJsonParseError::NoError)
        throw WorkspaceError(QStringLiteral("The backup data is not valid JSON (%1).").arg(error.errorString()));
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
    const QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        throw WorkspaceError(tooLarge);
    if (file.error() != QFileDevice::NoError)
        throw WorkspaceError(QStringLiteral("Couldn\u2019t read %1: %2.").arg(QDir::toNativeSeparators(path), file.errorString()));
    return bytes;
}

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
    // The archive's size stands for the bytes its entries hold: stored entries hold about as many.
    const double archiveSize = double(std::max<qint64>(QFileInfo(path).size(), 1));
    const auto pieceRead = [&cancel, &progress, archiveSize](quint64 copied) {
        if (cancel.isCancelled())
            throw WorkspaceError(QStringLiteral("The restore was cancelled."));
        if (progress)
            progress(std::min(1.0, double(copied) / archiveSize));
    };
    const QHash<QString, zip_archive::StagedEntry> entries
        = zip_archive::extractEntries(path, guard.folder.path, backup::backupZipRules(), pieceRead);
    WorkspaceBackup::StagedFiles files;
    files.reserve(entries.size());
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        files.insert(it.key(), it->file);
    if (!files.contains(QString(dataEntry)))
        throw WorkspaceError(wrongZip);
    const QJsonObject root = parsedObject(readLimited(files.value(QString(dataEntry)), dataLimit, wrongZip), wrongZip);

    const QJsonValue version = root.value(QLatin1String("version"));
    const QJsonValue preferences = root.value(QLatin1String("preferences"));
    bool ok = root.value(QLatin1String("app")) == QJsonValue(QString(appName)) && version.isDouble()
        && version.toDouble() == formatVersion && isListOfObjects(root.value(QLatin1String("records")), recordLimit)
        && preferences.isObject() && isListOfObjects(root.value(QLatin1String("media")), mediaLimit);
    if (ok) {
        const QJsonObject prefs = preferences.toObject();
        for (auto it = prefs.begin(); it != prefs.end() && ok; ++it)
            ok = isSafePreference(it.key());
    }
    if (!ok)
        throw WorkspaceError(wrongZip);

    WorkspaceBackup backup;
    const QJsonArray items = root.value(QLatin1String("records")).toArray();
    // Read and sanitized several at a time; the first bad record in the backup's order is the one
    // reported.
    backup.records.resize(items.size());
    WorkspaceRecord* const read = backup.records.data(); // detached once here, not in each worker
    inParallel(items.size(), [&](qsizetype i) {
        const QJsonObject item = items.at(i).toObject();
        const QJsonValue kind = item.value(QLatin1String("kind"));
        const QJsonValue value = item.value(QLatin1String("value"));
        if (!kind.isString() || !value.isObject())
            throw WorkspaceError(QStringLiteral("The backup contains an invalid workspace record."));
        read[i] = sanitized(WorkspaceRecord(kind.toString(), value.toObject()));
        dropRepeatedRevisions(read[i]);
    });
    const QJsonArray media = root.value(QLatin1String("media")).toArray();
    for (const QJsonValue& value : media) {
        const std::optional<WorkspaceBackup::Media> item = WorkspaceBackup::Media::fromJson(value);
        if (!item)
            throw WorkspaceError(QStringLiteral("The backup has an invalid media manifest."));
        backup.media.append(*item);
    }
    validate(backup.records, backup.media);

    if (files.size() != backup.media.size() + 1)
        throw WorkspaceError(QStringLiteral("The ZIP does not match its media manifest."));
    const QString damaged = QStringLiteral("A backup media file is missing or damaged.");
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

// A receipt status that counts as publishing history: running, out, possibly out, or partly out.
bool isPublishingHistory(std::optional<PublicationStatus> status)
{
    return blocksANewAttempt(status) || status == PublicationStatus::partial;
}

// Sets `target` to the existing value of `kept`, else to the value of `from`; removes it when neither exists.
void remember(QJsonObject& object, const QString& target, const QString& from)
{
    if (object.contains(target))
        return;
    if (object.contains(from))
        object.insert(target, object.value(from));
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

WorkspaceBackup::RestorePlan WorkspaceBackup::restorePlan(const QList<WorkspaceRecord>& local) const
{
    QHash<QString, const WorkspaceRecord*> byID;
    byID.reserve(local.size());
    // Every record a receipt with publishing history names (drafts, X articles, any kind).
    QSet<QString> published;
    for (const WorkspaceRecord& record : local) {
        byID.insert(record.id(), &record);
        if (record.kind == RecordKind::publication && isPublishingHistory(record.publicationStatus()))
            published.insert(record[RecordField::draftId]);
    }
    RestorePlan plan;
    for (const WorkspaceRecord& record : records) {
        const WorkspaceRecord* const namesake = byID.value(record.id());
        if (!namesake)
            continue;
        if (namesake->kind != record.kind)
            throw WorkspaceError(QStringLiteral("A backup ID conflicts with a different type of local record."));
        bool kept = false;
        if (record.kind == RecordKind::publication)
            kept = namesake->publicationStatus() == PublicationStatus::published
                || record.publicationStatus() != PublicationStatus::published
                || record[RecordField::draftId] != (*namesake)[RecordField::draftId];
        else if (record.kind == RecordKind::newsletter)
            kept = !(*namesake)[QStringLiteral("remoteId")].isEmpty() || published.contains(record.id());
        else if (record.kind == RecordKind::draft)
            kept = isOnItsWayOut(namesake->scheduleState()) || published.contains(record.id());
        else
            kept = published.contains(record.id());
        if (kept)
            plan.keptIDs.insert(record.id());
        else
            plan.replaced.insert(record.id(), (*namesake)[RecordField::updatedAt]);
    }
    return plan;
}

WorkspaceRecord WorkspaceBackup::restored(WorkspaceRecord record)
{
    if (record.kind == RecordKind::draft) {
        const std::optional<ScheduleStatus> status = record.scheduleState();
        if (status == ScheduleStatus::queued || status == ScheduleStatus::posting || status == ScheduleStatus::due) {
            QJsonObject schedule = record.schedule();
            remember(schedule, QStringLiteral("originalSlotAt"), QString(RecordField::slotAt));
            schedule.insert(RecordField::slotAt, QString());
            schedule.insert(RecordField::status, QStringLiteral("ready"));
            schedule.insert(RecordField::error, QStringLiteral("Restored from backup. Review this post and choose a new time."));
            record.fields.insert(RecordField::schedule, schedule);
        }
    } else if (record.kind == RecordKind::newsletter) {
        QJsonObject fields = record.fields.toObject();
        remember(fields, QStringLiteral("restoreSendEmail"), QStringLiteral("sendEmail"));
        fields.insert(QStringLiteral("sendEmail"), false);
        if (fields.value(QLatin1String("remoteId")).toString().isEmpty()) {
            fields.insert(RecordField::state, QStringLiteral("draft"));
            fields.remove(QStringLiteral("scheduledAt"));
        } else {
            remember(fields, QStringLiteral("restorePreviousState"), QString(RecordField::state));
            fields.insert(RecordField::state, QStringLiteral("uncertain"));
            fields.insert(RecordField::error, QStringLiteral("Check Substack before syncing or sending. An existing "
                                                             "remote schedule may still run there."));
        }
        record.fields = fields;
    } else if (record.kind == RecordKind::publication && record.publicationStatus() != PublicationStatus::published) {
        record.setText(QString(RecordField::status), QStringLiteral("uncertain"));
        record.setText(QString(RecordField::error),
                       QStringLiteral("Restored receipt. Check the platform before another publishing attempt."));
    }
    return record;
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
