#include "agents/QuillmereAssistantChat.h"

#include "agents/OnDeviceContentAssistant.h"
#include "agents/PlanIntelligence.h"
#include "base/Json.h"
#include "base/UnicodeText.h"
#include "providers/OnDeviceModel.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace quillmere::agents {

namespace AssistantHistory {

namespace {

QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUuid> uuidOf(const QJsonValue& value)
{
    const QUuid id = QUuid::fromString(value.toString());
    if (!value.isString() || id.isNull())
        return std::nullopt;
    return id;
}

// An optional text field: absent is none, text is the value, anything else is unreadable.
bool optionalText(const QJsonObject& object, QLatin1StringView key, std::optional<QString>& into)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return true;
    if (!value.isString())
        return false;
    into = value.toString();
    return true;
}

} // namespace

QByteArray encode(const QList<AssistantConversation>& history)
{
    QJsonArray conversations;
    for (const AssistantConversation& conversation : history) {
        QJsonArray entries;
        for (const AssistantEntry& entry : conversation.entries) {
            QJsonObject object{{QStringLiteral("id"), uuidText(entry.id)},
                               {QStringLiteral("role"), entry.role},
                               {QStringLiteral("text"), entry.text}};
            if (entry.itemID)
                object.insert(QStringLiteral("itemID"), *entry.itemID);
            if (entry.proposedPlan)
                object.insert(QStringLiteral("proposedPlan"), *entry.proposedPlan);
            if (entry.basePlan)
                object.insert(QStringLiteral("basePlan"), *entry.basePlan);
            entries.append(object);
        }
        conversations.append(QJsonObject{{QStringLiteral("id"), uuidText(conversation.id)}, {QStringLiteral("entries"), entries}});
    }
    return json::write(conversations);
}

std::optional<QList<AssistantConversation>> decode(const QByteArray& json)
{
    const std::optional<QJsonArray> conversations = json::parseArray(json);
    if (!conversations)
        return std::nullopt;
    QList<AssistantConversation> history;
    for (const QJsonValue& value : *conversations) {
        const QJsonObject object = value.toObject();
        const std::optional<QUuid> id = uuidOf(object.value(QLatin1String("id")));
        if (!value.isObject() || !id || !object.value(QLatin1String("entries")).isArray())
            return std::nullopt;
        AssistantConversation conversation{*id, {}};
        for (const QJsonValue& entryValue : object.value(QLatin1String("entries")).toArray()) {
            const QJsonObject entry = entryValue.toObject();
            const std::optional<QUuid> entryID = uuidOf(entry.value(QLatin1String("id")));
            const QJsonValue role = entry.value(QLatin1String("role"));
            const QJsonValue text = entry.value(QLatin1String("text"));
            if (!entryValue.isObject() || !entryID || !role.isString() || !text.isString())
                return std::nullopt;
            AssistantEntry read{*entryID, role.toString(), text.toString(), {}, {}, {}};
            if (!optionalText(entry, QLatin1String("itemID"), read.itemID)
                || !optionalText(entry, QLatin1String("proposedPlan"), read.proposedPlan)
                || !optionalText(entry, QLatin1String("basePlan"), read.basePlan))
                return std::nullopt;
            conversation.entries.append(read);
        }
        history.append(conversation);
    }
    return history;
}

std::optional<QJsonValue> load(const Workspace& workspace)
{
    const QJsonValue value = workspace.settings().value(settingKey);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

void save(Workspace& workspace, const QByteArray& json, const std::optional<QJsonValue>& keepAside)
{
    if (!workspace.database())
        throw WorkspaceError(QStringLiteral("The workspace is unavailable."));
    if (keepAside) {
        const QJsonValue kept = workspace.settings().value(unreadableKey);
        QString key = unreadableKey;
        if (!kept.isUndefined() && !kept.isNull() && kept != *keepAside)
            key += u'.' + QString::number(workspace.now().toMSecsSinceEpoch());
        workspace.set(key, *keepAside);
    }
    workspace.set(settingKey, QString::fromLatin1(json.toBase64()));
}

} // namespace AssistantHistory

