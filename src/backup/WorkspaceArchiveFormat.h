#pragma once
// What a backup archive holds and the rules its content meets, shared by the writer and the
// reader: data.json version 2 with the records and the safe preferences, then the images and
// videos the media manifest lists. Records are sanitized on the way in and out (secret-named keys
// dropped at every depth, local video paths and publishing containers dropped), and validation
// checks kinds, ids, project links, the manifest and that every media file a record refers to
// travels with it. All of it is pure and callable from any thread.

#include "backup/WorkingFiles.h"
#include "base/RawValues.h"
#include "workspace/WorkspaceError.h"
#include "workspace/WorkspaceRecord.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::WorkspaceArchive {

inline constexpr QLatin1StringView appName{"quillmere-desktop"};
inline constexpr int formatVersion = 2;
inline constexpr QLatin1StringView dataEntry{"data.json"};
inline constexpr qint64 dataLimit = 104'857'600;
inline constexpr qint64 mediaFileLimit = 4'294'967'296;
inline constexpr qint64 mediaTotalLimit = 68'719'476'736;
inline constexpr qsizetype recordLimit = 100'000;
inline constexpr qsizetype mediaLimit = 10'000;
inline constexpr int deepestLevel = 40;

enum class MediaKind { image, video };

// One item of the media manifest: which image file or local video it is, the entry holding it,
// and the size and SHA-256 of its bytes.
struct Media {
    // None when the manifest names a kind this format does not know.
    std::optional<MediaKind> kind;
    // An image's file name in the workspace's "images" folder.
    std::optional<QString> file;
    // A video's local-video record id.
    std::optional<QString> id;
    QString entry;
    qint64 size = 0;
    QString sha256;

    QJsonObject toJson() const;
    // None when "kind", "entry", "size" or "sha256" is missing or of the wrong JSON type, or the
    // size is no whole number; other keys are ignored.
    static std::optional<Media> fromJson(const QJsonValue& value);
    // Throws WorkspaceError "The backup has an invalid media manifest." unless the item names its
    // image or video consistently, its entry is a backup entry name, its size lies in 1 to 4 GiB
    // and its digest is 64 lower-case hexadecimal digits.
    void validate() const;

    bool operator==(const Media&) const = default;
};

// The record kinds an archive may hold ("tiktok-consent" is never exported).
bool isSupportedKind(const QString& kind);
// The settings that travel under "preferences", by exact key.
bool isSafePreference(const QString& key);
// Whether a key names a credential: lower-cased, without "_" and "-", it is one of the secret
// field names.
bool isSecretField(const QString& key);
// Whether the text is a SHA-256 digest as the archive writes it: 64 lower-case hexadecimal digits.
bool isDigest(const QString& text);
// Whether a "theme" setting value is one the archive carries at its root.
bool isArchivedTheme(const QJsonValue& value);

// The value without any secret-named key, at any depth; `level` is the value's own level. Throws
// WorkspaceError "This backup contains excessively nested data." for a value deeper than level 40.
QJsonValue clean(const QJsonValue& value, int level = 0);
// The record as an archive carries it: fields cleaned, rebuilt through the record constructor, a
// local video without "path" and "mtime", a publication without "containerId" and with empty
// "containers". Sanitizing twice changes nothing.
WorkspaceRecord sanitized(const WorkspaceRecord& record);

// Checks the records and the manifest; throws the first failing rule's WorkspaceError. A failure
// of one record names it, one of a manifest item names its entry.
void validate(const QList<WorkspaceRecord>& records, const QList<Media>& media);

// Runs work(0) … work(count - 1) on the worker pool, a slice of indexes at a time on each thread;
// when some fail, the failure of the lowest index is thrown, as if they had run in order. For work
// on values no other thread changes meanwhile.
void inParallel(qsizetype count, const std::function<void(qsizetype index)>& work);

// A new private working folder (0700) ".transfer-<UUID>" directly inside `parent`, which must
// exist, locked for as long as its hold lives. Throws WorkspaceError when it cannot be made.
working::Folder temporaryDirectory(const QString& parent);

// The record as a failure names it: its kind and title, or its kind and id when it has no title
// of its own (or its position when the id cannot be shown).
QString recordLabel(const WorkspaceRecord& record, qsizetype position);
// `sentence` (ending in a full stop) naming the record it is about.
WorkspaceError recordFailure(const QString& sentence, const WorkspaceRecord& record, qsizetype position);

} // namespace quillmere::WorkspaceArchive

namespace quillmere {
template <> struct RawValueTable<WorkspaceArchive::MediaKind> {
    static constexpr RawValue<WorkspaceArchive::MediaKind> values[]{
        {WorkspaceArchive::MediaKind::image, u"image"}, {WorkspaceArchive::MediaKind::video, u"video"}};
};
} // namespace quillmere
