#pragma once
// The agent council's seats as settings: one row per seat with its agent, model and reasoning
// effort, "Add model", "Use defaults" and the seat that writes the final draft. Every change
// re-reads the stored council, changes it and writes it back at once; there is no save step.

#include "design/theme/StudioImage.h"
#include "providers/AgentCouncil.h"

#include <QWidget>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace quillmere {
class StudioChoicePicker;
class StudioLabeledChoice;
class Workspace;
} // namespace quillmere

namespace quillmere::providers {

class CouncilEditor final : public QWidget {
    Q_OBJECT

public:
    explicit CouncilEditor(Workspace& workspace, QWidget* parent = nullptr);

    // The council as shown.
    const AgentCouncil& council() const { return m_shown; }
    // The row's controls, by seat position.
    StudioChoicePicker* agentPicker(int index) const;
    StudioChoicePicker* modelPicker(int index) const;
    StudioChoicePicker* effortPicker(int index) const;
    QAbstractButton* removeButton(int index) const;
    QAbstractButton* addButton() const { return m_add; }
    QAbstractButton* defaultsButton() const { return m_defaults; }
    StudioLabeledChoice* leadChoice() const { return m_lead; }

    // "Extra high effort", "Max effort", otherwise the effort capitalised and " effort".
    static QString effortName(const QString& effort);
    // The agent's mark, shown beside its name wherever the writer chooses an agent or a seat.
    static std::optional<StudioImage> agentMark(StudioChatAgent agent);

    // The editor's actions, as its controls run them.
    void chooseAgent(int index, StudioChatAgent agent);
    void chooseModel(int index, StudioChatAgent shownAgent, const QString& model, const QString& shownEffort);
    void chooseEffort(int index, const QString& effort);
    void removeSeat(int index);
    void addSeat();
    void useDefaults();
    void chooseLead(int index);

private:
    void rebuild();
    // Writes the council; a failure goes to the workspace's error and changes nothing.
    void write(const AgentCouncil& council);
    AgentCouncil stored() const;

    Workspace& m_workspace;
    AgentCouncil m_shown = AgentCouncil::defaults();
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_layout;
    QList<QList<StudioChoicePicker*>> m_pickers;
    QList<QAbstractButton*> m_removes;
    QAbstractButton* m_add = nullptr;
    QAbstractButton* m_defaults = nullptr;
    StudioLabeledChoice* m_lead = nullptr;
};

} // namespace quillmere::providers
