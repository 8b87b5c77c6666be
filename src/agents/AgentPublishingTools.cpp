// The publishing tool family: post_now publishes a saved X or LinkedIn draft at once, publish_now
// posts supplied text (with an optional image) to the connected X and LinkedIn accounts through
// one draft per platform, and publish_article publishes a reviewed X article with the X account.
// Each is gated by the writer's "let agents publish" setting and by the freshness of what the
// agent read; the publishing engine checks the permission once more when it records the attempt,
// takes the publishing lock and records every outcome, so a retry never posts twice.
#include "agents/AgentLocalFile.h"
#include "agents/AgentToolRegistry.h"

#include "accounts/ManagedSocialAccount.h"
#include "model/PlatformName.h"
#include "model/PublicationStatus.h"
#include "workspace/FileDigest.h"
#include "publishing/PublisherFactory.h"
#include "publishing/SocialPublisher.h"
#include "publishing/WorkspacePublications.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"
#include "writing/StudioImages.h"

#include <QJsonArray>

#include <memory>

namespace quillmere::agents {
namespace {

bool postingOn(const AgentCall& call) { return lookup::isOn(call.workspace.settings(), QStringLiteral("mcpAllowPosting")); }

// The largest image publish_now reads to tell one image from another.
constexpr qint64 imageDigestLimit = 20'000'000;

// What one tool call publishes through: the server's HTTP client (or one of its own), an account
// session over the server's keyring and the server's publishing lanes; without a keyring, every
// authorization fails with the keyring's sentence.
publishing::PublisherFactory publishersOf(const AgentCall& call)
{
    return publishing::PublisherFactory({.http = call.setup.http,
                                         .secrets = call.setup.secrets,
                                         .wallClock = call.setup.wallClock,
                                         .queue = call.setup.publishingQueue,
                                         .companion = call.setup.companionClaims});
}

QCoro::Task<QJsonObject> postNow(AgentCall& call)
{
    const WorkspaceRecord draft = call.record(RecordKind::draft, QStringLiteral("draft_id"));
    if (!postingOn(call))
        throw WorkspaceError(QStringLiteral("Immediate agent posting is off. Open %1 in Quillmere and choose Post now… to "
                                            "review it, or enable Let agents publish X and LinkedIn posts immediately "
                                            "under Settings → AI agents.")
                                 .arg(draft.referenceID().value_or(draft.id())));
    const QJsonValue expected = call.arguments.value(QStringLiteral("expected_updated_at"));
    if (expected.isString() && expected.toString() != draft[RecordField::updatedAt])
        refuse("This draft changed after you read it. Read and review the current draft before publishing.");
    const std::optional<SocialPlatform> platform = fromRaw<SocialPlatform>(draft[RecordField::platform]);
    if (platform != SocialPlatform::x && platform != SocialPlatform::linkedin)
        refuse("Review this platform in the Quillmere app.");

    const publishing::PublisherFactory publishers = publishersOf(call);
    const std::shared_ptr<publishing::SocialPublisher> publisher = publishers.make(call.workspace);
    const ManagedSocialAccount account = co_await publishers.authorized(*platform);
    SocialPublishPlan plan = co_await publisher->prepare(draft, account, {}, {});
    const WorkspaceRecord receipt = co_await publisher->publish(std::move(plan), false, true);
    co_return QJsonObject{{QStringLiteral("receipt"), call.view(receipt)}};
}

// The platforms of `platforms`, X first; absent: each of X and LinkedIn with a saved connection.
QCoro::Task<QList<SocialPlatform>> publishPlatforms(AgentCall& call)
{
    static const QList<SocialPlatform> immediate{SocialPlatform::x, SocialPlatform::linkedin};
    QList<SocialPlatform> chosen;
    if (call.arguments.contains(QStringLiteral("platforms"))) {
        const QJsonValue value = call.arguments.value(QStringLiteral("platforms"));
        const QJsonArray given = value.toArray();
        QSet<QString> named;
        for (const QJsonValue& entry : given) {
            if (!entry.isString())
                refuse("Choose x, linkedin or both.");
            named.insert(entry.toString());
        }
        if (!value.isArray() || given.isEmpty())
            refuse("Choose x, linkedin or both.");
        for (SocialPlatform platform : immediate)
            if (named.contains(rawValue(platform)))
                chosen << platform;
        if (chosen.size() != named.size())
            refuse("publish_now posts to x and linkedin. Review Instagram, Reddit and TikTok posts in the Quillmere app.");
        co_return chosen;
    }
    for (SocialPlatform platform : immediate) {
        if (!call.setup.secrets)
            break;
        try {
            // An X connection counts only when it was made with the writer's own developer app.
            const std::optional<ManagedSocialAccount> saved =
                co_await social_account_keychain::savedAccount(*call.setup.secrets, platform);
            if (saved)
                chosen << platform;
        } catch (const Error&) {
            // A keyring that cannot be read counts as no connection.
        }
    }
    if (chosen.isEmpty())
        refuse("Connect X or LinkedIn in Quillmere Connections first.");
    co_return chosen;
}

// A publication record's summary in a result entry: its status and id, the first step's address
// and its error when it has them.
void mergePublication(QJsonObject& entry, const WorkspaceRecord& receipt)
{
    entry.insert(QStringLiteral("status"), receipt[RecordField::status]);
    entry.insert(QStringLiteral("publication_id"), receipt.id());
    const QJsonValue steps = receipt.fields.value(RecordField::steps);
    if (steps.isArray()) {
        const QJsonArray list = steps.toArray();
        bool objects = !list.isEmpty();
        for (const QJsonValue& step : list)
            objects = objects && step.isObject();
        const QJsonValue url = objects ? list.first().toObject().value(RecordField::url) : QJsonValue();
        if (url.isString() && !url.toString().isEmpty())
            entry.insert(QStringLiteral("url"), url.toString());
    }
    if (!receipt[RecordField::error].isEmpty())
        entry.insert(QStringLiteral("error"), receipt[RecordField::error]);
}

QCoro::Task<QJsonObject> publishNow(AgentCall& call)
{
    const QString projectID = call.project();
    if (!postingOn(call))
        refuse("Immediate agent posting is off. Enable Let agents publish X and LinkedIn posts immediately under "
               "Settings → AI agents.");
    const QString content = call.argument(QStringLiteral("content"));
    if (content.trimmed().isEmpty())
        refuse("Supply the post text.");
    const QString imagePath = call.text(QStringLiteral("image_path"));
    if (!imagePath.isEmpty() && (!imagePath.startsWith(QLatin1Char('/')) || imagePath.contains(QChar(0))))
        refuse("Use an absolute local PNG, JPEG or WebP path for image_path.");
    const QList<SocialPlatform> platforms = co_await publishPlatforms(call);
    const QString requestKey = call.argument(QStringLiteral("request_key"));
    constexpr qsizetype requestKeyLimit = 120;
    if (!fitsAgentText(requestKey, requestKeyLimit)
        || (call.arguments.contains(QStringLiteral("request_key")) && requestKey.isEmpty()))
        refuse("Use a nonempty request_key up to 120 characters, or omit it.");

    const std::shared_ptr<publishing::SocialPublisher> publisher = publishersOf(call).make(call.workspace);
    QJsonArray results;
    for (SocialPlatform platform : platforms) {
        const QString key = rawValue(platform);
        QJsonObject entry{{QStringLiteral("platform"), key}};
        try {
            // The image belongs to what the request key stands for: a retry with the same key and
            // text but another picture is refused instead of posting the first one.
            const QString file = imagePath.isEmpty() ? QString() : resolvedAgentPath(imagePath);
            const std::optional<QString> imageHash =
                file.isEmpty() ? std::nullopt : std::optional(fileDigest(file, imageDigestLimit).hash);
            QJsonObject arguments{{QStringLiteral("platform"), key},
                                  {QStringLiteral("content"), content},
                                  {QStringLiteral("title"), call.argument(QStringLiteral("title"))}};
            if (!requestKey.isEmpty())
                arguments.insert(QStringLiteral("request_key"), QString(requestKey + QLatin1Char(':') + key));
            const AgentCall perPlatform{call.workspace, call.setup, call.name, arguments};
            // The look-up of the key and the save are one transaction, so two calls cannot both
            // miss the key and make two drafts.
            WorkspaceRecord draft = call.workspace.updateFromAgent([&] {
                return saveSuppliedDraft(perPlatform, projectID, imageHash, requestKeyLimit + 1 + key.size());
            });
            entry.insert(QStringLiteral("draft_id"), draft.referenceID().value_or(draft.id()));
            if (const std::optional<WorkspaceRecord> earlier =
                    publishing::findPublication(call.workspace, draft.id(), blocksANewAttempt)) {
                mergePublication(entry, *earlier);
                results.append(entry);
                continue;
            }
            if (!file.isEmpty() && !draft.fields.contains(RecordField::image)) {
                const ContentStudio studio = agentStudio(call);
                draft = call.workspace.updateFromAgent(
                    [&] { return writing::attachDraftImage(studio, file, std::move(draft)); });
            }
            SocialPublishPlan plan = co_await publisher->review(draft, {});
            const WorkspaceRecord receipt = co_await publisher->publish(std::move(plan), false, true);
            mergePublication(entry, receipt);
        } catch (const std::exception& error) {
            entry.insert(QStringLiteral("status"), QString(rawValue(PublicationStatus::failed)));
            entry.insert(QStringLiteral("error"), errorDescription(error));
        }
        results.append(entry);
    }

    // Every entry counts by its status, a publication that went out on an earlier call included.
    const auto statusOf = [](const QJsonValue& entry) {
        return fromRaw<PublicationStatus>(entry.toObject().value(QStringLiteral("status")).toString());
    };
    const auto published = std::count_if(results.begin(), results.end(),
                                         [&](const QJsonValue& entry) { return statusOf(entry) == PublicationStatus::published; });
    const bool allFailed = std::all_of(results.begin(), results.end(),
                                       [&](const QJsonValue& entry) { return statusOf(entry) == PublicationStatus::failed; });
    if (published == 0 && allFailed) {
        QStringList messages;
        for (const QJsonValue& value : results) {
            const QJsonObject entry = value.toObject();
            const QString key = entry.value(QStringLiteral("platform")).toString();
            const QString name = fromRaw<SocialPlatform>(key) ? platformName(key) : QStringLiteral("Post");
            messages << name + QStringLiteral(": ") + entry.value(QStringLiteral("error")).toString();
        }
        throw WorkspaceError(QStringLiteral("Nothing was published. ") + messages.join(QLatin1Char(' ')));
    }
    co_return QJsonObject{{QStringLiteral("published"), int(published)}, {QStringLiteral("results"), results}};
}

QCoro::Task<QJsonObject> publishArticle(AgentCall& call)
{
    const WorkspaceRecord article = call.record(RecordKind::article, QStringLiteral("article_id"));
    // Read as a text value (trimmed); even an empty one is compared.
    if (call.text(QStringLiteral("expected_updated_at")) != article[RecordField::updatedAt] || !postingOn(call))
        refuse("Read the current article and enable immediate agent posting before publishing.");
    const publishing::PublisherFactory publishers = publishersOf(call);
    const std::shared_ptr<publishing::SocialPublisher> social = publishers.make(call.workspace);
    const ManagedSocialAccount account = co_await publishers.authorized(SocialPlatform::x);
    const publishing::XArticlePublishPlan plan(article, account);
    publishing::XArticlePublisher publisher = social->articlePublisher();
    const WorkspaceRecord receipt = co_await publisher.publish(plan, true);
    co_return call.view(receipt);
}

} // namespace

QList<AgentToolEntry> publishingTools()
{
    return {
        {.name = QStringLiteral("post_now"),
         .summary = QStringLiteral("Publish a saved X or LinkedIn draft immediately with the author's permission. Read get_draft first to check agentPostingEnabled and pass its updatedAt as expected_updated_at."),
         .fields = {{QStringLiteral("draft_id"), QStringLiteral("string")}, {QStringLiteral("expected_updated_at"), QStringLiteral("string")}},
         .required = {QStringLiteral("draft_id")},
         .hints = {.readOnly = false, .openWorld = true},
         .handler = AgentToolRunAsync{postNow}},
        {.name = QStringLiteral("publish_now"),
         .summary = QStringLiteral("Publish supplied text, with an optional single image, immediately to the author’s connected X and LinkedIn accounts. Skips ideas, drafting review and the schedule. Requires Let agents publish X and LinkedIn posts immediately under Settings → AI agents. Omit platforms to post to every connected account. Pass a request_key so a retry never posts twice. Never call without the author’s explicit request to publish."),
         .fields = {{QStringLiteral("content"), QStringLiteral("string")}, {QStringLiteral("platforms"), QStringLiteral("strings")}, {QStringLiteral("image_path"), QStringLiteral("string")}, {QStringLiteral("title"), QStringLiteral("string")}, {QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("request_key"), QStringLiteral("string")}},
         .required = {QStringLiteral("content")},
         .hints = {.readOnly = false, .openWorld = true},
         .handler = AgentToolRunAsync{publishNow}},
        {.name = QStringLiteral("publish_article"),
         .summary = QStringLiteral("Publish a reviewed X article with the connected X account. Requires immediate agent posting enabled and the current updatedAt. Never call without the author’s explicit publication request."),
         .fields = {{QStringLiteral("article_id"), QStringLiteral("string")}, {QStringLiteral("expected_updated_at"), QStringLiteral("string")}},
         .required = {QStringLiteral("article_id"), QStringLiteral("expected_updated_at")},
         .hints = {.readOnly = false, .openWorld = true},
         .handler = AgentToolRunAsync{publishArticle}},
    };
}

} // namespace quillmere::agents
