#pragma once
// An on-device model that answers from a script: an availability sentence (none: usable) and a
// queue of answers, each a JSON object or a failure, optionally held until the test lets it go.
// It records every request it is given, so tests read the exact instructions, prompt and schema.

#include "model/LocalContentCommand.h"
#include "providers/OnDeviceModel.h"

#include <QCoro/QCoroSignal>
#include <QJsonObject>
#include <QList>
#include <QObject>

#include <deque>
#include <optional>
#include <variant>

namespace quillmere::test {

class ScriptedOnDeviceModel final : public QObject, public providers::OnDeviceModel {
    Q_OBJECT
public:
    // A failure the model gives instead of an answer.
    struct Failure {
        QString sentence;
    };
    using Answer = std::variant<QJsonObject, Failure>;

    std::optional<QString> unavailability;
    std::deque<Answer> answers;
    // While set, an answer waits until release().
    bool hold = false;
    QList<providers::OnDeviceRequest> requests;
    int availabilityReads = 0;

    void release() { Q_EMIT released(); }

    QCoro::Task<std::optional<QString>> unavailable() override
    {
        ++availabilityReads;
        // A copy: co_return of the member itself would move the sentence out of the script.
        std::optional<QString> reason = unavailability;
        co_return reason;
    }

    QCoro::Task<QJsonObject> respond(providers::OnDeviceRequest request) override
    {
        if (unavailability)
            throw PlanAIError(*unavailability);
        requests << request;
        if (hold)
            co_await qCoro(this, &ScriptedOnDeviceModel::released);
        if (request.cancellation.isCancelled())
            throw providers::OnDeviceCancelled();
        if (answers.empty())
            throw PlanAIError(QStringLiteral("The scripted model has no answer left."));
        const Answer answer = answers.front();
        answers.pop_front();
        if (const auto* failure = std::get_if<Failure>(&answer))
            throw PlanAIError(failure->sentence);
        co_return std::get<QJsonObject>(answer);
    }

Q_SIGNALS:
    void released();
};

} // namespace quillmere::test
