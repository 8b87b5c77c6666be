#pragma once
// The two image buttons beside the media type picker: "Generate image…" opens or closes the image
// generation panel, and "Attach image…" (or "Replace image…") copies a chosen PNG, JPEG or WebP file
// into the workspace as the draft's image, replacing any video.

#include <QWidget>

#include <functional>

namespace quillmere {
class StudioButton;
}

namespace quillmere::editors {

class DraftStudioState;

class DraftImageActions final : public QWidget {
    Q_OBJECT

public:
    DraftImageActions(DraftStudioState& state, QWidget* parent = nullptr);

    void refresh();
    StudioButton* generateButton() const { return m_generate; }
    StudioButton* attachButton() const { return m_attach; }
    void attachImage();

Q_SIGNALS:
    // The panel was opened or closed.
    void panelToggled();

private:
    DraftStudioState& m_state;
    StudioButton* m_generate;
    StudioButton* m_attach;
};

} // namespace quillmere::editors
