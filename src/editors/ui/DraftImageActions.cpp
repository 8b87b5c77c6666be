/*
 * Opens or closes the image generation panel and attaches an image file to the draft. Whether the
 * panel is open is kept in the shared DraftStudioState, and panelToggled tells the host to act on
 * it. refresh() only derives the buttons' description and text from that state.
 */
#include "editors/ui/DraftImageActions.h"

#include "base/Error.h"
#include "design/controls/StudioButton.h"
#include "editors/DraftMediaRules.h"
#include "editors/DraftStudioState.h"
#include "media/WorkspaceMedia.h"
#include "views/MediaFileChooser.h"
#include "workspace/Workspace.h"

#include <QHBoxLayout>

namespace quillmere::editors {

DraftImageActions::DraftImageActions(DraftStudioState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_generate(new StudioButton(QStringLiteral("Generate image…"), QStringLiteral("sparkles"), this))
    , m_attach(new StudioButton(QStringLiteral("Attach image…"), QStringLiteral("photo"), this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_generate);
    layout->addWidget(m_attach);
    connect(m_generate, &QAbstractButton::clicked, this, [this] {
        m_state.showsImageGeneration = !m_state.showsImageGeneration;
        // Runs before the signal so that listeners find the button's description already up to
        // date.
        refresh();
        Q_EMIT panelToggled();
    });
    connect(m_attach, &QAbstractButton::clicked, this, &DraftImageActions::attachImage);
    refresh();
}

void DraftImageActions::refresh()
{
    m_generate->setAccessibleDescription(m_state.showsImageGeneration ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
    m_attach->setText(m_state.attachedKinds().contains(DraftMediaKind::image) ? QStringLiteral("Replace image…")
                                                                               : QStringLiteral("Attach image…"));
}

void DraftImageActions::attachImage()
{
    const std::optional<QString> chosen = MediaFileChooser::chooseMedia(m_state.workspace(), imageFilePatterns(), window());
    if (!chosen)
        return;
    // The file is brought into the workspace before setAttachment is called, so if that fails the
    // draft keeps the attachment it had and the error is shown through the workspace.
    try {
        m_state.setAttachment(media::attachImage(m_state.workspace(), *chosen), DraftMediaKind::image);
    } catch (const std::exception& error) {
        m_state.workspace().setError(errorDescription(error));
    }
}

} // namespace quillmere::editors
