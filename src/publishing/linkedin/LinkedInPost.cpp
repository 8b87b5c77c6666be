#include "publishing/linkedin/LinkedInPost.h"

#include "publishing/PublishSteps.h"
#include "publishing/WorkspacePublications.h"
#include "social/linkedin/LinkedInClient.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace quillmere::publishing {

namespace {

const QString reserved = QStringLiteral("\\|{}@[]()<>#*_~");

// The code point that ends just before `index`, or 0 at the start.
char32_t codePointBefore(const QString& text, qsizetype index)
{
    if (index <= 0)
        return 0;
    const QChar last = text.at(index - 1);
    if (last.isLowSurrogate() && index >= 2 && text.at(index - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(index - 2), last);
    return last.unicode();
}

// The code point that starts at `index`, or 0 past the end.
char32_t codePointAt(const QString& text, qsizetype index)
{
    if (index >= text.size())
        return 0;
    const QChar first = text.at(index);
    if (first.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, text.at(index + 1));
    return first.unicode();
}

// What may stand right before a hashtag: nothing, white space, an opening bracket or quote, or a
// symbol such as an emoji.
bool mayPrecedeHashtag(char32_t point)
{
    if (point == 0 || QChar::isSpace(point) || point == U'"' || point == U'\'')
        return true;
    switch (QChar::category(point)) {
    case QChar::Punctuation_Open:
    case QChar::Punctuation_InitialQuote:
    case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

bool beginsHashtag(const QString& text, qsizetype index)
{
    if (!mayPrecedeHashtag(codePointBefore(text, index)) || !QChar::isLetterOrNumber(codePointAt(text, index + 1)))
        return false;
    // Never inside an address: a "#" after "://" in the same word is part of the address.
    qsizetype start = index;
    while (start > 0 && !text.at(start - 1).isSpace())
        --start;
    return !QStringView(text).sliced(start, index - start).contains(QLatin1String("://"));
}

} // namespace

QString linkedInCommentary(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (reserved.contains(c) && !(c == QLatin1Char('#') && beginsHashtag(text, i)))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

QCoro::Task<WorkspaceRecord> publishLinkedInPost(StepInputs& in)
{
    const SocialPublishPlan& plan = in.plan;
    if (!plan.linkedInDestination)
        throw WorkspaceError(QStringLiteral("Choose a LinkedIn destination."));
    const QString& token = in.account.session.accessToken;
    const QString& author = plan.linkedInDestination->urn;

    // A step is stored only once LinkedIn confirmed the post. When one is there already, the post
    // went out and only recording it failed: finish the record, and never post a second time.
    if (in.steps.isEmpty()) {
        QJsonObject body{
            {QStringLiteral("author"), author},
            {QStringLiteral("commentary"), linkedInCommentary(plan.posts.value(0))},
            {QStringLiteral("visibility"), QStringLiteral("PUBLIC")},
            {QStringLiteral("distribution"),
             QJsonObject{{QStringLiteral("feedDistribution"), QStringLiteral("MAIN_FEED")},
                         {QStringLiteral("targetEntities"), QJsonArray()},
                         {QStringLiteral("thirdPartyDistributionChannels"), QJsonArray()}}},
            {QStringLiteral("lifecycleState"), QStringLiteral("PUBLISHED")},
            {QStringLiteral("isReshareDisabledByAuthor"), false},
        };
        std::optional<QString> media;
        if (in.videoID) {
            media = in.videoID;
        } else if (plan.image) {
            media = co_await uploadLinkedInImage(in.transport, *plan.image, plan.imageHash, author, token);
            // The upload may take long; the writer or another process may have paused posting.
            if (in.automatic) {
                in.workspace.catchUp();
                if (!lookup::isOn(in.workspace.settings(), QStringLiteral("autoPost")))
                    throw WorkspaceError(QStringLiteral("Automatic posting was paused during the image upload."));
            }
        }
        if (media)
            body.insert(QStringLiteral("content"),
                        QJsonObject{{QStringLiteral("media"), QJsonObject{{QStringLiteral("id"), *media}}}});

        const social::LinkedInClient client(in.transport);
        const SocialResponse answer = co_await client.createPost(token, body);

        static const QRegularExpression postURN(QStringLiteral("\\Aurn:li:(share|ugcPost):[0-9]+\\z"));
        const QString urn = QString::fromUtf8(answer.response.header("x-restli-id"));
        if (!postURN.match(urn).hasMatch())
            throw SocialRequestError(
                QStringLiteral("LinkedIn didn\u2019t confirm a post ID. Check the account before retrying."), true);

        PublicationStep step{{QStringLiteral("id"), urn},
                             {QStringLiteral("url"), social::LinkedInClient::postAddress(urn)},
                             {QStringLiteral("at"), workspaceTimestamp(in.workspace.now())}};
        if (in.videoID) {
            step.insert(QStringLiteral("videoId"), *in.videoID);
            if (plan.linkedInThumbnail)
                step.insert(QStringLiteral("thumbnailHash"), plan.linkedInThumbnail->hash);
        }
        in.steps.append(step);
    }

    // The record keeps the confirmed step even when this write fails, so that whatever the run then
    // records about the failure still shows the post went out.
    in.receipt.fields.insert(RecordField::steps, stepsJson(in.steps));
    WorkspaceRecord published = in.receipt;
    published.fields.insert(RecordField::status, rawValue(PublicationStatus::published));
    // Published when LinkedIn confirmed the post: the step's own time, read once.
    published.fields.insert(RecordField::publishedAt, in.steps.isEmpty() ? workspaceTimestamp(in.workspace.now())
                                                                         : in.steps.constLast().value(QStringLiteral("at")));
    updatePublication(in.workspace, published);
    in.receipt = listedRecordOf(in.workspace, RecordKind::publication, published.id()).value_or(published);
    co_return in.receipt;
}

} // namespace quillmere::publishing
