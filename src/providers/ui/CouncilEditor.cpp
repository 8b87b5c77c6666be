/*
 * Draws the stored council as a fresh set of widgets and replaces the whole set whenever the
 * council changes. Controls call the choose, add, remove and default methods, which end in
 * write(), and write() ends in rebuild(). The workspace's settingsChanged signal leads to
 * rebuild() as well, so a change made elsewhere is shown too. Each row's handlers hold their seat
 * position as a plain number, which fits only the council they were drawn from. Pointers from the
 * control accessors go stale at the next rebuild, so ask for them again after an edit.
 */
#include "providers/ui/CouncilEditor.h"

#include "base/Error.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioIconButton.h"
#include "design/controls/StudioLabeledChoice.h"
#include "design/theme/PlatformMark.h"
#include "views/PostPreviewParts.h"
#include "workspace/Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillmere::providers {

namespace {

const QString councilKey = QStringLiteral("writingCouncil");

QVariantList agentOptions()
{
    // The pickers carry agents as raw strings inside QVariant; agentOf() turns them back into the
    // enum.
    QVariantList options;
    for (StudioChatAgent agent : {StudioChatAgent::claude, StudioChatAgent::codex, StudioChatAgent::gemini})
        options.append(quillmere::rawValue(agent));
    return options;
}

StudioChatAgent agentOf(const QVariant& value)
{
    // A string that names no agent, an empty one included, counts as claude, so the label and mark
    // callbacks have an agent to work with.
    return fromRaw<StudioChatAgent>(value.toString()).value_or(StudioChatAgent::claude);
}

} // namespace

QString CouncilEditor::effortName(const QString& effort)
{
    // The general rule below would make this "Xhigh effort", so it has its own wording.
    if (effort == QLatin1String("xhigh"))
        return QStringLiteral("Extra high effort");
    if (effort == QLatin1String("max"))
        return QStringLiteral("Max effort");
    // For "high" this joins "H", "igh" and " effort" into "High effort".
    return effort.left(1).toUpper() + effort.mid(1) + QStringLiteral(" effort");
}

std::optional<StudioImage> CouncilEditor::agentMark(StudioChatAgent agent) { return PlatformMark::image(quillmere::rawValue(agent)); }

CouncilEditor::CouncilEditor(Workspace& workspace, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The stretch stays last in the layout; rebuild() inserts the rows at position 0, above it.
    m_layout->addStretch(1);
    connect(&m_workspace, &Workspace::settingsChanged, this, &CouncilEditor::rebuild);
    rebuild();
}

AgentCouncil CouncilEditor::stored() const { return AgentCouncil::fromSettings(m_workspace.settings()); }

// The exception is caught here because the callers are control handlers, and Qt does not support
// exceptions passing through its signal dispatch.
void CouncilEditor::write(const AgentCouncil& council)
{
    try {
        m_workspace.set(councilKey, council.settingsValue());
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
    }
    // Runs after a failure too: the control already shows the new choice, and drawing the stored
    // council again puts the old one back.
    rebuild();
}

// QList::value gives a default element for a position out of range, so an unknown seat yields an
// empty list and then nullptr.
StudioChoicePicker* CouncilEditor::agentPicker(int index) const { return m_pickers.value(index).value(0); }
StudioChoicePicker* CouncilEditor::modelPicker(int index) const { return m_pickers.value(index).value(1); }
StudioChoicePicker* CouncilEditor::effortPicker(int index) const { return m_pickers.value(index).value(2); }
QAbstractButton* CouncilEditor::removeButton(int index) const { return m_removes.value(index); }

// A seat that is gone from the stored council (changed elsewhere meanwhile) is left alone.
void CouncilEditor::chooseAgent(int index, StudioChatAgent agent)
{
    AgentCouncil council = stored();
    if (index < 0 || index >= council.seats.size())
        return rebuild();
    // The whole seat is replaced, since the old model and effort belonged to the previous agent
    // and may not exist for the new one.
    council.seats[index] = AgentCouncilSeat::top(agent);
    write(council);
}

