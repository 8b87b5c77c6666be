/*
 * Decides which records, settings and media a workspace backup may carry and refuses content that
 * breaks those rules. A record first passes through sanitized, where a quick scan of its JSON text
 * tells whether the recursive copy made by clean is needed at all. Manifest items are read for
 * shape by Media::fromJson, and the free function validate then checks all records and items
 * against each other. Failures gain the name of the record or entry at fault on their way out. The
 * only shared state is a set of constant tables, and inParallel lets callers spread work on
 * separate records over several threads.
 */
#include "backup/WorkspaceArchiveFormat.h"

#include "backup/BackupZip.h"
#include "workspace/RecordKinds.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSet>
#include <QThread>
#include <QUuid>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace quillmere::WorkspaceArchive {

namespace {

// Messages that go through manifestFailure or recordFailure must end in exactly one full stop,
// because both cut the last character before adding the name in brackets.
const QString invalidManifest = QStringLiteral("The backup has an invalid media manifest.");
const QString invalidRecord = QStringLiteral("The backup contains an invalid or duplicate record.");
const QString imagesPrefix = QStringLiteral("media/images/");
const QString videosPrefix = QStringLiteral("media/videos/");

const QSet<QString>& supportedKinds()
{
    // Built on first use and constant afterwards; the language makes that first initialisation
    // safe when several threads arrive together.
    static const QSet<QString> kinds = [] {
        QSet<QString> set;
        for (QLatin1StringView kind :
             {RecordKind::project, RecordKind::draft, RecordKind::source, RecordKind::idea, RecordKind::newsletter,
              RecordKind::script, RecordKind::article, RecordKind::publication, RecordKind::personalInbox,
              RecordKind::discovery, RecordKind::researchFeedback, RecordKind::briefRun, RecordKind::ideaQueueState,
              RecordKind::replyInbox, RecordKind::analyticsDay, RecordKind::analyticsPost, RecordKind::analyticsState,
              RecordKind::r2Object, RecordKind::localVideo})
            set.insert(QString(kind));
        return set;
    }();
    return kinds;
}

const QSet<QString>& safePreferences()
{
    // Matched exactly, case included. Restoring a ZIP backup refuses the whole backup when its
    // preferences hold a key outside this set, so dropping a key here makes backups that carry it
    // unreadable. The theme is absent because it travels at the archive's root and has its own
    // check.
    static const QSet<QString> keys{
        QStringLiteral("studioWritingAgent"),  QStringLiteral("writingMode"),
        QStringLiteral("writingCouncil"),      QStringLiteral("studioWritingModel.antigravity"),
        QStringLiteral("studioWritingModel.codex"), QStringLiteral("studioWritingModel.claude"),
        QStringLiteral("writingConnection"),   QStringLiteral("provider"),
        QStringLiteral("imageProvider"),       QStringLiteral("anthropicModel"),
        QStringLiteral("openaiModel"),         QStringLiteral("geminiModel"),
        QStringLiteral("openaiImageModel"),    QStringLiteral("geminiImageModel"),
        QStringLiteral("anthropicWorkspaceId"), QStringLiteral("personalProfile"),
        QStringLiteral("personalSetupDismissed"), QStringLiteral("ideaQueueTarget"),
        QStringLiteral("onDeviceAssistantHistory")};
    return keys;
}

// Normalised names (lower case, no "_" or "-") of keys that hold credentials or that a JSON
// reader elsewhere might treat as an object's prototype. Besides the usual token and key names,
// the connection service's tickets and every bearer, API, auth and upload token are refused.
const QSet<QString>& secretFields()
{
    // Each entry must already be lower case and free of "_" and "-", or it can never match:
    // "__proto__" is looked up as "proto". Entries must also be ASCII and at most 32 characters
    // long, since mayNeedCleaning compares them as bytes from a buffer of that size.
    static const QSet<QString> names{
        QStringLiteral("apikey"),        QStringLiteral("accesstoken"),  QStringLiteral("refreshtoken"),
        QStringLiteral("idtoken"),       QStringLiteral("clientsecret"), QStringLiteral("secretaccesskey"),
        QStringLiteral("accesskeyid"),   QStringLiteral("password"),     QStringLiteral("authorization"),
        QStringLiteral("cookie"),        QStringLiteral("cookies"),      QStringLiteral("session"),
        QStringLiteral("sessionkey"),    QStringLiteral("token"),        QStringLiteral("credentials"),
        QStringLiteral("privatekey"),    QStringLiteral("signingkey"),   QStringLiteral("codeverifier"),
        QStringLiteral("oauthstate"),    QStringLiteral("uploadurl"),    QStringLiteral("presignedurl"),
        QStringLiteral("proto"),         QStringLiteral("constructor"),  QStringLiteral("prototype"),
        QStringLiteral("managedticket"), QStringLiteral("secret"),       QStringLiteral("bearertoken"),
        QStringLiteral("apitoken"),      QStringLiteral("authtoken"),    QStringLiteral("uploadtoken")};
    return names;
}

// The same names as bytes, for keys read straight from a record's text.
bool isSecretName(QByteArrayView normalised)
{
    static const QSet<QByteArray> names = [] {
        QSet<QByteArray> set;
        for (const QString& name : secretFields())
            set.insert(name.toLatin1());
        return set;
    }();
    // Wraps the caller's bytes without copying them, which is enough for a lookup that ends before
    // the buffer goes away.
    return names.contains(QByteArray::fromRawData(normalised.data(), normalised.size()));
}

// Whether cleaning the object whose JSON text this is could change or refuse it: a key that is,
// or could be, secret-named at any depth (one written with escapes or beyond ASCII is taken to
// be), or nesting close to the deepest level allowed. False only when the object holds nothing
// to take out, so that the cleaned object is the same object.
bool mayNeedCleaning(QByteArrayView text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    int depth = 0;
    while (p < end) {
        const char c = *p++;
        if (c == '{' || c == '[') {
            // The outermost object is depth 1 here but level 0 in clean, so returning at depth 40
            // means a false result vouches for nothing deeper than level 39. The few records near
            // the limit are left to clean, which counts exactly.
            if (++depth >= deepestLevel)
                return true;
            continue;
        }
        if (c == '}' || c == ']') {
            --depth;
            continue;
        }
        if (c != '"')
            continue;
        const char* const start = p;
        bool escaped = false;
        // A backslash skips the character after it too, so an escaped quote does not end the
        // string. Brackets inside strings are passed over here and never reach the depth count.
        while (p < end && *p != '"') {
            if (*p == '\\') {
                escaped = true;
                ++p;
            }
            ++p;
        }
        // The string never closed, so the text cannot be judged by this scan.
        if (p >= end)
            return true;
        const char* const stop = p++;
        const char* next = p;
        while (next < end && (*next == ' ' || *next == '\t' || *next == '\n' || *next == '\r'))
            ++next;
        // Only a string followed by a colon is a key. In {"kind":"token"} the word "token" is a
        // value and is ignored.
        if (next == end || *next != ':')
            continue;
        // A key: its normalised name, as isSecretField reads it.
        if (escaped)
            return true;
        // The longest secret name has 15 characters, so a key that still has characters left after
        // filling 32 cannot be one of them. A longer name added to the table would need a larger
        // buffer.
        char normalised[32];
        qsizetype size = 0;
        bool longer = false;
        for (const char* k = start; k < stop; ++k) {
            const uchar b = uchar(*k);
            // Lower-casing can turn a character beyond ASCII into a plain letter: the Kelvin sign
            // U+212A becomes "k", so a key spelt with it could still normalise to "token".
            if (b >= 0x80)
                return true;
            if (b == '_' || b == '-')
                continue;
            if (size == qsizetype(sizeof normalised)) {
                longer = true;
                break;
            }
            // Folds ASCII capitals only, which suffices because other bytes have already returned.
            // "Access_Token" ends up as "accesstoken".
            normalised[size++] = char(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
        }
        if (!longer && isSecretName(QByteArrayView(normalised, size)))
            return true;
    }
    return false;
}

// Whether the text holds a control or format character (categories Cc and Cf).
bool hasControlOrFormat(const QString& text)
{
    // Works on whole code points, so a character stored as a surrogate pair is judged as one.
    // Format characters matter because some, such as U+202E, reorder the text shown around them.
    for (const char32_t point : QStringView(text).toUcs4()) {
        const QChar::Category category = QChar::category(point);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

WorkspaceError manifestFailure(const QString& sentence, const Media& item)
{
    // Entry names come from a file that may be hostile: shown only when they are plain.
    if (item.entry.isEmpty() || item.entry.size() > 120 || hasControlOrFormat(item.entry))
        return WorkspaceError(sentence);
    return WorkspaceError(sentence.chopped(1) + QStringLiteral(" (") + item.entry + QStringLiteral(")."));
}

// The "file" of an image reference, when the value is an object; none for any other value.
std::optional<QString> referencedImage(const WorkspaceRecord& record, QLatin1StringView key)
{
    // An object without a text "file" gives an empty name, not none, so validate still looks it up
    // among the manifest's images instead of passing over it.
    const QJsonValue value = record.fields.value(key);
    if (!value.isObject())
        return std::nullopt;
    return value.toObject().value(QLatin1String("file")).toString();
}

} // namespace

QJsonObject Media::toJson() const
{
    // An unknown kind is written as empty text, while "file" and "id" are left out altogether when
    // they are not set.
    QJsonObject object{{QStringLiteral("kind"), kind ? rawValue(*kind) : QString()},
                       {QStringLiteral("entry"), entry},
                       {QStringLiteral("size"), size},
                       {QStringLiteral("sha256"), sha256}};
    if (file)
        object.insert(QStringLiteral("file"), *file);
    if (id)
        object.insert(QStringLiteral("id"), *id);
    return object;
}

std::optional<Media> Media::fromJson(const QJsonValue& value)
{
    // A value that is no object converts to an empty one, so the lookups below are harmless before
    // the type check refuses it.
    const QJsonObject object = value.toObject();
    const QJsonValue kind = object.value(QLatin1String("kind"));
    const QJsonValue entry = object.value(QLatin1String("entry"));
    const QJsonValue size = object.value(QLatin1String("size"));
    const QJsonValue sha256 = object.value(QLatin1String("sha256"));
    if (!value.isObject() || !kind.isString() || !entry.isString() || !size.isDouble() || !sha256.isString())
        return std::nullopt;
    const double number = size.toDouble();
    if (number != double(qint64(number)) || qAbs(number) > 9.0e15)
        return std::nullopt;
    Media media;
    // An unknown kind does not fail here. It leaves the field empty, and Media::validate refuses
    // the item because neither of its naming rules then applies.
    media.kind = fromRaw<MediaKind>(kind.toString());
    media.entry = entry.toString();
    media.size = size.toInteger();
    media.sha256 = sha256.toString();
    // A "file" or "id" of another JSON type counts as absent, which matters only if the item's
    // kind needs it.
    if (const QJsonValue file = object.value(QLatin1String("file")); file.isString())
        media.file = file.toString();
    if (const QJsonValue id = object.value(QLatin1String("id")); id.isString())
        media.id = id.toString();
    return media;
}

void Media::validate() const
{
    // Stays false for an unknown kind or a missing name. An image "a.png" must sit at exactly
    // "media/images/a.png". A video "v1" may have any extension, as in "media/videos/v1.mp4", and
    // the dot in the prefix keeps "v1" from claiming "media/videos/v12.mp4".
    bool named = false;
    if (kind == MediaKind::image)
        named = file && entry == imagesPrefix + *file;
    else if (kind == MediaKind::video)
        named = id && entry.startsWith(videosPrefix + *id + QLatin1Char('.'));
    if (!named || !backup::isBackupEntryName(entry) || size < 1 || size > mediaFileLimit || !isDigest(sha256))
        throw WorkspaceError(invalidManifest);
}

bool isSupportedKind(const QString& kind) { return supportedKinds().contains(kind); }

bool isSafePreference(const QString& key) { return safePreferences().contains(key); }

bool isSecretField(const QString& key)
{
    // mayNeedCleaning repeats these steps on raw bytes. A change here must be made there too, or
    // sanitized would take its short way for records that hold a secret key.
    QString normalised = key.toLower();
    normalised.remove(QLatin1Char('_'));
    normalised.remove(QLatin1Char('-'));
    return secretFields().contains(normalised);
}

bool isDigest(const QString& text)
{
    if (text.size() != 64)
        return false;
    // Capitals are refused because the restore compares this text directly with a digest it writes
    // in lower-case hexadecimal.
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

bool isArchivedTheme(const QJsonValue& value)
{
    // A restore leaves out a theme that is not listed here and carries on, whereas an unlisted
    // preference key ends it.
    static const QSet<QString> themes{QStringLiteral("graphite"), QStringLiteral("warm-paper"),
                                      QStringLiteral("native-light"), QStringLiteral("system")};
    return value.isString() && themes.contains(value.toString());
}

QJsonValue clean(const QJsonValue& value, int level)
{
    // Bounds the recursion as well as the data. The outermost value is level 0, so in [[1]] the
    // number is at level 2.
    if (level > deepestLevel)
        throw WorkspaceError(QStringLiteral("This backup contains excessively nested data."));
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        QJsonArray out;
        for (const QJsonValue& element : array)
            out.append(clean(element, level + 1));
        return out;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QJsonObject out;
        for (auto it = object.begin(); it != object.end(); ++it) {
            // A secret key is dropped with everything beneath it without descending, so nesting
            // below it does not count towards the limit.
            if (!isSecretField(it.key()))
                out.insert(it.key(), clean(it.value(), level + 1));
        }
        return out;
    }
    // Text, numbers, booleans and null pass unchanged, as only key names are judged.
    return value;
}

WorkspaceRecord sanitized(const WorkspaceRecord& record)
{
    // Most records hold nothing to take out: they keep their own text, read once for the keys.
    if (record.kind != RecordKind::localVideo && record.kind != RecordKind::publication
        && !mayNeedCleaning(record.fields.toJson()))
        return WorkspaceRecord(record.kind, record.fields);
    // Local videos and publications come this way whatever their keys, because they lose or reset
    // fields that are not secret.
    WorkspaceRecord out(record.kind, clean(record.fields.toObject()).toObject());
    if (out.kind == RecordKind::localVideo) {
        out.fields.remove(QLatin1String("path"));
        out.fields.remove(QLatin1String("mtime"));
    } else if (out.kind == RecordKind::publication) {
        // Inserted even when the publication had no such field, so its sanitized form has an empty
        // list either way.
        out.fields.insert(QLatin1String("containers"), QJsonArray());
        out.fields.remove(QLatin1String("containerId"));
    }
    return out;
}

void validate(const QList<WorkspaceRecord>& records, const QList<Media>& media)
{
    if (records.size() > recordLimit || media.size() > mediaLimit)
        throw WorkspaceError(QStringLiteral("This backup has too many records or files."));

    // Ids are gathered before any record is judged, so a record may precede its project, and a
    // draft its video, in the list.
    QSet<QString> projects;
    QSet<QString> localVideos;
    for (const WorkspaceRecord& record : records) {
        if (record.kind == RecordKind::project)
            projects.insert(record.id());
        else if (record.kind == RecordKind::localVideo)
            localVideos.insert(record.id());
    }
    QSet<QString> ids;
    ids.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        const WorkspaceRecord& record = records[i];
        const QString id = record.id();
        const QString project = record.projectID();
        // Ids must be unique across all kinds, so a project and a draft cannot share one. An empty
        // project id is accepted; any other must belong to a project in this same list.
        if (!isSupportedKind(record.kind) || id.isEmpty() || id.size() > 500 || hasControlOrFormat(id)
            || ids.contains(id) || (!project.isEmpty() && !projects.contains(project)))
            throw recordFailure(invalidRecord, record, i);
        ids.insert(id);
    }

    QSet<QString> entries;
    QSet<QString> videoIDs;
    QSet<QString> images;
    qint64 total = 0;
    for (const Media& item : media) {
        try {
            // Must come before the checks below, which rely on a known kind, a present name and a
            // size within range. The item's own failure does not say which item it was, so it is
            // caught and raised again with the entry.
            item.validate();
        } catch (const WorkspaceError& error) {
            throw manifestFailure(error.message(), item);
        }
        if (entries.contains(item.entry))
            throw manifestFailure(QStringLiteral("The backup repeats a media path."), item);
        entries.insert(item.entry);
        if (item.kind == MediaKind::video && item.id) {
            // Different entries can still name one video, such as "media/videos/v1.mp4" and
            // "media/videos/v1.mov". Images need no such check, since the entry fixes the file
            // name.
            if (videoIDs.contains(*item.id))
                throw manifestFailure(QStringLiteral("The backup repeats a video."), item);
            videoIDs.insert(*item.id);
        }
        // Cannot overflow: each size is at most 4 GiB and the sum is tested after each addition,
        // so it never gets past 68 GiB.
        total += item.size;
        if (total > mediaTotalLimit)
            throw WorkspaceError(QStringLiteral("This backup exceeds 64 GB of media."));
        if (item.kind == MediaKind::image && item.file)
            images.insert(*item.file);
    }

    // The links are checked from records to media only; a listed file that no record refers to is
    // accepted.
    const QString missingImage = QStringLiteral("A workspace image is missing from the backup.");
    for (qsizetype i = 0; i < records.size(); ++i) {
        const WorkspaceRecord& record = records[i];
        QList<QLatin1StringView> imageKeys;
        if (record.kind == RecordKind::draft)
            imageKeys = {RecordField::image, RecordField::videoThumbnail};
        else if (record.kind == RecordKind::idea)
            imageKeys = {RecordField::image};
        else if (record.kind == RecordKind::newsletter)
            imageKeys = {QLatin1StringView("coverImage")};
        for (QLatin1StringView key : imageKeys) {
            // A field that is missing or is no object counts as having no image and is passed
            // over.
            const std::optional<QString> file = referencedImage(record, key);
            if (file && !images.contains(*file))
                throw recordFailure(missingImage, record, i);
        }
        if (record.kind == RecordKind::draft) {
            const QJsonValue video = record.fields.value(RecordField::video);
            if (video.isObject()) {
                const QString id = video.toObject().value(QLatin1String("id")).toString();
                // A draft's video needs both its file in the manifest and its local-video record.
                // A video object without an "id" gives empty text, which fails here because empty
                // record ids were refused above.
                if (!videoIDs.contains(id) || !localVideos.contains(id))
                    throw recordFailure(QStringLiteral("A draft video is missing from the backup."), record, i);
            }
        } else if (record.kind == RecordKind::localVideo && !videoIDs.contains(record.id())) {
            throw recordFailure(QStringLiteral("A workspace video is missing from the backup."), record, i);
        }
    }
}

void inParallel(qsizetype count, const std::function<void(qsizetype index)>& work)
{
    // Slices of a few dozen indexes: enough to keep the threads' start-up small beside the work.
    const qsizetype slice = std::clamp<qsizetype>(count / (4 * std::max(1, QThread::idealThreadCount())), 1, 32);
    // One slot for each index, sized before the threads start, so each writes only its own
    // elements and no lock is needed.
    std::vector<std::exception_ptr> failures(static_cast<size_t>(count));
    std::vector<qsizetype> starts;
    // With an ideal thread count of 8, 1,000 indexes give slices of 31, the last holding 8;
    // 100,000 reach the cap of 32, and 10 the floor of 1. A count of zero gives no slices and no
    // work.
    for (qsizetype start = 0; start < count; start += slice)
        starts.push_back(start);
    // Returns only once all slices are done, which keeps the captured references valid and lets
    // the failures be read without a lock.
    QtConcurrent::blockingMap(starts, [&](qsizetype start) {
        for (qsizetype i = start; i < std::min(count, start + slice); ++i) {
            try {
                work(i);
            } catch (...) {
                // Kept instead of thrown, so the remaining indexes still run; a failure does not
                // stop the work early.
                failures[size_t(i)] = std::current_exception();
            }
        }
    });
    // Walking in index order makes the reported failure independent of which thread failed first.
    for (const std::exception_ptr& failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}

working::Folder temporaryDirectory(const QString& parent)
{
    // The caller has to remove the folder. Staging a ZIP wraps it in a guard that deletes it
    // unless the staging succeeds.
    return working::makeFolder(parent, QLatin1StringView(".transfer-"),
                               QStringLiteral("Couldn\u2019t create a working folder in %1: %2."));
}

QString recordLabel(const WorkspaceRecord& record, qsizetype position)
{
    // The kind may be arbitrary text, since validate also labels records whose kind it has just
    // refused.
    const QString kind = hasControlOrFormat(record.kind) || record.kind.size() > 40 ? QStringLiteral("record") : record.kind;
    // Turns line breaks and runs of spaces into single spaces first, so a title is not rejected as
    // holding control characters merely because it spans lines.
    QString title = record.title().simplified();
    if (!title.isEmpty() && title != QLatin1String("Untitled") && !hasControlOrFormat(title)) {
        // Keeps 59 characters and adds the ellipsis, so a shortened title is 60 long.
        if (title.size() > 60)
            title = title.left(59) + QChar(0x2026);
        return kind + QStringLiteral(" \u201C") + title + QStringLiteral("\u201D");
    }
    const QString id = record.id();
    // Tighter than the 500 characters validate allows: a valid id of 65 or more is too long for a
    // message and gives way to the position.
    if (!id.isEmpty() && id.size() <= 64 && !hasControlOrFormat(id))
        return kind + QLatin1Char(' ') + id;
    // Positions are counted from zero in the code and from one in the message, so index 0 reads
    // "at position 1".
    return kind + QStringLiteral(" at position ") + QString::number(position + 1);
}

WorkspaceError recordFailure(const QString& sentence, const WorkspaceRecord& record, qsizetype position)
{
    // For a record of kind "draft" titled Launch, "A workspace image is missing from the backup."
    // becomes "A workspace image is missing from the backup (draft “Launch”)."
    return WorkspaceError(sentence.chopped(1) + QStringLiteral(" (") + recordLabel(record, position) + QStringLiteral(")."));
}

} // namespace quillmere::WorkspaceArchive
