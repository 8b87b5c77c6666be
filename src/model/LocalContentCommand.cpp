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
        // "new" asks for a creation only before the kind of item ("a new draft"); see asksForNewItem().
        return {QStringLiteral("create"), QStringLiteral("add"), QStringLiteral("write"), QStringLiteral("make")};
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

// Whether the request asks for something new by naming its kind: "a new draft", "new blog post". A
// question such as "What is new about the harbour?" asks for nothing.
bool asksForNewItem(const QString& request)
{
    static const QRegularExpression pattern(
        QStringLiteral("(?<![\\p{L}\\p{N}_])new\\s+(?:[\\p{L}\\p{N}]+\\s+)?(?:drafts?|posts?|ideas?|newsletters?|projects?)"
                       "(?![\\p{L}\\p{N}_])"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(request).hasMatch();
}

// The creations the kinds of item the request names allow: "a new draft called Ferry" asks for a
// draft, never a project. A request that names no kind allows any.
bool kindNamed(const QString& request, LocalContentCommand::Operation operation)
{
    using O = LocalContentCommand::Operation;
    static const struct {
        O operation;
        const char* words;
    } kinds[] = {{O::createDraft, "drafts?|posts?"},
                 {O::createIdea, "ideas?"},
                 {O::createNewsletter, "newsletters?"},
                 {O::createProject, "projects?"}};
    bool named = false;
    for (const auto& kind : kinds) {
        const QRegularExpression pattern(QStringLiteral("(?<![\\p{L}\\p{N}_])(?:") + QLatin1String(kind.words)
                                             + QStringLiteral(")(?![\\p{L}\\p{N}_])"),
                                         QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        if (!pattern.match(request).hasMatch())
            continue;
        if (kind.operation == operation)
            return true;
        named = true;
    }
    return !named;
}

bool isCreation(LocalContentCommand::Operation operation)
{
    using O = LocalContentCommand::Operation;
    return operation == O::createIdea || operation == O::createDraft || operation == O::createNewsletter
        || operation == O::createProject;
}

bool isEdit(LocalContentCommand::Operation operation)
{
    using O = LocalContentCommand::Operation;
    return operation == O::title || operation == O::body || operation == O::project;
}

// Empty, or typed by the writer: the model may copy words from the request, never add its own.
bool typed(const QString& request, const QString& words)
{
    return words.isEmpty() || request.contains(words, Qt::CaseInsensitive);
}

// The part of the request that can name the item an edit is about: the replacement text the
// writer typed is taken out, so that "Rename Harbour notes to Tide report" never names "Tide tables".
QString namingPart(const QString& request, const LocalContentCommand& command)
{
    if (!isEdit(command.operation) || command.value.isEmpty())
        return request;
    QString rest = request;
    rest.replace(command.value, QStringLiteral("\n"), Qt::CaseInsensitive);
    return rest;
}

} // namespace

AssistantContent LocalContentCommand::resolve(const QList<AssistantContent>& items, const QString& request) const
{
    const QString key = target.trimmed();
    if (key.isEmpty() || !namingPart(request, *this).contains(key, Qt::CaseInsensitive))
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
    // A created item is of a kind the request names (when it names any) and holds only the words
    // the writer gave: its title, its text and its project are each empty or typed in the request.
    if (isCreation(operation)
        && (!typed(request, title) || !typed(request, value) || !typed(request, project) || !kindNamed(request, operation)))
        throw PlanAIError(unclear);
    bool intended = isCreation(operation) && asksForNewItem(request);
    for (const QString& word : intentWords(operation))
        intended = intended || containsWord(request, word);
    if (negated.match(request).hasMatch() || request.size() > 4000 || !intended || value.size() > 100000
        || title.size() > 200 || value.contains(QChar(0)) || title.contains(QChar(0)))
        throw PlanAIError(unclear);
}

} // namespace quillmere
