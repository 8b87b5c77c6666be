#pragma once
// The media panel of the draft studio: the kind the writer works on, the image or video actions
// beside it, the notices about two attachments or a replacement, the image generation panel, one
// row per attachment with its menu (a video's with its size, length and frame size), the progress of
// a video being copied in with its Cancel, and the TikTok cover frame. Every change goes into the page's
// working copy; only the files copied in are written at once.

#include "editors/DraftGeneration.h"
#include "editors/DraftMediaRules.h"
#include "design/theme/StudioSurface.h"
#include "editors/ui/DraftMediaRow.h"
#include "base/CancellationToken.h"

#include <QCoro/QCoroTask>

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QVBoxLayout;

namespace quillmere {
class StudioButton;
class StudioChoicePicker;
}

namespace quillmere::editors {

class DraftImageActions;
class DraftImagePanel;

class DraftMediaSection final : public StudioSurface {
    Q_OBJECT

public:
    // Where "Save image…" writes; tests put a chooser in place of the dialog.
    using SaveLocation = std::function<std::optional<QString>(const QString& suggestedName)>;

    DraftMediaSection(DraftStudioState& state, QWidget* parent = nullptr);
    // Leaving the page cancels a video attach that is still copying.
    ~DraftMediaSection() override;

    void setModel(ModelSource model);
    void setAgentConnected(std::function<bool()> connected);
    void setSaveLocation(SaveLocation location) { m_saveLocation = std::move(location); }
    void refresh();

    // The section's own actions, as its controls run them.
    void chooseKind(std::optional<DraftMediaKind> kind);
    void attachVideo();
    // Copies the chosen video in, showing its progress and a Cancel beside it; a failure's sentence
    // goes to the workspace's error, a cancelled attach leaves nothing behind.
    void attachVideoAt(const QString& path);
    void cancelAttach();
    bool isAttaching() const { return m_attaching.has_value(); }
    void copyImage();
    void saveImage();
    void chooseCover();
    void openPreview(const QString& title, const QString& path);

    StudioChoicePicker* kindPicker() const { return m_picker; }
    DraftImageActions* imageActions() const { return m_imageActions; }
    StudioButton* videoButton() const { return m_video; }
    QLabel* twoAttachmentsNotice() const { return m_twoNotice; }
    StudioButton* keepButton() const { return m_keep; }
    QLabel* replacementNoticeLabel() const { return m_replacement; }
    QLabel* keyHint() const { return m_keyHint; }
    DraftImagePanel* imagePanel() const { return m_panel; }
    QWidget* imageBlock() const { return m_imageBlock; }
    DraftMediaRow* imageRow() const { return m_imageRow; }
    DraftMediaRow* videoRow() const { return m_videoRow; }
    QWidget* coverFrameRow() const { return m_coverFrame; }
    QLineEdit* coverFrameField() const { return m_coverTime; }
    QWidget* attachRow() const { return m_attachRow; }
    QProgressBar* attachProgress() const { return m_attachBar; }
    StudioButton* cancelAttachButton() const { return m_cancelAttach; }

Q_SIGNALS:
    // An attach ended: stored, refused or cancelled.
    void attachFinished();

private:
    QCoro::Task<void> runAttach(QString path, CancellationToken token);
    DraftMediaRow* updateRow(DraftMediaRow* row, std::optional<DraftMediaRow::Inputs> inputs, int index);

    DraftStudioState& m_state;
    SaveLocation m_saveLocation;
    StudioChoicePicker* m_picker;
    DraftImageActions* m_imageActions;
    StudioButton* m_video;
    QLabel* m_twoNotice;
    StudioButton* m_keep;
    QLabel* m_replacement;
    QWidget* m_imageBlock;
    QLabel* m_keyHint;
    DraftImagePanel* m_panel;
    QVBoxLayout* m_layout;
    DraftMediaRow* m_imageRow = nullptr;
    DraftMediaRow* m_videoRow = nullptr;
    QWidget* m_coverFrame;
    QLineEdit* m_coverTime;
    QWidget* m_attachRow;
    QLabel* m_attachLabel;
    QProgressBar* m_attachBar;
    StudioButton* m_cancelAttach;
    std::optional<CancellationToken> m_attaching;
};

} // namespace quillmere::editors