// Takes the agent and effort the row was showing, not those now stored, because the model was
// picked from the shown agent's list. Writing all three together keeps the model matched to its
// agent.
void CouncilEditor::chooseModel(int index, StudioChatAgent shownAgent, const QString& model, const QString& shownEffort)
{
    AgentCouncil council = stored();
    if (index < 0 || index >= council.seats.size())
        return rebuild();
    // The shown effort survives only if the new model offers it. With "xhigh" shown and a model
    // that lacks it, the seat is written with "high".
    const bool keeps = AgentCouncilSeat::efforts(shownAgent, model).contains(shownEffort);
    council.seats[index] = AgentCouncilSeat{shownAgent, model, keeps ? shownEffort : QStringLiteral("high")};
    write(council);
}

void CouncilEditor::chooseEffort(int index, const QString& effort)
{
    AgentCouncil council = stored();
    if (index < 0 || index >= council.seats.size())
        return rebuild();
    council.seats[index].effort = effort;
    write(council);
}

void CouncilEditor::removeSeat(int index)
{
    AgentCouncil council = stored();
    council.remove(index);
    write(council);
}

void CouncilEditor::addSeat()
{
    AgentCouncil council = stored();
    council.add();
    write(council);
}

void CouncilEditor::useDefaults() { write(AgentCouncil::defaults()); }

void CouncilEditor::chooseLead(int index)
{
    const AgentCouncil council = stored();
    // The lead is a position in the seat list, so the council is built again from the stored seats
    // with the new position.
    write(AgentCouncil(council.seats, index));
}

