// The local model's answers: the body of the local server's chat answer read as the structured
// answer of each schema the on-device requests use (the assistant's command, a proofreading
// excerpt's edits), and a structured answer that follows a schema of its own (the input's "format",
// when it has one). Rules: an answer is read or refused with its one sentence; an answer read
// follows the schema, and, written back into a chat answer, reads back as itself; the edits of a
// proofreading answer read without failing.

#include "agents/OnDeviceContentAssistant.h"
#include "agents/PlanIntelligence.h"
#include "base/Json.h"
#include "model/LocalContentCommand.h"
#include "model/ProofreadReview.h"
#include "providers/OnDeviceModel.h"
#include "support/FuzzCheck.h"

using namespace quillmere;

namespace {

std::optional<QJsonObject> read(const QByteArray& body, const QJsonObject& schema)
{
    try {
        return providers::structuredAnswer(body, schema);
    } catch (const PlanAIError& error) {
        fuzz::require(error.message() == QLatin1String("The on-device model answered in an unexpected form. Nothing changed; try again."),
                      "a refused answer says it came in an unexpected form");
    }
    return std::nullopt;
}

void checkRead(const QJsonObject& answer, const QJsonObject& schema)
{
    fuzz::require(providers::followsSchema(answer, schema), "an answer read follows its schema");
    const QJsonObject chat{
        {QStringLiteral("message"),
         QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), QString::fromUtf8(json::write(answer))}}}};
    fuzz::require(read(json::write(chat), schema) == answer, "an answer written back into a chat answer reads back as itself");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = fuzz::bytes(data, size);
    const QJsonObject assistant = agents::OnDeviceContentAssistant::schema();
    if (const std::optional<QJsonObject> answer = read(body, assistant))
        checkRead(*answer, assistant);
    const QJsonObject proofreading = PlanIntelligence::proofreadingSchema();
    if (const std::optional<QJsonObject> answer = read(body, proofreading)) {
        checkRead(*answer, proofreading);
        ProofreadEdit::listFromJson(answer->value(QLatin1String("edits")).toArray());
    }
    // A schema the input brings: every form the requests may use, in any nesting.
    if (const std::optional<QJsonObject> chat = json::parseObject(body)) {
        const QJsonObject schema = chat->value(QLatin1String("format")).toObject();
        if (const std::optional<QJsonObject> answer = read(body, schema))
            checkRead(*answer, schema);
    }
    return 0;
}
