/*
 * Stores the writing mode and shows the matching controls. The mode choice is made anew in
 * rebuild() because its label and mark contain the current writing agent, while the council editor
 * is made once and only shown or hidden. Both a choice by the user and the workspace's
 * settingsChanged signal end in rebuild(), so the display follows the stored settings.
 */
#include "providers/ui/CouncilModeChooser.h"

#include "base/Error.h"
#include "design/controls/StudioLabeledChoice.h"
#include "design/theme/StudioImage.h"
#include "providers/ui/CouncilEditor.h"
#include "workspace/Workspace.h"
#include "providers/AgentCouncil.h"

#include <QVBoxLayout>

namespace quillmere::providers {

CouncilModeChooser::CouncilModeChooser(Workspace& workspace, const Preferences& preferences, const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_preferences(preferences)
    , m_title(title)
    , m_holder(new QWidget)
    , m_editor(new CouncilEditor(workspace))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* holderLayout = new QVBoxLayout(m_holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    // The holder keeps the choice's place above the editor while rebuild() swaps the choice inside
    // it.
    layout->addWidget(m_holder);
    layout->addWidget(m_editor);
    layout->addStretch(1);
    connect(&m_workspace, &Workspace::settingsChanged, this, &CouncilModeChooser::rebuild);
    rebuild();
}

void CouncilModeChooser::chooseMode(const QString& mode)
{
    try {
        m_workspace.set(QStringLiteral("writingMode"), mode);
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
    }
    // After a failed write this puts the choice back to the stored mode.
    rebuild();
}

void CouncilModeChooser::rebuild()
{
    const StudioWritingMode mode = studioWritingMode(m_workspace.settings());
    // Worked out on each rebuild, so the single agent label follows a change of writing agent.
    const StudioChatAgent writer = studio_chat_agent::writingAgent(m_workspace.settings(), m_preferences);
    const QString agent = studio_chat_agent::displayName(writer);
    if (m_choice) {
        // The choice may be the sender of the signal being handled, so its deletion is put off and
        // it is hidden meanwhile.
        m_choice->hide();
        m_holder->layout()->removeWidget(m_choice);
        m_choice->deleteLater();
    }
    const QVariantList options{quillmere::rawValue(StudioWritingMode::single), quillmere::rawValue(StudioWritingMode::council)};
    m_choice = new StudioLabeledChoice(
        m_title, options,
        [agent](const QVariant& value) {
            return value.toString() == QLatin1String("council") ? QStringLiteral("Agent council") : QStringLiteral("Single agent · ") + agent;
        },
        [writer](const QVariant& value) -> std::optional<StudioImage> {
            if (value.toString() == QLatin1String("council"))
                return StudioImage::symbol(QStringLiteral("person.3"));
            return CouncilEditor::agentMark(writer);
        });
    m_choice->setObjectName(QStringLiteral("writingMode.choice"));
    // Set before the connection below, so showing the stored mode does not write it again.
    m_choice->setSelection(quillmere::rawValue(mode));
    connect(m_choice, &StudioLabeledChoice::selectionChanged, this, [this](const QVariant& value) { chooseMode(value.toString()); });
    m_holder->layout()->addWidget(m_choice);
    // The editor stays alive while hidden and keeps following the settings through its own
    // connection.
    m_editor->setVisible(mode == StudioWritingMode::council);
}

} // namespace quillmere::providers
