#pragma once
// Every stored item: a kind plus a loosely typed JSON object of fields.

#include "base/JsonObjectText.h"
#include "base/RawValues.h"
#include "model/IdeaStage.h"
#include "model/InboxStatuses.h"
#include "model/LongFormState.h"
#include "model/PostFormat.h"
#include "model/PublicationStatus.h"
#include "model/ScheduleStatus.h"
#include "model/SocialPlatform.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace quillmere {

// The one media slot a draft fills; the raw values are also the slot keys.
enum class DraftMediaKind { image, video };
inline constexpr std::array<DraftMediaKind, 2> allDraftMediaKinds{DraftMediaKind::image, DraftMediaKind::video};
template <> struct RawValueTable<DraftMediaKind> {
    static constexpr RawValue<DraftMediaKind> values[]{
        {DraftMediaKind::image, u"image"}, {DraftMediaKind::video, u"video"}};
};

// The stored time format: ISO 8601 in UTC with milliseconds and "Z".
QString workspaceTimestamp(const QDateTime& moment);

// Newsletters, scripts and articles: the long documents, whose text is their "body".
bool isLongFormKind(const QString& kind);

struct WorkspaceRecord {
    QString kind;
    json::ObjectText fields;

    WorkspaceRecord() = default;
    // Every record from storage, a backup or newRecord passes through here: ideas lose their
    // platform keys.
    WorkspaceRecord(QString kind, json::ObjectText fields);

    // A fresh record with a new id, createdAt and updatedAt both `now` and the kind's defaults.
    static WorkspaceRecord newRecord(const QString& kind, const QString& projectID, const QDateTime& now);

    // The field as text; empty when missing or not text.
    QString operator[](QAnyStringView key) const;
    // Stores the text under the key (an empty text is stored, not removed).
    void setText(const QString& key, const QString& text) { fields.insert(key, text); }

    QString id() const;
    QString projectID() const;
    // The key of the main text for this kind: "text", "body" or "content".
    QString bodyKey() const;
    QString body() const;
    QString title() const;
    QString draftTitle() const;
    QJsonObject schedule() const;
    // The schedule's status word as stored (shown and copied as it is); empty when missing.
    QString scheduleStatus() const;
    // The stored state words, read as their enums here and nowhere else; none when the word is
    // missing, not text, or not one the enum knows. Each reads the field its kind keeps it in:
    // the schedule's status of a draft, the `state` of a newsletter, script or article, and the
    // `status` of a publication, an idea, a reply or a suggestion.
    std::optional<ScheduleStatus> scheduleState() const;
    std::optional<LongFormState> longFormState() const;
    std::optional<PublicationStatus> publicationStatus() const;
    std::optional<IdeaStage> ideaStage() const;
    std::optional<ReplyStatus> replyStatus() const;
    std::optional<SuggestionStatus> suggestionStatus() const;
    // The `platform` and `format` words, read as their enums; none when missing, not text or not a
    // word the enum knows. The words themselves stay stored as they are.
    std::optional<SocialPlatform> platform() const;
    std::optional<PostFormat> postFormat() const;
    QList<QJsonObject> comments() const;
    std::optional<QString> referenceID() const;
    QMap<QString, QString> draftVersions() const;
    bool isBookmarked() const;
    bool isPublishedContent() const;
    bool offersPostNow() const;
    bool matchesID(const QString& text) const;
    bool isLinkedInWritingArticle() const;
    // Ids of revision requests already applied; empty unless an array of texts.
    QStringList appliedRevisionCommentIDs() const;

    // Sets updatedAt to `now`, or just past the given (or own) previous time when that is not earlier.
    void markUpdated(const QDateTime& now, const std::optional<QString>& previous = std::nullopt);
    void setDraftMedia(const QJsonObject& media, DraftMediaKind kind);
    void prepareDraftForSave();

    bool operator==(const WorkspaceRecord&) const = default;
};

} // namespace quillmere

// Records move as their bytes, so that taking one out of a long list is a memmove.
Q_DECLARE_TYPEINFO(quillmere::WorkspaceRecord, Q_RELOCATABLE_TYPE);
