#pragma once
// The full-size preview of a draft's media file: its title cut in the middle (whole as help text),
// a close button (Escape too) and the attached player or picture, 660 wide with a video 420 high.
// It only reads the file.

#include "editors/DraftStudioState.h"

#include <QDialog>

class QAbstractButton;
class QLabel;

namespace quillmere::library {
class MediaPlayerView;
}

namespace quillmere::editors {

class DraftMediaSheet final : public QDialog {
    Q_OBJECT

public:
    explicit DraftMediaSheet(const DraftMediaPreview& preview, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    library::MediaPlayerView* media() const { return m_media; }
    QAbstractButton* closeButton() const { return m_close; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_fullTitle;
    QLabel* m_title;
    QAbstractButton* m_close;
    library::MediaPlayerView* m_media;
};

} // namespace quillmere::editors
