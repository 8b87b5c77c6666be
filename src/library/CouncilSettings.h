#pragma once
// The writing mode and the agent council as the workspace settings hold them ("writingMode",
// "writingCouncil"): reading them back with unusable seats dropped, the editor's changes, and
// the names the editor shows for agents, models and efforts.

#include "writing/StudioChatAgent.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace quillmere::library {

// "council" exactly selects the council; anything else one agent.
enum class WritingMode { single, council };
WritingMode writingMode(const QJsonObject& settings);
QString rawValue(WritingMode mode);

struct CouncilSeat {
    StudioChatAgent agent = StudioChatAgent::claude;
    QString model;
    QString effort;

    // The agent's first model at "high".
    static CouncilSeat top(StudioChatAgent agent);
    // The model's display name, the id itself when the agent's list has no name for it.
    QString modelName() const;
    // "Claude · Fable 5.2".
    QString title() const;
    bool isValid() const;
    bool operator==(const CouncilSeat&) const = default;
};

struct Council {
    QList<CouncilSeat> seats;
    int lead = 0;

    // Claude, Codex and Gemini at their first models and "high", the Gemini seat leading.
    static Council defaults();
    // The stored council with invalid seats dropped, at most three, the lead in range; the
    // defaults when nothing usable is stored.
    static Council fromSettings(const QJsonObject& settings);
    // Keeps the first three seats; a lead outside them becomes 0.
    Council(QList<CouncilSeat> seats, int lead);
    Council() = default;

    QJsonObject settingsValue() const;
    // A seat for the first of Claude, Codex, Gemini not seated yet; nothing with three seats.
    void add();
    // Removes a seat when more than one is left, keeping the lead on the same seat (or the first).
    void remove(int index);
    bool operator==(const Council&) const = default;
};

// The efforts an agent accepts for a model, in the order offered.
QStringList efforts(StudioChatAgent agent, const QString& model);
// "Extra high effort", "Max effort", otherwise the effort capitalised and " effort".
QString effortName(const QString& effort);
// The display name of a model id of the agent's list; the id itself otherwise.
QString modelName(StudioChatAgent agent, const QString& model);

} // namespace quillmere::library
