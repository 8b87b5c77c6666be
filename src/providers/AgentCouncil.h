#pragma once
// The agent council: up to three local agents (the seats) that write the same request at once,
// after which one of them, the lead, merges two or more drafts into one answer in the author's
// voice. Here are the council's setting rules ("writingMode", "writingCouncil": which seats are
// usable, the lead, the editor's changes, the names shown) and the writing back end that runs it.
// The seats' own back ends come in from outside, one local-agent model per seat.

#include "base/RawValues.h"
#include "providers/ContentStudio.h"
#include "providers/StudioChatAgent.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillmere {

// How local agents write: one agent, or the council.
enum class StudioWritingMode { single, council };

template <> struct RawValueTable<StudioWritingMode> {
    static constexpr RawValue<StudioWritingMode> values[]{
        {StudioWritingMode::single, u"single"}, {StudioWritingMode::council, u"council"}};
};

// Exactly the text "council" under "writingMode" selects the council; anything else one agent.
StudioWritingMode studioWritingMode(const QJsonObject& settings);

struct AgentCouncilSeat {
    StudioChatAgent agent = StudioChatAgent::claude;
    QString model;
    QString effort;

    // The agent's first model at "high".
    static AgentCouncilSeat top(StudioChatAgent agent);
    // The efforts the agent accepts for a model, in the order offered.
    static QStringList efforts(StudioChatAgent agent, const QString& model);
    // The display name of a model of the agent's list; the id itself otherwise.
    static QString modelName(StudioChatAgent agent, const QString& model);

    QString modelName() const;
    // The agent's name, " · " and the model's: "Claude · Fable 5.2".
    QString title() const;
    // A model of the agent's list at an effort the agent takes for it.
    bool isValid() const;
    bool operator==(const AgentCouncilSeat&) const = default;
};

struct AgentCouncil {
    QList<AgentCouncilSeat> seats;
    // Index of the seat that merges the drafts; always a seat after construction.
    int lead = 0;

    // Keeps the first three seats; a lead outside them becomes 0.
    AgentCouncil(QList<AgentCouncilSeat> seats, int lead);

    // Claude, Codex and Gemini at their first models and "high", the Gemini seat leading.
    static AgentCouncil defaults();
    // The stored council with unusable seats dropped, at most three, the lead in range; the
    // defaults when nothing usable is stored.
    static AgentCouncil fromSettings(const QJsonObject& settings);
    // The value stored under "writingCouncil".
    QJsonObject settingsValue() const;
    // "Agent council · " and the seats' model names joined by ", ".
    QString name() const;

    // A seat for the first of Claude, Codex, Gemini not seated yet; nothing with three seats.
    void add();
    // Removes a seat when more than one is left, keeping the lead on the same seat (or the first).
    void remove(int index);
    bool operator==(const AgentCouncil&) const = default;

    // Each seat's and the lead's time limit.
    static constexpr int seatTimeoutSeconds = 300;

    // The back end of one seat: the local agent writing with that model and effort.
    using SeatModels = std::function<WritingModel(StudioChatAgent agent, std::optional<QString> model,
                                                  std::optional<QString> effort)>;
    using ImageOperation = std::function<QCoro::Task<GeneratedImage>(QString prompt, CancellationToken)>;

    // The project's voice and the writer's personal style, as every seat and the lead receive them.
    static QJsonObject authorVoice(const Workspace& workspace, const QJsonObject& input);

    // The council as a writing back end: draft, object and prompt reread the workspace, require
    // agent access and run the council; images come from `image` (the cloud image provider).
    WritingModel model(Workspace& workspace, SeatModels seatModels, ImageOperation image,
                       QString imageProvider) const;

    // Runs the council on one request: every seat at once, then the lead's merge when two or more
    // drafts came back. Throws when no seat wrote a draft or when `cancellation` was cancelled.
    QCoro::Task<QJsonObject> write(QString instructions, QJsonObject input, Workspace& workspace,
                                   SeatModels seatModels, CancellationToken cancellation) const;
};

namespace agent_council {

// What the seats read after the request's own instructions.
QString seatInstructions();
// What the lead reads after the request's own instructions.
QString leadInstructions();

} // namespace agent_council
} // namespace quillmere
