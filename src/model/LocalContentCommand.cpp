#include "model/LocalContentCommand.h"

#include <QRegularExpression>
#include <QStringList>

namespace quillmere {

namespace {

const QString unclear = QStringLiteral("Please state the edit you want explicitly. Nothing changed.");

QStringList intentWords(LocalContentCommand::Operation operation)
{
    using O = LocalContentCommand::Operation;
    switch (operation) {
    case O::createIdea:
    case O::createDraft:
    case O::createNewsletter:
    case O::createProject:
        return {QStringLiteral("create"), QStringLiteral("new"), QStringLiteral("add"), QStringLiteral("write"),
                QStringLiteral("make")};
    case O::title:
        return {QStringLiteral("rename"), QStringLiteral("change"), QStringLiteral("update"), QStringLiteral("set"),
                QStringLiteral("call it")};
    case O::body:
        return {QStringLiteral("change"), QStringLiteral("replace"), QStringLiteral("edit"), QStringLiteral("rewrite"),
                QStringLiteral("update"), QStringLiteral("set")};
    case O::project:
        return {QStringLiteral("move")};
    case O::plan:
        return {QStringLiteral("plan"), QStringLiteral("outline")};
    case O::find:
    case O::read:
    case O::review:
        break;
    }
    return {};
}

// Whether `word` stands in the request as a whole word, in any case: "move" is not found in
// "remove", nor "set" in "settings" or "reset".
bool containsWord(const QString& request, const QString& word)
{
    const QRegularExpression pattern(QStringLiteral("(?<![\\p{L}\\p{N}_])") + QRegularExpression::escape(word)
                                         + QStringLiteral("(?![\\p{L}\\p{N}_])"),
                                     QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(request).hasMatch();
}

} // namespace

AssistantContent LocalContentCommand::resolve(const QList<AssistantContent>& items, const QString& request) const
{
    const QString key = target.trimmed();
    if (key.isEmpty() || !request.contains(key, Qt::CaseInsensitive))
        throw PlanAIError(
            QStringLiteral("Include the content ID or identifying title words in your request so I can select it reliably."));
    QList<AssistantContent> found;
    for (const AssistantContent& item : items) {
        if (item.reference.compare(key, Qt::CaseInsensitive) == 0 || item.id.compare(key, Qt::CaseInsensitive) == 0
            || item.title.contains(key, Qt::CaseInsensitive))
            found.append(item);
    }
    if (found.isEmpty())
        throw PlanAIError(QStringLiteral("No matching content. Try its copyable ID."));
    if (found.size() > 1)
        throw PlanAIError(QStringLiteral("More than one item matches. Use its copyable ID to choose one."));
    return found.constFirst();
}

void LocalContentCommand::validateIntent(const QString& request) const
{
    if (operation == Operation::find || operation == Operation::read || operation == Operation::review)
        return;
    if (operation == Operation::title || operation == Operation::body || operation == Operation::project) {
        if (value.isEmpty() || !request.contains(value, Qt::CaseInsensitive))
            throw PlanAIError(QStringLiteral("Include the exact replacement text in your request. For a rewrite, use the "
                                             "editor’s reviewed suggestions instead."));
    }
    static const QRegularExpression negated(QStringLiteral("(?i)\\b(?:do not|don't|dont|without changing|only read)\\b"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    bool intended = false;
    for (const QString& word : intentWords(operation))
        intended = intended || containsWord(request, word);
    if (negated.match(request).hasMatch() || request.size() > 4000 || !intended || value.size() > 100000
        || title.size() > 200 || value.contains(QChar(0)) || title.contains(QChar(0)))
        throw PlanAIError(unclear);
}

} // namespace quillmere
