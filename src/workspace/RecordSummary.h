#pragma once
// What the lists and listings need of a record without its texts: the store keeps one summary per
// stored record, written in the same transaction as the record, so that a list is read from the
// summaries and a record's whole text only when someone opens it. The search texts (reference,
// title, body and subtitle, case-folded) are kept beside them for the library's search.

#include "model/IdeaStage.h"
#include "model/LongFormState.h"
#include "model/PostFormat.h"
#include "model/ScheduleStatus.h"
#include "model/SocialPlatform.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillmere {

struct WorkspaceRecord;

struct RecordSummary {
    // The record's row in the store (its rowid): the key of its summary and its search row.
    qint64 row = 0;
    QString id;
    QString kind;
    QString projectID;
    // False for a record the lists never show (a LinkedIn article that is not a writing-only one).
    bool listed = true;
    bool trashed = false;
    // The record's kind, or "linkedin-article" for a LinkedIn writing-only article.
    QString typeKey;
    // The kind's state word, read as the enum its kind keeps: a draft's schedule status, a long
    // document's state, an idea's stage.
    std::optional<ScheduleStatus> scheduleState;
    std::optional<LongFormState> longFormState;
    std::optional<IdeaStage> ideaStage;
    std::optional<PostFormat> format;
    std::optional<SocialPlatform> platform;
    // The update time in milliseconds since the epoch; none when the stored time is unreadable.
    std::optional<qint64> updated;
    // The update time's text as stored (empty when the record has none); none in a summary a
    // program of an earlier format wrote, which did not keep it.
    std::optional<QString> updatedAt;
    // Whether the record has a video.
    bool video = false;
    QString title;
    QString reference;
    bool bookmarked = false;

    bool operator==(const RecordSummary&) const = default;
};

// The summary of a stored record (as the store reads it, with its project key or content
// reference); `row` is left for the store to fill.
RecordSummary summarize(const WorkspaceRecord& record);

// Appends the text case-folded, as UTF-8: the form the library's search compares. A folded UTF-8
// needle found in folded UTF-8 text always starts and ends on whole characters, so a byte search
// finds what a search of the texts themselves would.
void appendSearchFolded(QByteArray& block, const QString& text);
QByteArray searchFolded(const QString& text);
// The distinct characters of folded UTF-8 text, each once, in code point order, as UTF-8.
QByteArray searchLetters(QByteArrayView folded);

} // namespace quillmere
