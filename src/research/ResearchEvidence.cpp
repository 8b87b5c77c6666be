/*
 * Builds the numbered evidence list, checks a generated idea against the item it cites, and
 * resolves a stored citation later. ideaEvidence gives out the ids, and buildIdea looks an idea's
 * "sourceId" up in the list it is handed, so that must be the list whose ids the idea was written
 * from. buildIdea stores the cited item's name and address and, for a saved reference, its record
 * id. citedEvidence reads these back, trying the record id first, then the address, then the name.
 */
#include "research/ResearchEvidence.h"

#include "base/UnicodeText.h"
#include "model/ScheduleDate.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "providers/ContentStudio.h"
#include "settings/PersonalProfile.h"
#include "social/x/XQuoteComposer.h"

#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace quillmere {

namespace {

const QString referenceType = QStringLiteral("reference");

// A whole number stored as JSON, or nothing.
std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    // A count stored as text, such as "12", is not a JSON number and gives nothing.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The bound lies just under 2^53 (about 9.007e15), so an accepted double holds its whole
    // number exactly and the cast below stays in range. 12.5 fails because its floor is 12.
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 9.0e15)
        return std::nullopt;
    return qint64(number);
}

// The writer's research platforms; "x" and "news" when the profile is missing or does not pass.
QStringList researchPlatforms(const QJsonObject& settings)
{
    const QStringList fallback{QStringLiteral("x"), QStringLiteral("news")};
    const QJsonValue stored = settings.value(QStringLiteral("personalProfile"));
    if (!stored.isObject())
        return fallback;
    // normalized may throw on a stored profile, which leads to the fallback. If it succeeds but
    // holds no "researchSources", the empty list is returned as it is, and ideaEvidence then takes
    // no research item.
    try {
        QStringList platforms;
        for (const QJsonValue& value : personal_profile::normalized(stored.toObject()).value(QStringLiteral("researchSources")).toArray())
            platforms << value.toString();
        return platforms;
    } catch (const std::exception&) {
        return fallback;
    }
}

// An https address with a host and no user name or password; the scheme is compared as written.
bool isSecureAddress(const QString& text)
{
    if (!text.startsWith(QLatin1String("https:")))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && url.userName().isEmpty() && url.password().isEmpty();
}

QList<WorkspaceRecord> references(const Workspace& workspace, const QString& projectID)
{
    return listedProjectRecords(workspace, {RecordKind::source}, projectID);
}

// The form citedEvidence returns for a saved reference. The text is cut at 2000 characters, the
// same length ideaEvidence offers for a reference, so drafting sees the passage the idea was based
// on.
QJsonObject referenceForm(const WorkspaceRecord& reference)
{
    return {{QStringLiteral("title"), reference.title()},
            {QStringLiteral("text"), unicodeText::leadingCharacters(reference.body(), 2000)},
            {QStringLiteral("url"), reference[RecordField::url]}};
}

} // namespace

QJsonObject IdeaEvidence::fields() const
{
    // The presence of referenceID alone decides the type; the record id itself is not put into the
    // object. Saved references carry an empty platform here.
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("type"), referenceID ? referenceType : QStringLiteral("research")},
                       {QStringLiteral("title"), name},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("url"), address},
                       {QStringLiteral("platform"), platform}};
    // The test is for presence, not for a value above zero: a stored count of 0 is sent, an
    // unknown count leaves its key out.
    if (likes)
        object.insert(QStringLiteral("likes"), double(*likes));
    if (reposts)
        object.insert(QStringLiteral("reposts"), double(*reposts));
    return object;
}

