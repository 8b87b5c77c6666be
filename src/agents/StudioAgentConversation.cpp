/*
 * Turns a conversation into its stored JSON payload and back, and derives its title and
 * last-activity time from the entries at each call. toJson and fromJson mirror one another in
 * keys, time reference and role text, so a change to one needs the same change in the other.
 * Reading is all or nothing: the first bad value throws through unreadable(), and the half-built
 * conversation is dropped.
 */
#include "agents/StudioAgentConversation.h"

#include "base/Json.h"
#include "base/UnicodeText.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace quillmere::agents {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, the reference of the stored times.
constexpr qint64 referenceMSecs = 978'307'200'000;

QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Marked noreturn, so code after a failed check in the readers can rely on the value being good
// without an else branch.
[[noreturn]] void unreadable() { throw WorkspaceError(QStringLiteral("A saved chat couldn’t be read.")); }

QUuid readUuid(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        unreadable();
    const QUuid id = QUuid::fromString(value.toString());
    // fromString gives a null id for text that is no UUID, so malformed text and the all-zero id
    // are refused alike.
    if (id.isNull())
        unreadable();
    return id;
}

bool isLineBreak(QChar character)
{
    const char16_t unit = character.unicode();
    return (unit >= 0x0A && unit <= 0x0D) || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
}

} // namespace

QString roleText(const StudioAgentConversation::Entry& entry)
{
    switch (entry.role) {
    case AgentChatRole::you: return QStringLiteral("You");
    case AgentChatRole::agent: return QStringLiteral("Agent");
    case AgentChatRole::other: break;
    }
    return entry.otherRole;
}

QDateTime StudioAgentConversation::updatedAt() const
{
    if (entries.isEmpty())
        return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return entries.last().sentAt;
}

QString StudioAgentConversation::title() const
{
    const QString untitled = QStringLiteral("Untitled chat");
    if (entries.isEmpty())
        return untitled;
    const QString& text = entries.first().text;
    // Leading breaks are skipped: "\n\nPlan\nmore" gives start 2 and end 6, so the title is
    // "Plan". Spaces are not breaks, and a first line of spaces is returned as it is.
    qsizetype start = 0;
    while (start < text.size() && isLineBreak(text[start]))
        ++start;
    if (start == text.size())
        return untitled;
    qsizetype end = start;
    while (end < text.size() && !isLineBreak(text[end]))
        ++end;
    const QString line = text.mid(start, end - start);
    // Counted in graphemes, not UTF-16 units, so a cut never splits an emoji or an accented
    // letter. A line of 70 stays whole; one of 71 becomes its first 70 and "…".
    if (unicodeText::graphemeCount(line) <= conversationTitleLength)
        return line;
    return unicodeText::leadingCharacters(line, conversationTitleLength) + QStringLiteral("…");
}

QByteArray StudioAgentConversation::toJson() const
{
    QJsonArray written;
    for (const Entry& entry : entries) {
        // The subtraction is done in whole milliseconds before dividing: 978307201500 becomes
        // 1500, stored as 1.5. Times before 2001 come out negative.
        QJsonObject object{
            {QStringLiteral("id"), uuidText(entry.id)},
            {QStringLiteral("sentAt"), double(entry.sentAt.toMSecsSinceEpoch() - referenceMSecs) / 1000.0},
            {QStringLiteral("role"), roleText(entry)},
            {QStringLiteral("text"), entry.text},
        };
        if (entry.agent)
            object.insert(QStringLiteral("agent"), rawValue(*entry.agent));
        written.append(object);
    }
    return json::write(QJsonObject{{QStringLiteral("id"), uuidText(id)}, {QStringLiteral("entries"), written}});
}

StudioAgentConversation StudioAgentConversation::fromJson(const QByteArray& payload)
{
    // A missing "entries" key fails the array test too, while an empty array is accepted and gives
    // a chat without entries.
    const std::optional<QJsonObject> object = json::parseObject(payload);
    if (!object || !object->value(QStringLiteral("entries")).isArray())
        unreadable();
    StudioAgentConversation conversation;
    conversation.id = readUuid(*object, QStringLiteral("id"));
    for (const QJsonValue& value : object->value(QStringLiteral("entries")).toArray()) {
        if (!value.isObject())
            unreadable();
        const QJsonObject item = value.toObject();
        Entry entry;
        entry.id = readUuid(item, QStringLiteral("id"));
        const QJsonValue sentAt = item.value(QStringLiteral("sentAt"));
        const QJsonValue role = item.value(QStringLiteral("role"));
        const QJsonValue text = item.value(QStringLiteral("text"));
        if (!sentAt.isDouble() || !std::isfinite(sentAt.toDouble()) || !role.isString() || !text.isString())
            unreadable();
        // Rounded, not truncated, since a decimal fraction of a second may sit just below its
        // millisecond in binary: 1.5 gives 1500, then 978307201500.
        entry.sentAt = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(sentAt.toDouble() * 1000.0)) + referenceMSecs, Qt::UTC);
        if (role.toString() == QLatin1String("You"))
            entry.role = AgentChatRole::you;
        else if (role.toString() == QLatin1String("Agent"))
            entry.role = AgentChatRole::agent;
        else {
            // Any text is a role: an entry of a role this version does not know is kept as it is.
            entry.role = AgentChatRole::other;
            // roleText returns this text unchanged, so toJson writes the same role back.
            entry.otherRole = role.toString();
        }
        entry.text = text.toString();
        if (item.contains(QStringLiteral("agent"))) {
            const QJsonValue agent = item.value(QStringLiteral("agent"));
            // Unlike a role, an agent must be known: null, a non-string or an unknown name fails
            // the whole chat. Leaving the key out is the one way to say there is none, as toJson
            // does.
            entry.agent = agent.isString() ? fromRaw<StudioChatAgent>(agent.toString()) : std::nullopt;
            if (!entry.agent)
                unreadable();
        }
        conversation.entries.append(entry);
    }
    return conversation;
}

} // namespace quillmere::agents
