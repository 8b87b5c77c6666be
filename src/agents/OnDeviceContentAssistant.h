#pragma once
// Turns one request typed in the assistant chat into one LocalContentCommand through the on-device
// model. The model sees the fixed instructions, the request and an index of the first items (their
// reference, kind and cut title, never their text), and answers with a command of a fixed shape that
// is then checked against the writer's literal request. It reads and changes nothing in the
// workspace; the executor carries the command out.

#include "base/CancellationToken.h"
#include "model/LocalContentCommand.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace quillmere::providers {
class OnDeviceModel;
}

namespace quillmere::agents::OnDeviceContentAssistant {

// The most a request may hold, in UTF-16 code units; the items and title characters the index lists.
inline constexpr qsizetype requestLimit = 4000;
inline constexpr qsizetype indexedItems = 25;
inline constexpr qsizetype indexedTitleCharacters = 100;

QString instructions();
// One line per indexed item: "REF [kind] title". Titles are outside text inside the prompt's
// untrusted block, so "<", ">" and line breaks in any part of a line are replaced and cannot close
// the block or start a line of their own.
QString itemIndex(const QList<AssistantContent>& items);
QString prompt(const QString& request, const QList<AssistantContent>& items);
// The answer's form: the operation's name among the eleven, and four texts.
QJsonObject schema();

// The command the request asks for, checked with validateIntent. Throws PlanAIError (unavailable,
// a request over the limit, a refused intent, an answer of another form) and
// providers::OnDeviceCancelled.
QCoro::Task<LocalContentCommand> command(providers::OnDeviceModel& model, QString request, QList<AssistantContent> items,
                                         CancellationToken cancellation = {});

// The command of the model's structured answer to `request`, checked with validateIntent. Throws
// PlanAIError for an answer of another form or a refused intent.
LocalContentCommand decodeCommand(const QJsonObject& answer, const QString& request);

} // namespace quillmere::agents::OnDeviceContentAssistant