namespace research {

QList<WorkspaceRecord> research(const ContentStudio& studio, const QString& projectID)
{
    return listedProjectRecords(studio.workspace(), {RecordKind::discovery}, projectID);
}

QList<IdeaEvidence> ideaEvidence(const ContentStudio& studio, const QString& projectID,
                                 const QList<WorkspaceRecord>& recent, const QDateTime& now)
{
    const Workspace& workspace = studio.workspace();
    // One set of addresses serves the whole method: those cited by recent ideas, then those of
    // items taken below. Addresses are compared as exact text, so two spellings of one page count
    // as two.
    QSet<QString> used;
    for (const WorkspaceRecord& idea : recent) {
        // toObject gives an empty object when "source" is missing or of another type, so such an
        // idea blocks no address.
        const QJsonValue address = idea.fields.value(QStringLiteral("source")).toObject().value(RecordField::url);
        if (address.isString() && !address.toString().isEmpty())
            used.insert(address.toString());
    }
    const QStringList platforms = researchPlatforms(workspace.settings());
    // Stays empty when the project is not found. Research stamped with a profile time then fails
    // the comparison below and is left out.
    QString projectUpdatedAt;
    for (const WorkspaceRecord& project : workspace.projects()) {
        if (project.id() == projectID) {
            projectUpdatedAt = project[RecordField::updatedAt];
            break;
        }
    }

    QList<IdeaEvidence> evidence;
    int researchCount = 0;
    for (const WorkspaceRecord& record : research(studio, projectID)) {
        // The limit is tested in both loops, since the break in the inner one leaves just that
        // record's items.
        if (researchCount >= 24)
            break;
        if (!platforms.contains(record[RecordField::platform]))
            continue;
        const std::optional<QDateTime> searched = scheduleDate(record[QStringLiteral("searchedAt")]);
        // 604,800,000 ms is seven days. A search exactly seven days old is already too old, and a
        // record without a readable search time is skipped as well.
        if (!searched || searched->msecsTo(now) >= 604'800'000LL)
            continue;
        const QString profileUpdatedAt = record[QStringLiteral("profileUpdatedAt")];
        // Research made for an earlier state of the project is dropped, because its stamp no
        // longer equals the project's update time. A record without a stamp is kept.
        if (!profileUpdatedAt.isEmpty() && profileUpdatedAt != projectUpdatedAt)
            continue;
        for (const QJsonValue& itemValue : record.fields.value(RecordField::items).toArray()) {
            if (researchCount >= 24)
                break;
            const QJsonObject item = itemValue.toObject();
            const QJsonValue sourceValue = item.value(QStringLiteral("source"));
            if (!sourceValue.isObject())
                continue;
            const QJsonObject source = sourceValue.toObject();
            const QJsonValue address = source.value(RecordField::url);
            const QJsonValue text = source.value(RecordField::text);
            // An item needs a usable https address and some text, as the idea is later checked
            // against that text and found again by that address.
            if (!address.isString() || !isSecureAddress(address.toString()) || !text.isString()
                || text.toString().isEmpty() || used.contains(address.toString()))
                continue;
            // Marked at once, so the same address later in this record, in another record or among
            // the saved references is passed over.
            used.insert(address.toString());
            // Counted only after the checks, so ids run without gaps: if the first item is refused
            // and the second passes, the second becomes "r1".
            ++researchCount;
            QString name = source.value(QStringLiteral("author")).toString();
            if (name.isEmpty())
                name = item.value(QStringLiteral("headline")).toString();
            if (name.isEmpty())
                name = QStringLiteral("Research");
            // The values are matched to the members of IdeaEvidence by position. A change to the
            // order of members must be carried over here and to the reference loop below; name,
            // address and text are all strings, so the compiler would not notice a swap.
            evidence << IdeaEvidence{QStringLiteral("r%1").arg(researchCount),
                                     std::nullopt,
                                     name,
                                     address.toString(),
                                     unicodeText::leadingCharacters(text.toString(), 1600),
                                     record[RecordField::platform],
                                     wholeNumber(source.value(QStringLiteral("likes"))),
                                     wholeNumber(source.value(QStringLiteral("reposts")))};
        }
    }

    // References have their own count and limit, so a full set of 24 research items does not push
    // them out.
    int referenceCount = 0;
    for (const WorkspaceRecord& reference : references(workspace, projectID)) {
        if (referenceCount >= 15)
            break;
        const QString text = reference.body();
        const QString address = reference[RecordField::url];
        // A reference without an address is still usable evidence, because it is found again by
        // its record id. With an address, it must not repeat one already taken or cited.
        if (text.isEmpty() || (!address.isEmpty() && used.contains(address)))
            continue;
        if (!address.isEmpty())
            used.insert(address);
        ++referenceCount;
        evidence << IdeaEvidence{QStringLiteral("s%1").arg(referenceCount),
                                 reference.id(),
                                 reference.title(),
                                 address,
                                 unicodeText::leadingCharacters(text, 2000),
                                 QString(),
                                 std::nullopt,
                                 std::nullopt};
    }
    return evidence;
}

// Finds runs of digits joined by single commas or dots, then removes the commas. "1,250.5 in
// 2024." gives "1250.5" and "2024": the closing dot is left out since no digit follows it. The
// results are compared as text, so "3" and "3.0" differ, and a sign or percent mark is not part of
// the number.
QSet<QString> ideaNumbers(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("[0-9]+(?:[,.][0-9]+)*"));
    QSet<QString> numbers;
    for (auto match = pattern.globalMatch(text); match.hasNext();)
        numbers.insert(match.next().captured().remove(QLatin1Char(',')));
    return numbers;
}

