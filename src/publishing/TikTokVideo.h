#pragma once
// A TikTok video post's local file, checked before the plan is built: an MP4, MOV or WebM of at
// most 4 GiB that is a regular file and no link, with a frame rate TikTok takes, hashed, and
// unchanged while it was hashed. Also the byte ranges it is uploaded in and the cover frame the
// writer chose, in milliseconds. The TikTok publisher calls these; they write nothing.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere {

class WorkspaceRecord;

struct TikTokVideo {
    qint64 size = 0;  // bytes, 1 to 4,294,967,296
    QString hash = {}; // SHA-256, 64 lowercase hexadecimal digits
    double duration = 0; // seconds
    QString type = {}; // "video/mp4", "video/quicktime" or "video/webm"
    // The file's content modification time when checked, in nanoseconds since 1970.
    std::optional<qint64> modified = std::nullopt;

    bool operator==(const TikTokVideo&) const = default;

    struct Range {
        qint64 start = 0; // first byte
        qint64 end = 0;   // one past the last byte
        bool operator==(const Range&) const = default;
    };
    // The half-open byte ranges the file is uploaded in: 32 MiB each (the whole file when smaller),
    // the last one carrying the remainder, so at most 128 ranges and none above 64 MiB.
    QList<Range> ranges() const;

    // Whether the file at `path` (opened without following a link or waiting), or the file open
    // as `descriptor`, is still a regular file of `size` bytes with the modification time seen
    // when it was checked; the upload asks it of the file it opened before TikTok hears of it.
    bool isUnchanged(const QString& path) const;
    bool isUnchanged(int descriptor) const;

    // Checks the file off the main thread (the hashing too) and describes it. The file is opened
    // once, and its probe, its hash and its attributes all come from that descriptor, never from
    // the name again. Throws WorkspaceError:
    // "Choose an MP4, MOV, or WebM video up to 4 GB." (unknown extension, not a regular file, a
    // link, empty or above 4 GiB); the video reader's sentences when it cannot be read, is over ten
    // minutes or of a size outside 360 to 4,096 pixels; "TikTok requires 23–60 frames per second."
    // for a known rate outside that (a rate the file does not tell is left to TikTok); "The video
    // changed. Attach it again." when its size or modification time moved while it was hashed;
    // and a sentence naming the failure when its attributes or bytes cannot be read.
    static QCoro::Task<TikTokVideo> inspect(QString path);

    // The draft's "tiktokCoverTime" in whole milliseconds, halves away from zero; none when blank.
    // Throws WorkspaceError "Enter a cover frame in seconds within the attached TikTok video." for
    // text that is not a plain number, a negative number, one above 600, or one not before the end
    // of the draft's video (its "video" object's "duration", which must be there).
    static std::optional<qint64> coverTimestamp(const WorkspaceRecord& draft);
};

} // namespace quillmere