void CouncilEditor::rebuild()
{
    // Taken first, because the rows, the defaults button and the lead choice below are all drawn
    // from this one copy.
    m_shown = stored();
    if (m_rows) {
        // This can run inside a signal sent by a control in these rows, so they must not be
        // destroyed on the spot. deleteLater waits for the event loop, and hiding keeps the old
        // rows from showing until then.
        m_rows->hide();
        m_layout->removeWidget(m_rows);
        m_rows->deleteLater();
    }
    m_pickers.clear();
    m_removes.clear();
    m_rows = new QWidget;
    auto* column = new QVBoxLayout(m_rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const QList<AgentCouncilSeat> seats = m_shown.seats;
    for (int index = 0; index < seats.size(); ++index) {
        const AgentCouncilSeat seat = seats.at(index);
        const QString n = QString::number(index + 1);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* agent = new StudioChoicePicker(QStringLiteral("Council agent ") + n, agentOptions(),
                                             [](const QVariant& value) { return studio_chat_agent::displayName(agentOf(value)); },
                                             [](const QVariant& value) { return agentMark(agentOf(value)); });
        // Selections are set before the connections are made further down, so filling a row cannot
        // write settings.
        agent->setSelection(quillmere::rawValue(seat.agent));
        QVariantList models;
        for (const QString& id : studio_chat_agent::modelIDs(seat.agent))
            models.append(id);
        auto* model = new StudioChoicePicker(QStringLiteral("Council model ") + n, models,
                                             [agentKind = seat.agent](const QVariant& value) { return AgentCouncilSeat::modelName(agentKind, value.toString()); });
        model->setSelection(seat.model);
        QVariantList effortOptions;
        for (const QString& effort : AgentCouncilSeat::efforts(seat.agent, seat.model))
            effortOptions.append(effort);
        auto* effort = new StudioChoicePicker(QStringLiteral("Council reasoning effort ") + n, effortOptions,
                                              [](const QVariant& value) { return effortName(value.toString()); });
        effort->setSelection(seat.effort);
        connect(agent, &StudioChoicePicker::selectionChanged, this, [this, index](const QVariant& value) { chooseAgent(index, agentOf(value)); });
        // The handler keeps a copy of the seat as drawn and hands its agent and effort to
        // chooseModel().
        connect(model, &StudioChoicePicker::selectionChanged, this,
                [this, index, seat](const QVariant& value) { chooseModel(index, seat.agent, value.toString(), seat.effort); });
        connect(effort, &StudioChoicePicker::selectionChanged, this, [this, index](const QVariant& value) { chooseEffort(index, value.toString()); });
        row->addWidget(agent);
        row->addWidget(model);
        row->addWidget(effort);
        row->addStretch(1);
        m_pickers.append({agent, model, effort});
        // The last remaining seat gets no remove button, so the controls cannot empty the council.
        if (seats.size() > 1) {
            auto* remove = new StudioIconButton(QStringLiteral("minus.circle"), 24, QStringLiteral("Remove"));
            remove->setAccessibleName(QStringLiteral("Remove"));
            remove->setToolTip(QStringLiteral("Remove ") + seat.title() + QStringLiteral(" from the council"));
            connect(remove, &QAbstractButton::clicked, this, [this, index] { removeSeat(index); });
            row->addWidget(remove);
            m_removes.append(remove);
        } else {
            // The placeholder keeps m_removes in step with the seat positions, as m_pickers is.
            m_removes.append(nullptr);
        }
        column->addLayout(row);
    }

    auto* buttons = new QHBoxLayout;
    // The old buttons leave with the old rows; nullptr tells callers that a button is not offered
    // now.
    m_add = nullptr;
    m_defaults = nullptr;
    // Offered up to two seats. With three, no button is made.
    if (seats.size() <= 2) {
        auto* add = new StudioButton(QStringLiteral("Add model"), QStringLiteral("plus"));
        connect(add, &QAbstractButton::clicked, this, &CouncilEditor::addSeat);
        buttons->addWidget(add);
        m_add = add;
    }
    buttons->addStretch(1);
    if (!(m_shown == AgentCouncil::defaults())) {
        auto* defaults = new StudioButton(QStringLiteral("Use defaults"), QStringLiteral("arrow.counterclockwise"));
        connect(defaults, &QAbstractButton::clicked, this, &CouncilEditor::useDefaults);
        buttons->addWidget(defaults);
        m_defaults = defaults;
    }
    column->addLayout(buttons);

    m_lead = nullptr;
    if (seats.size() >= 2) {
        QVariantList positions;
        // Choices are positions, not titles, so two seats with the same agent and model stay
        // distinct as 0 and 1.
        for (int index = 0; index < seats.size(); ++index)
            positions.append(index);
        // Both callbacks hold their own copy of the seats, so they do not depend on m_shown, and a
        // position outside the list gives an empty label or no mark.
        m_lead = new StudioLabeledChoice(QStringLiteral("Final draft by"), positions, [seats](const QVariant& value) {
            const int index = value.toInt();
            return index >= 0 && index < seats.size() ? seats.at(index).title() : QString();
        }, [seats](const QVariant& value) -> std::optional<StudioImage> {
            const int index = value.toInt();
            return index >= 0 && index < seats.size() ? agentMark(seats.at(index).agent) : std::nullopt;
        });
        m_lead->setSelection(m_shown.lead);
        connect(m_lead, &StudioLabeledChoice::selectionChanged, this, [this](const QVariant& value) { chooseLead(value.toInt()); });
        column->addWidget(m_lead);
    }
    QLabel* note = library::mutedLabel(QStringLiteral("Each model drafts in your voice, then the final writer combines the strongest parts "
                                                      "into one post that sounds like you. Councils take longer than a single agent."),
                                       studioTextFont(StudioTextStyle::caption));
    column->addWidget(note);
    // The rows were made without a parent; inserting them into the layout gives them this editor
    // as parent and owner.
    m_layout->insertWidget(0, m_rows);
}

} // namespace quillmere::providers
