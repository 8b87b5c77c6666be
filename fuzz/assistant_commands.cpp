// The assistant's command decoding: the on-device model's structured answer turned into one
// command and checked against the writer's request. The input's first line is the writer's
// request, the rest the model's answer. Rules: a command is made or refused with a sentence; a
// command made names one of the eleven operations and carries the answer's texts as they were.

#include "agents/OnDeviceContentAssistant.h"
#include "base/Json.h"
#include "model/LocalContentCommand.h"
#include "support/FuzzCheck.h"

using namespace quillmere;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype cut = input.indexOf('\n');
    if (cut < 0)
        return 0;
    const QString request = QString::fromUtf8(input.left(cut));
    const std::optional<QJsonObject> answer = json::parseObject(input.mid(cut + 1));
    if (!answer)
        return 0;
    try {
        const LocalContentCommand command = agents::OnDeviceContentAssistant::decodeCommand(*answer, request);
        fuzz::require(answer->value(QLatin1String("operation")).toString() == rawValue(command.operation),
                      "a command names the operation the answer gave");
        fuzz::require(command.target == answer->value(QLatin1String("target")).toString()
                          && command.value == answer->value(QLatin1String("value")).toString()
                          && command.title == answer->value(QLatin1String("title")).toString()
                          && command.project == answer->value(QLatin1String("project")).toString(),
                      "a command carries the answer's texts as they were");
        // The command's one item among a few made-up ones, or its refusal.
        const QList<AssistantContent> items{
            {QStringLiteral("d1"), QStringLiteral("D1"), QStringLiteral("draft"), QStringLiteral("Launch notes"),
             QStringLiteral("p1"), QStringLiteral("r1"), QStringLiteral("Hello")},
            {QStringLiteral("n1"), QStringLiteral("N1"), QStringLiteral("newsletter"), QStringLiteral("May letter"),
             QStringLiteral("p1"), QStringLiteral("r1"), QStringLiteral("Dear readers")}};
        try {
            command.resolve(items, request);
        } catch (const PlanAIError& error) {
            fuzz::require(!error.message().isEmpty(), "a refused choice says why");
        }
    } catch (const PlanAIError& error) {
        fuzz::require(!error.message().isEmpty(), "a refused command says why");
    }
    return 0;
}
