/*
 * Wraps a record's kind and JSON fields, and turns the loosely typed fields into safe answers:
 * text, optional enum values, lists and yes-or-no rules. Reads go through the string accessor or a
 * type check, so a missing or wrongly typed field reads as empty, and the kind decides which field
 * holds the title and the body. Draft titles are worked out from the stored title and the body,
 * both when shown and when the draft is prepared for saving. The writing methods change the fields
 * in memory only; updatedAt moves only through markUpdated, which the other writers do not call.
 */
#include "workspace/WorkspaceRecord.h"

#include "model/SocialPlatform.h"
#include "base/Json.h"
#include "base/IsoTime.h"
#include "model/ScheduleDate.h"
#include "workspace/RecordLookup.h"
#include "workspace/RecordKinds.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>

namespace quillmere {

namespace {

QString key(const char* text) { return QString::fromLatin1(text); }

// Draft title patterns, compiled once.
enum class TitlePattern { attachSuffix, bareMediaName, bareLink, sentenceEnd };

// The enum value is the index into the array below, so the patterns must stay in the order of
// TitlePattern. The table is built on first use and shared by later calls.
const QRegularExpression& pattern(TitlePattern which)
{
    // The first pattern finds a trailing note such as "(attach clip.mp4)"; the next two accept
    // text that is nothing but a media file name or a link. The last needs white space or the end
    // after the punctuation, so "v2.5 is out. Enjoy" ends its first sentence after "out." and not
    // inside "v2.5".
    static const QRegularExpression patterns[] = {
        QRegularExpression(
            QStringLiteral(R"((?i)\s*\(attach\s+(?:https?://[^\r\n]+|[^\r\n]+\.(?:mp4|mov|webm|png|jpe?g|webp))\)\s*$)"),
            QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(QStringLiteral(R"((?i)^[^\s]+\.(?:mp4|mov|webm|png|jpe?g|webp)(?:[?#]\S*)?$)"),
                           QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(QStringLiteral(R"((?i)^https?://\S+$)"), QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(QStringLiteral(R"([.!?](?=\s|$))"), QRegularExpression::UseUnicodePropertiesOption),
    };
    return patterns[static_cast<int>(which)];
}

constexpr TitlePattern attachSuffix = TitlePattern::attachSuffix;
constexpr TitlePattern bareMediaName = TitlePattern::bareMediaName;
constexpr TitlePattern bareLink = TitlePattern::bareLink;
constexpr TitlePattern sentenceEnd = TitlePattern::sentenceEnd;

bool matches(TitlePattern source, const QString& text) { return pattern(source).match(text).hasMatch(); }

// Lines split at every newline character (CR LF counts as one), empty lines dropped.
QStringList bodyLines(const QString& text)
{
    QStringList lines;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Besides LF and CR this covers vertical tab, form feed, next line, and the Unicode line
        // and paragraph separators.
        const bool newline = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
        if (!newline) {
            current.append(text[i]);
            continue;
        }
        if (c == 0x0D && i + 1 < text.size() && text[i + 1].unicode() == 0x0A)
            ++i;
        if (!current.isEmpty())
            lines.append(current);
        current.clear();
    }
    // Text that does not end in a newline still has its last line waiting here.
    if (!current.isEmpty())
        lines.append(current);
    return lines;
}

// Keeps the first sentence, or the whole line if no sentence end is found, and cuts it at a word
// boundary when it exceeds 100 characters.
QString shortenTitleLine(const QString& line)
{
    QString result = line;
    const auto end = pattern(sentenceEnd).match(line);
    if (end.hasMatch())
        result = line.left(end.capturedEnd());
    const QString first = lookup::firstCharacters(result, 100);
    if (first.size() == result.size())
        return result;
    // The last word within 101 characters is dropped because the cut may fall inside it. Joining
    // with single spaces also collapses runs of white space. One unbroken word of 150 letters
    // leaves no words, so its first 100 letters are returned.
    const QString head = lookup::firstCharacters(result, 101);
    QStringList words = head.split(QRegularExpression(QStringLiteral("\\s+"),
                                                      QRegularExpression::UseUnicodePropertiesOption),
                                   Qt::SkipEmptyParts);
    if (!words.isEmpty())
        words.removeLast();
    const QString joined = words.join(u' ');
    return joined.isEmpty() ? first : joined;
}

} // namespace

QString workspaceTimestamp(const QDateTime& moment) { return isotime::write(moment); }

WorkspaceRecord::WorkspaceRecord(QString kind_, json::ObjectText fields_)
    : kind(std::move(kind_)), fields(std::move(fields_))
{
    // The parameters have been moved from by now, so the members are read. The clean-up runs for
    // stored ideas as well as new ones.
    if (kind == RecordKind::idea) {
        // Ideas are platform-neutral.
        for (QLatin1StringView name : {RecordField::platform, RecordField::format, QLatin1StringView("suggestedPlatforms"),
                                       QLatin1StringView("platforms")})
            if (fields.contains(name))
                fields.remove(name);
    }
}

// Both timestamps start out equal, and an empty project id leaves the field out instead of storing
// an empty string. Kinds without a branch below get only these common fields.
WorkspaceRecord WorkspaceRecord::newRecord(const QString& kind, const QString& projectID, const QDateTime& now)
{
    const QString stamp = workspaceTimestamp(now);
    QJsonObject f{{RecordField::id, QUuid::createUuid().toString(QUuid::WithoutBraces).toLower()},
                  {RecordField::createdAt, stamp},
                  {RecordField::updatedAt, stamp}};
    if (!projectID.isEmpty())
        f.insert(RecordField::projectId, projectID);
    if (kind == RecordKind::project) {
        f.insert(RecordField::color, key("#C4613C"));
        f.insert(RecordField::icon, key("dot"));
    } else if (kind == RecordKind::draft) {
        f.insert(RecordField::platform, rawValue(SocialPlatform::x));
        f.insert(RecordField::format, rawValue(PostFormat::post));
        f.insert(RecordField::status, key("draft"));
    } else if (kind == RecordKind::idea) {
        f.insert(RecordField::status, rawValue(IdeaStage::draft));
        // The calendar day is taken in the time zone that now carries.
        f.insert(key("date"), now.date().toString(QStringLiteral("yyyy-MM-dd")));
    } else if (kind == RecordKind::newsletter) {
        f.insert(RecordField::state, rawValue(LongFormState::draft));
        f.insert(RecordField::sendEmail, true);
        f.insert(RecordField::audience, key("everyone"));
    } else if (kind == RecordKind::script) {
        f.insert(RecordField::platform, key("youtube"));
        f.insert(RecordField::state, rawValue(LongFormState::draft));
        f.insert(RecordField::body, QString());
    } else if (kind == RecordKind::article) {
        f.insert(RecordField::platform, rawValue(SocialPlatform::x));
        f.insert(RecordField::state, rawValue(LongFormState::draft));
        f.insert(RecordField::body, QString());
    }
    return WorkspaceRecord(kind, f);
}

bool isLongFormKind(const QString& kind)
{
    return kind == RecordKind::newsletter || kind == RecordKind::script || kind == RecordKind::article;
}

// Missing, null and non-string values all come back as an empty string, so callers cannot tell
// them from stored empty text.
QString WorkspaceRecord::operator[](QAnyStringView name) const
{
    const QJsonValue value = fields.value(name);
    return value.isString() ? value.toString() : QString();
}

QString WorkspaceRecord::id() const { return (*this)[RecordField::id]; }
QString WorkspaceRecord::projectID() const { return (*this)[RecordField::projectId]; }

// Drafts and the remaining kinds fall through to content. A kind added to isLongFormKind also has
// its text looked up under body from then on.
QString WorkspaceRecord::bodyKey() const
{
    if (kind == RecordKind::source || kind == RecordKind::idea || kind == RecordKind::replyInbox)
        return RecordField::text;
    if (isLongFormKind(kind))
        return RecordField::body;
    return RecordField::content;
}

QString WorkspaceRecord::body() const { return (*this)[bodyKey()]; }

QString WorkspaceRecord::title() const
{
    QString result;
    if (kind == RecordKind::project)
        result = (*this)[RecordField::name];
    else if (kind == RecordKind::idea)
        result = (*this)[RecordField::topic];
    else if (kind == RecordKind::replyInbox)
        result = (*this)[RecordField::author];
    else if (kind == RecordKind::draft)
        result = draftTitle();
    else
        result = (*this)[RecordField::title];
    return result.isEmpty() ? QStringLiteral("Untitled") : result;
}

// A plain stored title wins. One that is empty, carries an attach note, or is just a file name or
// link gives way to the first usable body line. "Launch day (attach clip.mp4)" with an empty body
// falls back to "Launch day"; a bare "clip.mp4" yields an empty title, which title() shows as
// "Untitled".
QString WorkspaceRecord::draftTitle() const
{
    const QString t = (*this)[RecordField::title].trimmed();
    QString s = t;
    s.replace(pattern(attachSuffix), QString());
    const QString videoName = fields.value(RecordField::video).toObject().value(RecordField::name).toString();
    // With neither a title nor a video name, the two empty strings compare equal. The result is
    // the same, because the stripped title is empty too.
    const bool placeholder = t == videoName || matches(bareMediaName, t) || matches(bareLink, t);
    if (!t.isEmpty() && s == t && !placeholder)
        return t;
    for (const QString& raw : bodyLines(body())) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || matches(bareLink, line) || matches(bareMediaName, line))
            continue;
        return shortenTitleLine(line);
    }
    return placeholder ? QString() : s;
}

QJsonObject WorkspaceRecord::schedule() const { return fields.value(RecordField::schedule).toObject(); }

// This status sits inside the schedule object and is separate from the record's own status field.
QString WorkspaceRecord::scheduleStatus() const
{
    const QJsonValue status = schedule().value(RecordField::status);
    return status.isString() ? status.toString() : QString();
}

std::optional<ScheduleStatus> WorkspaceRecord::scheduleState() const { return fromRaw<ScheduleStatus>(scheduleStatus()); }

std::optional<LongFormState> WorkspaceRecord::longFormState() const
{
    return fromRaw<LongFormState>((*this)[RecordField::state]);
}

// Publication, idea, reply and suggestion states all read the same status field as different
// enums. None of them checks the kind, so the caller must pick the reader that fits the record.
std::optional<PublicationStatus> WorkspaceRecord::publicationStatus() const
{
    return fromRaw<PublicationStatus>((*this)[RecordField::status]);
}

std::optional<IdeaStage> WorkspaceRecord::ideaStage() const { return fromRaw<IdeaStage>((*this)[RecordField::status]); }

std::optional<ReplyStatus> WorkspaceRecord::replyStatus() const { return fromRaw<ReplyStatus>((*this)[RecordField::status]); }

std::optional<SuggestionStatus> WorkspaceRecord::suggestionStatus() const
{
    return fromRaw<SuggestionStatus>((*this)[RecordField::status]);
}

std::optional<SocialPlatform> WorkspaceRecord::platform() const { return fromRaw<SocialPlatform>((*this)[RecordField::platform]); }

std::optional<PostFormat> WorkspaceRecord::postFormat() const { return fromRaw<PostFormat>((*this)[RecordField::format]); }

// Entries that are not objects are skipped, so positions in this list can differ from those in the
// stored array.
QList<QJsonObject> WorkspaceRecord::comments() const
{
    QList<QJsonObject> result;
    for (const QJsonValue& value : fields.value(RecordField::reviewComments).toArray())
        if (value.isObject())
            result.append(value.toObject());
    return result;
}

std::optional<QString> WorkspaceRecord::referenceID() const
{
    const QString reference = (*this)[RecordField::referenceId];
    if (reference.isEmpty())
        return std::nullopt;
    return reference;
}

QMap<QString, QString> WorkspaceRecord::draftVersions() const
{
    QMap<QString, QString> result;
    const QJsonObject versions = fields.value(RecordField::versions).toObject();
    for (auto it = versions.begin(); it != versions.end(); ++it)
        if (it.value().isString())
            result.insert(it.key(), it.value().toString());
    return result;
}

// Only a JSON true counts; the number 1 or the text "true" does not.
bool WorkspaceRecord::isBookmarked() const
{
    const QJsonValue value = fields.value(RecordField::bookmarked);
    return value.isBool() && value.toBool();
}

// Each kind keeps its own evidence: drafts in the schedule, newsletters in the long-form state,
// and articles in that state or in a non-empty article URL. Other kinds, scripts included, are not
// reported as published.
bool WorkspaceRecord::isPublishedContent() const
{
    if (kind == RecordKind::draft)
        return scheduleState() == ScheduleStatus::posted;
    if (kind == RecordKind::newsletter)
        return longFormState() == LongFormState::published;
    if (kind == RecordKind::article)
        return longFormState() == LongFormState::published || !(*this)[RecordField::articleURL].isEmpty();
    return false;
}

// Requires a draft that is not a manual quote, is not possibly out already, and has a recognised
// platform. The body must hold more than white space, even when media is attached.
bool WorkspaceRecord::offersPostNow() const
{
    if (kind != RecordKind::draft)
        return false;
    const QJsonValue manualQuote = fields.value(RecordField::manualQuote);
    if (manualQuote.isBool() && manualQuote.toBool())
        return false;
    if (mayAlreadyBeOut(scheduleState()))
        return false;
    // The publisher posts directly to every platform there is.
    if (!platform())
        return false;
    return !body().trimmed().isEmpty();
}

// The id must match exactly, while the reference is compared with the upper-cased input, so " q-12
// " finds a stored Q-12.
bool WorkspaceRecord::matchesID(const QString& text) const
{
    const QString trimmed = text.trimmed();
    if (trimmed == id())
        return true;
    const auto reference = referenceID();
    return reference && *reference == trimmed.toUpper();
}

bool WorkspaceRecord::isLinkedInWritingArticle() const
{
    const QJsonValue writingOnly = fields.value(key("writingOnly"));
    return kind == RecordKind::article && platform() == SocialPlatform::linkedin
        && writingOnly.isBool() && writingOnly.toBool();
}

QStringList WorkspaceRecord::appliedRevisionCommentIDs() const
{
    return json::strings(fields.value(RecordField::appliedRevisionCommentIDs)).value_or(QStringList());
}

// Keeps updatedAt moving forward even if the clock stands still or goes back. With a previous time
// of 12:00:00.500 and now at .501, the stamp becomes .502; with now at .600 it is simply now. A
// given previous value replaces the record's own, and one that cannot be parsed leaves now in use.
void WorkspaceRecord::markUpdated(const QDateTime& now, const std::optional<QString>& previous)
{
    const QString before = previous ? *previous : (*this)[RecordField::updatedAt];
    // The stored format has four year digits; past its last moment a time could not be read back,
    // so a time standing there stays there rather than going forward or back.
    static const QDateTime latest(QDate(9999, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc());
    QDateTime next = now;
    if (const auto parsed = scheduleDate(before)) {
        // From 9999-12-31 23:59:59.999 the bump would reach the year 10000, so the cap brings it
        // back to the same moment.
        const QDateTime bumped = parsed->addMSecs(2);
        if (bumped >= now)
            next = std::min(bumped, std::max(latest, *parsed));
    }
    fields.insert(RecordField::updatedAt, workspaceTimestamp(next));
}

// A draft holds an image or a video, not both. Thumbnail and cover time belong to one particular
// video, so they survive only when the video being set has the same id as the stored one.
void WorkspaceRecord::setDraftMedia(const QJsonObject& media, DraftMediaKind kind_)
{
    auto idOf = [](const QJsonValue& value) -> std::optional<QString> {
        const QJsonValue id = value.toObject().value(RecordField::id);
        if (!id.isString())
            return std::nullopt;
        return id.toString();
    };
    bool keepVideoChoices = false;
    // This comparison has to come before the insert below, which overwrites the stored video.
    if (kind_ == DraftMediaKind::video)
        keepVideoChoices = idOf(media) == idOf(fields.value(RecordField::video));
    if (!keepVideoChoices) {
        fields.remove(RecordField::videoThumbnail);
        fields.remove(RecordField::tiktokCoverTime);
    }
    const DraftMediaKind other = kind_ == DraftMediaKind::image ? DraftMediaKind::video : DraftMediaKind::image;
    // The raw value of the media kind doubles as the field name.
    fields.insert(rawValue(kind_), media);
    fields.remove(rawValue(other));
}

// Stores the worked-out title, so later body edits do not change it as long as it reads as a plain
// title. Fields that apply only to replies or to LinkedIn are dropped, so switching format or
// platform leaves no stale values. The kind is not checked, so callers must pass drafts only.
void WorkspaceRecord::prepareDraftForSave()
{
    fields.insert(RecordField::title, draftTitle());
    if (postFormat() != PostFormat::reply)
        fields.remove(RecordField::replyTo);
    if (platform() != SocialPlatform::linkedin)
        fields.remove(RecordField::linkedinDestination);
    fields.insert(RecordField::sample, false);
}

} // namespace quillmere