// Works as a chain of refusals: the cited id, the two texts, the fit between kind and evidence,
// then the numbers. The record is created after the last check, so a refused idea leaves nothing
// behind.
std::optional<WorkspaceRecord> buildIdea(const QJsonObject& idea, const QString& kind, bool longPost,
                                         const QList<IdeaEvidence>& materials, const QString& projectID,
                                         const QDateTime& now)
{
    const QJsonValue sourceID = idea.value(QStringLiteral("sourceId"));
    if (!sourceID.isString())
        return std::nullopt;
    // The id must match exactly; "R1" does not find "r1".
    const auto cited = std::find_if(materials.cbegin(), materials.cend(),
                                    [&](const IdeaEvidence& item) { return item.id == sourceID.toString(); });
    if (cited == materials.cend())
        return std::nullopt;
    QString text;
    QString topic;
    // An exception from either call refuses this one idea instead of reaching the caller, who can
    // go on with the others.
    try {
        text = ContentStudio::text(idea.value(RecordField::text), QStringLiteral("Idea"), 600);
        topic = ContentStudio::text(idea.value(QStringLiteral("topic")), QStringLiteral("Topic"), 120);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Text that passes the check above may still normalize to nothing, and is refused here.
    if (ContentStudio::normalize(text).isEmpty() || ContentStudio::normalize(topic).isEmpty())
        return std::nullopt;

    const bool reference = cited->referenceID.has_value();
    // A trend must rest on a research result, while work, project and event ideas must rest on a
    // saved reference. Kinds not named here may cite either.
    if (kind == QLatin1String("trend") && reference)
        return std::nullopt;
    if ((kind == QLatin1String("work") || kind == QLatin1String("project") || kind == QLatin1String("event"))
        && !reference)
        return std::nullopt;
    // Each number in a data idea must occur in the cited text or its counts. For an idea with
    // "1,250" and "3.5" and a source with "1250 users" and 3 likes, the known numbers are 1250 and
    // 3, so 3.5 refuses the idea. The text is the shortened one in the list, so a number past the
    // cut does not count.
    if (kind == QLatin1String("data")) {
        QString material = cited->text;
        for (const auto& count : {cited->likes, cited->reposts}) {
            // The space keeps digits apart: "up 40" with 12 likes must give 40 and 12, not 4012.
            if (count)
                material += QLatin1Char(' ') + QString::number(*count);
        }
        const QSet<QString> numbers = ideaNumbers(text);
        const QSet<QString> known = ideaNumbers(material);
        // contains tests whether the whole set is included, which is true of an empty set. The
        // separate isEmpty test is what refuses a data idea without a number.
        if (numbers.isEmpty() || !known.contains(numbers))
            return std::nullopt;
    }

    WorkspaceRecord record = WorkspaceRecord::newRecord(QString(RecordKind::idea), projectID, now);
    record.setText(RecordField::topic, topic);
    record.setText(RecordField::text, text);
    record.setText(RecordField::kind, kind);
    record.fields.insert(RecordField::longIdea, longPost);
    QJsonObject source{{RecordField::name, cited->name}, {RecordField::url, cited->address}};
    // Stored for saved references alone. citedEvidence chooses its way of searching by whether
    // this id is there.
    if (cited->referenceID)
        source.insert(RecordField::referenceId, *cited->referenceID);
    record.fields.insert(QStringLiteral("source"), source);
    if (fromRaw<SocialPlatform>(cited->platform) == SocialPlatform::x) {
        // A quote is added when the cited item is from X and its address is that of a post.
        // Otherwise the idea is still returned, just without a quote source.
        if (const std::optional<QUrl> post = x_quote_composer::postURL(cited->address)) {
            QJsonObject quote{{RecordField::url, post->toString()},
                              {QStringLiteral("handle"), cited->name},
                              {RecordField::text, unicodeText::leadingCharacters(cited->text, 200)}};
            if (cited->likes)
                quote.insert(QStringLiteral("likes"), double(*cited->likes));
            record.fields.insert(RecordField::quoteSource, quote);
        }
    }
    return record;
}

QJsonArray citedEvidence(const ContentStudio& studio, const WorkspaceRecord& idea)
{
    const QJsonValue sourceValue = idea.fields.value(QStringLiteral("source"));
    if (!sourceValue.isObject())
        return {};
    const QJsonObject source = sourceValue.toObject();
    const QString projectID = idea.projectID();
    const QJsonValue referenceID = source.value(RecordField::referenceId);
    QJsonArray found;
    // Once a record id is stored it decides alone. If that reference is no longer listed the
    // answer is empty, even when the stored address or name would match something else.
    if (referenceID.isString() && !referenceID.toString().isEmpty()) {
        for (const WorkspaceRecord& reference : references(studio.workspace(), projectID)) {
            if (reference.id() == referenceID.toString())
                found.append(referenceForm(reference));
        }
        return found;
    }
    const QJsonValue address = source.value(RecordField::url);
    if (address.isString() && !address.toString().isEmpty()) {
        for (const WorkspaceRecord& record : research(studio, projectID)) {
            for (const QJsonValue& item : record.fields.value(RecordField::items).toArray()) {
                const QJsonValue itemSource = item.toObject().value(QStringLiteral("source"));
                // The first match wins and is returned as stored, with its full text, unlike the
                // shortened copy in the evidence list.
                if (itemSource.isObject() && itemSource.toObject().value(RecordField::url) == address)
                    return QJsonArray{itemSource};
            }
        }
        return found;
    }
    // Used when the citation has neither a record id nor an address. The title must match exactly,
    // and the first reference bearing it is taken.
    const QJsonValue name = source.value(RecordField::name);
    if (!name.isString())
        return found;
    for (const WorkspaceRecord& reference : references(studio.workspace(), projectID)) {
        if (reference.title() == name.toString())
            return QJsonArray{referenceForm(reference)};
    }
    return found;
}

} // namespace research
} // namespace quillmere