namespace {

const QString canceled = QStringLiteral("Canceled. No further actions were applied.");

// A request that says "open " goes to the executor even when it asks for a plan.
bool asksToOpen(const QString& request)
{
    // Anywhere in the words: "reopen the plan" asks to open it too.
    return request.toLower().contains(QLatin1String("open "));
}

// The entry as it is kept: a request up to the request limit; a reply about one item (a read)
// up to its characters, saying that the item holds the rest. A reply without an item (a find's
// list) is kept whole.
AssistantEntry capped(AssistantEntry entry)
{
    if (entry.role == QLatin1String(QuillmereAssistantChat::you)) {
        if (entry.text.size() > AssistantHistory::requestLimit)
            entry.text = unicodeText::leadingCodeUnits(entry.text, AssistantHistory::requestLimit) + QStringLiteral("…");
    } else if (entry.itemID && unicodeText::graphemeCount(entry.text) > AssistantHistory::replyCharacters) {
        entry.text = unicodeText::leadingCharacters(entry.text, AssistantHistory::replyCharacters) + QStringLiteral("…\n\n")
            + AssistantHistory::restLeftOut;
    }
    return entry;
}

AssistantEntry reply(const QString& text, const std::optional<QString>& itemID)
{
    return {QUuid::createUuid(), QString::fromLatin1(QuillmereAssistantChat::quillmere), text, itemID, std::nullopt, std::nullopt};
}

} // namespace

