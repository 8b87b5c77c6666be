// The tools that have the writing back end write: write_post (a post from an idea), write_reply (an
// X reply to a pasted or looked-up post) and rewrite_with_notes. They wait for a model, so the
// server runs them outside any transaction; every save goes through the content studio, which
// stores in its own agent transaction and so needs agent access still on when the model is done.
#include "agents/AgentToolCall.h"

#include "accounts/ManagedSocialAccount.h"
#include "base/UnicodeText.h"
#include "platform/http/HttpClient.h"
#include "platform/http/ServiceEndpoints.h"
#include "platform/secrets/SecretStore.h"
#include "workspace/RecordKinds.h"
#include "writing/Rewrite.h"
#include "providers/WritingBackEnd.h"
#include "writing/StudioImages.h"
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
    const writing::WritingServices services{call.keyring(), *call.setup.http, *call.setup.preferences};
    return ContentStudio(call.workspace, true, writing::chooseWritingModel(call.workspace, services));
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

WorkspaceRecord draftRequest(const QString& project, const QString& platform, const QString& format,
                             const QString& brief, const QString& tone)
{
    WorkspaceRecord draft = WorkspaceRecord::newRecord(RecordKind::draft, project);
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
        format = QStringLiteral("post");
    const QString project = call.project();
    const bool withImage = format == QLatin1String("image") && call.flag(QStringLiteral("with_image"), true);
    WorkspaceRecord draft = draftRequest(project, call.text(QStringLiteral("platform")), format,
                                         call.text(QStringLiteral("idea")), call.text(QStringLiteral("tone")));
    const QJsonObject answer = co_await composeDraft(call, std::move(draft), withImage);
    co_return answer;
}

QCoro::Task<QJsonObject> writeReply(AgentCall& call)
{
    const QString pasted = call.text(QStringLiteral("post_text"));
    QJsonObject replyTo;
    if (!pasted.isEmpty()) {
        replyTo = {{RecordField::text, pasted},
                   {RecordField::url, call.text(QStringLiteral("post_url"))},
                   {RecordField::author, unicodeText::leadingCharacters(call.text(QStringLiteral("author")), 200)}};
    } else {
        std::unique_ptr<HttpClient> ownClient;
        HttpClient* client = call.setup.http;
        if (!client) {
            ownClient = std::make_unique<HttpClient>(ServiceEndpoints::fromEnvironment());
            client = ownClient.get();
        }
        const writing::XPost post =
            co_await writing::fetchXPost(call.text(QStringLiteral("post_url")), *client, writing::keyringXReadToken(call.setup.secrets));
        replyTo = {{RecordField::text, post.text}, {RecordField::url, post.url}, {RecordField::author, post.author}};
    }
    const QString project = call.project();
    WorkspaceRecord draft = draftRequest(project, QStringLiteral("x"), QStringLiteral("reply"),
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

} // namespace

void addWritingTools(AgentToolTable& table)
{
    table.insert(QStringLiteral("write_post"), {{}, writePost});
    table.insert(QStringLiteral("write_reply"), {{}, writeReply});
    table.insert(QStringLiteral("rewrite_with_notes"), {{}, rewriteWithNotes});
}

} // namespace quillmere::agents
