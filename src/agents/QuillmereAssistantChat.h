#pragma once
// The conversations of the "Ask Quillmere" panel, without the panel: a list of chats, each a list of
// entries, stored per workspace, and the one request at a time that turns a sentence into one
// workspace action (through the on-device model, the intent check and the executor) or into a
// suggested plan the writer applies or discards. Every failure ends in the status line, never half
// done. The stored history is capped (conversations, entries, and the text of each reply, so a long
// `read` is not copied whole); a stored history that cannot be read is kept aside under a key of its
// own, the writer is told, and it is never written over.

#include "base/CancellationToken.h"
#include "model/LocalContentCommand.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::providers {
class OnDeviceModel;
}

namespace quillmere::agents {

struct AssistantEntry {
    QUuid id;
    // "You" for the writer's requests, "Quillmere" for the replies.
    QString role;
    QString text;
    // The item the entry refers to; the entry offers to open it.
    std::optional<QString> itemID;
    // A suggested plan neither applied nor discarded, and the item's plan it was made from; set and
    // cleared together.
    std::optional<QString> proposedPlan;
    std::optional<QString> basePlan;

    bool operator==(const AssistantEntry&) const = default;
};

struct AssistantConversation {
    QUuid id;
    QList<AssistantEntry> entries;

    bool operator==(const AssistantConversation&) const = default;
};

namespace AssistantHistory {

// Conversations kept (the newest), entries kept per conversation (the latest), and the stored
// length of a request (UTF-16 code units) and of a reply about one item (characters, ending in
// "…" and the line below when cut).
inline constexpr qsizetype conversationLimit = 50;
inline constexpr qsizetype entryLimit = 200;
inline constexpr qsizetype requestLimit = 4000;
inline constexpr qsizetype replyCharacters = 1200;
inline const QString restLeftOut = QStringLiteral("The rest is left out here; Open item shows the whole text.");

// The workspace setting that holds the history (Base64 of its JSON), and the one an unreadable
// history is kept under.
inline const QString settingKey = QStringLiteral("onDeviceAssistantHistory");
inline const QString unreadableKey = QStringLiteral("onDeviceAssistantHistory.unreadable");

// A JSON array of conversations; ids in upper case; absent optional fields left out.
QByteArray encode(const QList<AssistantConversation>& history);
// Nothing when any part fails to decode.
std::optional<QList<AssistantConversation>> decode(const QByteArray& json);

// The stored setting, or none when nothing is stored.
std::optional<QJsonValue> load(const Workspace& workspace);
// Stores the history; an unreadable value to keep goes first under the keep-aside key (or, when
// that already holds another, a key of its own beside it), so it is never lost. Throws WorkspaceError.
void save(Workspace& workspace, const QByteArray& json, const std::optional<QJsonValue>& keepAside);

} // namespace AssistantHistory

class QuillmereAssistantChat final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuillmereAssistantChat)
public:
    static constexpr const char* you = "You";
    static constexpr const char* quillmere = "Quillmere";

    struct Inputs {
        // The items offered to the assistant, read afresh at each use, without their texts.
        std::function<QList<AssistantContent>()> items;
        // One item with its texts, read by its id; none when it is gone.
        std::function<std::optional<AssistantContent>(const QString&)> read;
        // Carries out one command for the request.
        std::function<AssistantActionResult(const LocalContentCommand&, const QString&)> execute;
        // The item's plan; none when it has none or cannot carry one.
        std::function<std::optional<QString>(const QString&)> readPlan;
        // Saves a plan (item id, Markdown, base) provided the stored plan still equals the base.
        std::function<AssistantActionResult(const QString&, const QString&, const QString&)> applyPlan;
        // The stored history's value, none when nothing is stored.
        std::function<std::optional<QJsonValue>()> loadHistory;
        // Stores the history's JSON, keeping an unreadable stored value aside first when given.
        std::function<void(const QByteArray&, const std::optional<QJsonValue>&)> saveHistory;
    };

    // `model` must outlive the chat.
    QuillmereAssistantChat(providers::OnDeviceModel& model, Inputs inputs, QObject* parent = nullptr);
    ~QuillmereAssistantChat() override;

    const QList<AssistantConversation>& history() const { return m_history; }
    QUuid currentID() const { return m_currentID; }
    // The entries of the current conversation (none before its first entry).
    QList<AssistantEntry> entries() const;
    // The status line.
    const std::optional<QString>& message() const { return m_message; }
    bool busy() const { return m_busy; }
    // Why the model cannot be used, as last read; none when it can (or while unknown).
    const std::optional<QString>& unavailable() const { return m_unavailable; }

    // Reads the stored history and opens its newest conversation; writes nothing.
    void load();
    // Reads the model's availability afresh.
    QCoro::Task<> refreshAvailability();
    // Sends the request, trimmed; false (and nothing done) when blank or while one runs.
    bool send(const QString& input);
    // Cancels the running request: its answer is dropped and nothing further is applied.
    void cancel();
    void newChat();
    void choose(const QUuid& conversation);
    void deleteCurrent();
    void deleteAll();
    // Applies or discards the suggested plan of an entry of the current conversation.
    void applyPlan(const QUuid& entry);
    void discard(const QUuid& entry);

Q_SIGNALS:
    // The history, the current conversation, the status line, the busy state or the availability changed.
    void changed();

private:
    QCoro::Task<> run(QString request, CancellationToken cancellation);
    void append(AssistantEntry entry);
    void clearProposal(const QUuid& entry);
    void persist();
    void setMessage(std::optional<QString> message);

    providers::OnDeviceModel& m_model;
    Inputs m_inputs;
    QList<AssistantConversation> m_history;
    QUuid m_currentID = QUuid::createUuid();
    std::optional<QString> m_message;
    std::optional<QString> m_unavailable;
    bool m_busy = false;
    CancellationToken m_cancellation;
    // The stored value that could not be read, kept aside at the next save.
    std::optional<QJsonValue> m_unreadable;
};

} // namespace quillmere::agents
