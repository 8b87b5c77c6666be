#pragma once
// A writing back end made of lambdas for the studio's operation tests: it records every context,
// format and instruction text it was called with and answers from a queue of fixed objects, or
// throws the sentence queued in place of an answer.

#include "workspace/WorkspaceError.h"
#include "providers/ContentStudio.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <variant>

namespace quillmere::test {

struct RecordingWritingModel {
    struct Call {
        QString instructions; // empty for draft calls
        QString format;       // empty for object calls
        QJsonObject context;
    };
    struct State {
        QList<Call> calls;
        QList<std::variant<QJsonObject, QString>> answers; // an object, or a sentence to throw
        // Runs before each answer, for a test that changes the workspace while the model writes.
        std::function<void()> duringCall;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    void answer(const QJsonObject& object) { state->answers.append(object); }
    void fail(const QString& sentence) { state->answers.append(sentence); }
    const QList<Call>& calls() const { return state->calls; }

    WritingModel model() const
    {
        WritingModel model;
        model.provider = QStringLiteral("openai");
        model.name = QStringLiteral("gpt-test");
        model.imageProvider = QStringLiteral("OpenAI");
        auto state = this->state;
        const auto reply = [state](Call call) {
            state->calls.append(std::move(call));
            if (state->duringCall)
                state->duringCall();
            if (state->answers.isEmpty())
                throw WorkspaceError(QStringLiteral("No answer was queued."));
            const auto next = state->answers.takeFirst();
            if (const QString* sentence = std::get_if<QString>(&next))
                throw WorkspaceError(*sentence);
            return std::get<QJsonObject>(next);
        };
        model.draft = [reply](QJsonObject context, QString format, CancellationToken) -> QCoro::Task<QJsonObject> {
            co_return reply(Call{QString(), format, context});
        };
        model.object = [reply](QString instructions, QJsonObject input, CancellationToken) -> QCoro::Task<QJsonObject> {
            co_return reply(Call{instructions, QString(), input});
        };
        return model;
    }
};

} // namespace quillmere::test
