// The tools that have the writing back end write: write_post (a post from an idea), write_reply (an
// X reply to a pasted or looked-up post) and rewrite_with_notes. They wait for a model, so the
// server runs them outside any transaction; every save goes through the content studio, which
// stores in its own agent transaction and so needs agent access still on when the model is done.
// Here too is get_writing_request, the one tool of a writing run, which hands the run's request to
// the agent that writes it.
#include "agents/AgentToolRegistry.h"

#include "agents/AgentLocalFile.h"
#include "agents/McpFraming.h"
#include "base/Json.h"

#include "accounts/ManagedSocialAccount.h"
#include "base/UnicodeText.h"
#include "platform/http/HttpClient.h"
#include "platform/secrets/SecretStore.h"
#include "workspace/RecordKinds.h"
#include "writing/Rewrite.h"
#include "providers/WritingBackEnd.h"
#include "writing/StudioImages.h"
#include "accounts/AccountSession.h"
#include "accounts/XReadToken.h"
#include "social/x/XPostLookup.h"

#include <QJsonArray>

#include <memory>

namespace quillmere::agents {

ContentStudio agentStudio(const AgentCall& call)
{
    if (call.setup.writingModel)
        return ContentStudio(call.workspace, true, *call.setup.writingModel);
    if (!call.setup.http || !call.setup.preferences)
        throw WorkspaceError(QStringLiteral("This agent server cannot write; start it with quillmere --mcp."));
    const providers::WritingServices services{call.keyring(), *call.setup.http, *call.setup.preferences};
    return ContentStudio(call.workspace, true, providers::chooseWritingModel(call.workspace, services));
}

namespace {

// Composes the draft request and answers with the stored draft, and the image's failure when the
// text was stored but the picture was not.
QCoro::Task<QJsonObject> composeDraft(const AgentCall& call, WorkspaceRecord draft, bool withImage)
{
    const ContentStudio studio = agentStudio(call);
    const writing::ComposeResult result =
        co_await writing::compose(studio, std::move(draft), withImage, {}, writing::DraftFinishing::standard());
    QJsonObject answer{{QStringLiteral("draft"), call.view(result.draft)}};
    if (result.imageError)
        answer.insert(QStringLiteral("imageError"), *result.imageError);
    co_return answer;
}

WorkspaceRecord draftRequest(const QDateTime& now, const QString& project, const QString& platform, const QString& format,
                             const QString& brief, const QString& tone)
{
    WorkspaceRecord draft = WorkspaceRecord::newRecord(RecordKind::draft, project, now);
    draft.setText(RecordField::platform, platform);
    draft.setText(RecordField::format, format);
    draft.setText(RecordField::brief, brief);
    draft.setText(RecordField::tone, tone);
    return draft;
}

QCoro::Task<QJsonObject> writePost(AgentCall& call)
{
    QString format = call.text(QStringLiteral("format"));
    if (format.isEmpty())
        format = rawValue(PostFormat::post);
    const QString project = call.project();
    const bool withImage = fromRaw<PostFormat>(format) == PostFormat::image && call.flag(QStringLiteral("with_image"), true);
    WorkspaceRecord draft = draftRequest(call.workspace.now(), project, call.text(QStringLiteral("platform")), format,
                                         call.text(QStringLiteral("idea")), call.text(QStringLiteral("tone")));
    const QJsonObject answer = co_await composeDraft(call, std::move(draft), withImage);
    co_return answer;
}

QCoro::Task<QJsonObject> writeReply(AgentCall& call)
{
    const QString pasted = call.text(QStringLiteral("post_text"));
    QJsonObject replyTo;
    if (!pasted.isEmpty()) {
        // The pasted post is kept on the reply draft, so it gets the draft's own text limit, and
        // its link the limit of any reply link.
        if (!fitsAgentText(pasted, 40'000))
            refuse("Enter the X post you are replying to.");
        if (!fitsAgentText(call.text(QStringLiteral("post_url")), 2048))
            refuse("Enter a valid X post link.");
        replyTo = {{RecordField::text, pasted},
                   {RecordField::url, call.text(QStringLiteral("post_url"))},
                   {RecordField::author, unicodeText::leadingCharacters(call.text(QStringLiteral("author")), 200)}};
    } else {
        std::unique_ptr<HttpClient> ownClient;
        HttpClient* client = &callClient(call, ownClient);
        // The stored X token goes through the account session, which refreshes it in step with
        // the window (one refresh across both processes).
        std::unique_ptr<accounts::AccountSession> session;
        if (call.setup.secrets)
            session = std::make_unique<accounts::AccountSession>(*call.setup.secrets, SocialTransport(*client),
                                                                 call.setup.wallClock,
                                                                 accounts::AccountSession::defaultLockFolder());
        const social::XPost post = co_await social::fetchXPost(call.text(QStringLiteral("post_url")),
                                                                 social::XClient(SocialTransport(*client)),
                                                                 accounts::keyringXReadToken(session.get()));
        replyTo = {{RecordField::text, post.text}, {RecordField::url, post.url}, {RecordField::author, post.author}};
    }
    const QString project = call.project();
    WorkspaceRecord draft = draftRequest(call.workspace.now(), project, rawValue(SocialPlatform::x), rawValue(PostFormat::reply),
                                         call.text(QStringLiteral("angle")), call.text(QStringLiteral("tone")));
    draft.fields.insert(RecordField::replyTo, replyTo);
    const bool withImage = call.flag(QStringLiteral("with_image"), false);
    const QJsonObject answer = co_await composeDraft(call, std::move(draft), withImage);
    co_return answer;
}

QCoro::Task<QJsonObject> rewriteWithNotes(AgentCall& call)
{
    static const QStringList editable{QString(RecordKind::idea), QString(RecordKind::draft), QString(RecordKind::newsletter),
                                      QString(RecordKind::article), QString(RecordKind::script)};
    const QString kind = call.argument(QStringLiteral("target"));
    if (!editable.contains(kind))
        refuse("Choose an editable writing item.");
    WorkspaceRecord record = call.record(kind, QStringLiteral("id"));
    const ContentStudio studio = agentStudio(call);
    const WorkspaceRecord revised = co_await writing::rewrite(studio, std::move(record), call.text(QStringLiteral("notes")));
    co_return call.view(revised);
}

// The writing run's request, handed over as it is: a regular file of bounded size holding one
// JSON object.
QJsonObject writingRequest(AgentCall& call)
{
    const QString unavailable = QStringLiteral("The writing request is unavailable.");
    if (!call.setup.writingRequestFile)
        throw WorkspaceError(unavailable);
    const std::optional<QByteArray> bytes = readAgentFile(*call.setup.writingRequestFile, McpLineFramer::maxLineBytes);
    if (!bytes)
        throw WorkspaceError(unavailable);
    const std::optional<QJsonValue> value = json::parseValue(*bytes);
    if (!value)
        throw WorkspaceError(QStringLiteral("The writing request is not valid JSON."));
    if (!value->isObject())
        throw WorkspaceError(unavailable);
    return value->toObject();
}

} // namespace

QList<AgentToolEntry> writingTools()
{
    return {
        {.name = QStringLiteral("write_post"),
         .summary = QStringLiteral("Supply content to save already-written copy locally without a model or API key. Supply idea instead only to request generation through the configured writing connection. Prefer save_draft for supplied copy."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("platform"), QStringLiteral("string")}, {QStringLiteral("format"), QStringLiteral("string")}, {QStringLiteral("title"), QStringLiteral("string")}, {QStringLiteral("content"), QStringLiteral("string")}, {QStringLiteral("request_key"), QStringLiteral("string")}, {QStringLiteral("idea"), QStringLiteral("string")}, {QStringLiteral("tone"), QStringLiteral("string")}, {QStringLiteral("with_image"), QStringLiteral("boolean")}},
         .required = {QStringLiteral("platform")},
         .hints = {.readOnly = false, .openWorld = true},
         .redirect = AgentToolRedirect{QStringLiteral("content"), QStringLiteral("save_draft")},
         .handler = AgentToolRunAsync(writePost)},
        {.name = QStringLiteral("write_reply"),
         .summary = QStringLiteral("Write a local X reply from pasted text or a post link using the selected writing connection."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("post_url"), QStringLiteral("string")}, {QStringLiteral("post_text"), QStringLiteral("string")}, {QStringLiteral("author"), QStringLiteral("string")}, {QStringLiteral("angle"), QStringLiteral("string")}, {QStringLiteral("with_image"), QStringLiteral("boolean")}},
         .hints = {.readOnly = false, .openWorld = true},
         .handler = AgentToolRunAsync(writeReply)},
        {.name = QStringLiteral("rewrite_with_notes"),
         .summary = QStringLiteral("Refine an idea, post, newsletter, X article or YouTube script with the selected writing connection and preserve revisions."),
         .fields = {{QStringLiteral("target"), QStringLiteral("string")}, {QStringLiteral("id"), QStringLiteral("string")}, {QStringLiteral("notes"), QStringLiteral("string")}},
         .required = {QStringLiteral("target"), QStringLiteral("id"), QStringLiteral("notes")},
         .hints = {.readOnly = false, .openWorld = true},
         .handler = AgentToolRunAsync(rewriteWithNotes)},
        {.name = QStringLiteral("get_writing_request"),
         .summary = QStringLiteral("Read the current one-time Quillmere writing request and its selected context."),
         .modes = {.full = false, .write = true},
         .handler = AgentToolRun(writingRequest)},
    };
}

} // namespace quillmere::agents
