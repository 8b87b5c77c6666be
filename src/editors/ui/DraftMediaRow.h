#pragma once
// One attachment row of the draft media section: the thumbnail (a preview button while the file
// exists, a placeholder symbol otherwise), the title with a video's size, length and frame size and
// at most one status line ("File unavailable" or "Preview only"), and the row's menu of actions. The section decides what the
// actions do; the row only says which one was chosen.

#include "workspace/WorkspaceRecord.h"

#include <QString>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QMenu;

namespace quillmere {
class StudioMoreMenu;
}

namespace quillmere::editors {

class DraftMediaThumbnail;

class DraftMediaRow final : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        QString title;
        DraftMediaKind kind = DraftMediaKind::image;
        std::optional<QString> path;       // the stored file, when it exists
        std::optional<QString> customImage; // a video's own cover image
        bool previewOnly = false;
        std::optional<QString> coverNoun;   // a video's cover item, none on X
        QString details;                    // a video's size, length and frame size; may be empty
        bool operator==(const Inputs&) const = default;
    };

    DraftMediaRow(const Inputs& inputs, QWidget* parent = nullptr);

    const Inputs& inputs() const { return m_inputs; }
    DraftMediaThumbnail* thumbnail() const { return m_thumbnail; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* detailsLabel() const { return m_details; }
    QMenu* actions() const;
    // The "…" button that opens the menu.
    QAbstractButton* moreButton() const;

Q_SIGNALS:
    void previewRequested();
    void copyImageRequested();
    void saveImageRequested();
    void coverRequested();
    void videoFrameRequested();
    void removeRequested();

private:
    Inputs m_inputs;
    DraftMediaThumbnail* m_thumbnail = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_details = nullptr;
    StudioMoreMenu* m_more;
};

} // namespace quillmere::editors
