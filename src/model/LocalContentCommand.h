#pragma once
// One action of the on-device command assistant and the two checks every action passes against
// the writer's own words: the item it is about must be named in the request (outside the
// replacement text) and be the only match, and the request must ask for the action explicitly, with
// the replacement text typed out for an edit and only typed words stored in a created item. The items the assistant sees and the answer of an action travel with it.

#include "base/Error.h"
#include "base/RawValues.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere {

// A refusal of the on-device assistant, one sentence for the chat.
class PlanAIError : public Error {
public:
    using Error::Error;
};

// One workspace item as the assistant may see it.
struct AssistantContent {
    QString id;
    QString reference;
    QString kind;
    QString title;
    QString project;
    QString revision;
    QString body;

    bool operator==(const AssistantContent&) const = default;
};

struct LocalContentCommand {
    enum class Operation { find, read, createIdea, createDraft, createNewsletter, createProject, title, body, project, plan, review };

    Operation operation = Operation::find;
    // Identifying title words or a reference from the request; the search text of `find`.
    QString target;
    // The replacement text of an edit, or the text of a created item.
    QString value;
    // The title of a created item.
    QString title;
    // The project of a created item (name, id or reference); empty for the selected one.
    QString project;

    // The one item `target` names; throws PlanAIError when the choice is not certain.
    AssistantContent resolve(const QList<AssistantContent>& items, const QString& request) const;
    // Throws PlanAIError unless the request asks for this action explicitly.
    void validateIntent(const QString& request) const;

    bool operator==(const LocalContentCommand&) const = default;
};

template <> struct RawValueTable<LocalContentCommand::Operation> {
    using O = LocalContentCommand::Operation;
    static constexpr RawValue<O> values[]{{O::find, u"find"},
                                          {O::read, u"read"},
                                          {O::createIdea, u"createIdea"},
                                          {O::createDraft, u"createDraft"},
                                          {O::createNewsletter, u"createNewsletter"},
                                          {O::createProject, u"createProject"},
                                          {O::title, u"title"},
                                          {O::body, u"body"},
                                          {O::project, u"project"},
                                          {O::plan, u"plan"},
                                          {O::review, u"review"}};
};

// What an action reports back to the chat.
struct AssistantActionResult {
    QString message;
    std::optional<QString> itemID;
    std::optional<QString> proposedPlan;

    bool operator==(const AssistantActionResult&) const = default;
};

} // namespace quillmere
