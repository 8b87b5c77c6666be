/*
 * Builds a writing model whose four operations each fail with the same request to choose a
 * provider. Building it throws nothing; the error comes out of the operation's task.
 */
#include "writing/WritingBackEnd.h"

#include "workspace/WorkspaceError.h"

namespace quillmere::writing {

namespace {

[[noreturn]] void noProvider()
{
    throw WorkspaceError(QStringLiteral("Choose a writing provider in Settings."));
}

} // namespace

WritingModel chooseWritingModel(Workspace& /*workspace*/)
{
    WritingModel model;
    model.draft = [](QJsonObject, QString, CancellationToken) -> QCoro::Task<QJsonObject> {
        // The co_return after this call is not reached, but it makes the lambda a coroutine, so
        // the exception travels in the task.
        noProvider();
        co_return {};
    };
    model.object = [](QString, QJsonObject, CancellationToken) -> QCoro::Task<QJsonObject> {
        noProvider();
        co_return {};
    };
    model.prompt = [](QJsonObject, CancellationToken) -> QCoro::Task<QString> {
        noProvider();
        co_return {};
    };
    model.image = [](QString, CancellationToken) -> QCoro::Task<GeneratedImage> {
        noProvider();
        co_return {};
    };
    return model;
}

} // namespace quillmere::writing