QuillmereAssistantChat::QuillmereAssistantChat(providers::OnDeviceModel& model, Inputs inputs, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_inputs(std::move(inputs))
{
}

QuillmereAssistantChat::~QuillmereAssistantChat() { m_cancellation.cancel(); }

QList<AssistantEntry> QuillmereAssistantChat::entries() const
{
    for (const AssistantConversation& conversation : m_history) {
        if (conversation.id == m_currentID)
            return conversation.entries;
    }
    return {};
}

void QuillmereAssistantChat::load()
{
    // A visit starts with a clear status line: what an earlier visit said is past.
    if (!m_busy)
        m_message.reset();
    const std::optional<QJsonValue> stored = m_inputs.loadHistory ? m_inputs.loadHistory() : std::nullopt;
    if (!stored) {
        Q_EMIT changed();
        return;
    }
    std::optional<QList<AssistantConversation>> decoded;
    if (stored->isString()) {
        const auto bytes = QByteArray::fromBase64Encoding(stored->toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (bytes)
            decoded = AssistantHistory::decode(*bytes);
    }
    if (!decoded) {
        // Kept as it is: the next save puts it aside under a key of its own before writing.
        m_unreadable = *stored;
        setMessage(QStringLiteral("Earlier assistant chats couldn’t be read; they are kept unchanged in this workspace "
                                  "and new chats are saved beside them."));
        return;
    }
    m_history = *decoded;
    m_currentID = m_history.isEmpty() ? QUuid::createUuid() : m_history.constFirst().id;
    Q_EMIT changed();
}

QCoro::Task<> QuillmereAssistantChat::refreshAvailability()
{
    QPointer<QuillmereAssistantChat> self(this);
    const std::optional<QString> reason = co_await PlanIntelligence::unavailable(m_model);
    if (!self || reason == m_unavailable)
        co_return;
    m_unavailable = reason;
    Q_EMIT changed();
}

bool QuillmereAssistantChat::send(const QString& input)
{
    if (m_busy)
        return false;
    const QString request = input.trimmed();
    if (request.isEmpty())
        return false;
    m_message.reset();
    append({QUuid::createUuid(), QString::fromLatin1(you), request, std::nullopt, std::nullopt, std::nullopt});
    m_busy = true;
    m_cancellation = CancellationToken();
    Q_EMIT changed();
    QCoro::connect(run(request, m_cancellation), this, [] {});
    return true;
}

QCoro::Task<> QuillmereAssistantChat::run(QString request, CancellationToken cancellation)
{
    QPointer<QuillmereAssistantChat> self(this);
    std::optional<QString> failure;
    try {
        // The model is asked afresh before every request: a server started (or stopped) since the
        // page was shown counts at once, and the page says what was found. A server busy loading a
        // model is waited for, as the request itself would.
        const std::optional<QString> reason = co_await m_model.unavailableForRequest(cancellation);
        if (!self)
            co_return;
        if (reason != m_unavailable) {
            m_unavailable = reason;
            Q_EMIT changed();
        }
        if (reason)
            throw PlanAIError(*reason);
        const LocalContentCommand command =
            co_await OnDeviceContentAssistant::command(m_model, request, m_inputs.items(), cancellation);
        if (!self)
            co_return;
        if (cancellation.isCancelled())
            throw providers::OnDeviceCancelled();
        if (command.operation != LocalContentCommand::Operation::plan || asksToOpen(request)) {
            const AssistantActionResult result = m_inputs.execute(command, request);
            append(reply(result.message, result.itemID));
        } else {
            const std::optional<AssistantContent> read = m_inputs.read(command.resolve(m_inputs.items(), request).id);
            if (!read)
                throw PlanAIError(QStringLiteral("Refresh and try again."));
            const AssistantContent& target = *read;
            const std::optional<QString> plan = m_inputs.readPlan(target.id);
            if (!plan)
                throw PlanAIError(QStringLiteral("Open a post, idea or newsletter with a Plan."));
            const QString revised = co_await PlanIntelligence::revise(
                m_model, *plan, request, target.title + u'\n' + target.body, cancellation);
            if (!self)
                co_return;
            if (cancellation.isCancelled())
                throw providers::OnDeviceCancelled();
            AssistantEntry suggestion = reply(QStringLiteral("Review this suggested Plan for ") + target.reference
                                                  + QStringLiteral(". Nothing has been saved to the item yet."),
                                              target.id);
            suggestion.proposedPlan = revised;
            suggestion.basePlan = *plan;
            append(suggestion);
        }
    } catch (const providers::OnDeviceCancelled&) {
        failure = canceled;
    } catch (const Error& error) {
        failure = error.message();
    } catch (const std::exception&) {
        failure = QStringLiteral("The request could not be completed. Nothing changed.");
    }
    if (!self)
        co_return;
    if (failure)
        m_message = failure;
    m_busy = false;
    Q_EMIT changed();
}

void QuillmereAssistantChat::cancel()
{
    if (m_busy)
        m_cancellation.cancel();
}

void QuillmereAssistantChat::newChat()
{
    if (m_busy)
        return;
    m_currentID = QUuid::createUuid();
    Q_EMIT changed();
}

void QuillmereAssistantChat::choose(const QUuid& conversation)
{
    if (m_busy)
        return;
    m_currentID = conversation;
    Q_EMIT changed();
}

void QuillmereAssistantChat::deleteCurrent()
{
    m_history.removeIf([&](const AssistantConversation& conversation) { return conversation.id == m_currentID; });
    m_currentID = QUuid::createUuid();
    persist();
    Q_EMIT changed();
}

void QuillmereAssistantChat::deleteAll()
{
    m_history.clear();
    m_currentID = QUuid::createUuid();
    persist();
    Q_EMIT changed();
}

void QuillmereAssistantChat::applyPlan(const QUuid& entryID)
{
    const QList<AssistantEntry> current = entries();
    const auto found = std::find_if(current.begin(), current.end(), [&](const AssistantEntry& entry) { return entry.id == entryID; });
    if (found == current.end() || !found->itemID || !found->basePlan || !found->proposedPlan)
        return;
    try {
        const AssistantActionResult result = m_inputs.applyPlan(*found->itemID, *found->proposedPlan, *found->basePlan);
        clearProposal(entryID);
        append(reply(result.message, result.itemID));
    } catch (const Error& error) {
        m_message = error.message();
    }
    Q_EMIT changed();
}

void QuillmereAssistantChat::discard(const QUuid& entry)
{
    clearProposal(entry);
    Q_EMIT changed();
}

void QuillmereAssistantChat::append(AssistantEntry entry)
{
    auto conversation = std::find_if(m_history.begin(), m_history.end(),
                                     [&](const AssistantConversation& each) { return each.id == m_currentID; });
    if (conversation == m_history.end()) {
        m_history.prepend({m_currentID, {}});
        conversation = m_history.begin();
    }
    conversation->entries.append(capped(std::move(entry)));
    if (conversation->entries.size() > AssistantHistory::entryLimit)
        conversation->entries.remove(0, conversation->entries.size() - AssistantHistory::entryLimit);
    if (m_history.size() > AssistantHistory::conversationLimit)
        m_history.resize(AssistantHistory::conversationLimit);
    persist();
}

void QuillmereAssistantChat::clearProposal(const QUuid& entryID)
{
    for (AssistantConversation& conversation : m_history) {
        if (conversation.id != m_currentID)
            continue;
        for (AssistantEntry& entry : conversation.entries) {
            if (entry.id == entryID) {
                entry.proposedPlan.reset();
                entry.basePlan.reset();
                persist();
                return;
            }
        }
    }
}

void QuillmereAssistantChat::persist()
{
    if (!m_inputs.saveHistory)
        return;
    try {
        m_inputs.saveHistory(AssistantHistory::encode(m_history), m_unreadable);
        m_unreadable.reset();
    } catch (const Error& error) {
        m_message = QStringLiteral("Chat history couldn’t save. ") + error.message();
    }
}

void QuillmereAssistantChat::setMessage(std::optional<QString> message)
{
    m_message = std::move(message);
    Q_EMIT changed();
}

} // namespace quillmere::agents
