#pragma once
// The small picture of a draft's one media file, 106 by 66, as a button the media row's preview
// opens from: a still image read at most 256 pixels on its longer side, a video's own cover image
// or a frame a fifth into the video (at most 4 seconds), with a play badge over any video. It only
// reads files; one that cannot be read shows a placeholder. Loading runs off the main thread and a
// late result for a file no longer shown is dropped.

#include "workspace/WorkspaceRecord.h"

#include <QAbstractButton>
#include <QImage>
#include <QString>

#include <optional>

namespace quillmere::editors {

class DraftMediaThumbnail final : public QAbstractButton {
    Q_OBJECT

public:
    DraftMediaThumbnail(DraftMediaKind kind, QWidget* parent = nullptr);

    // Starts loading again only when the file changes.
    void setMedia(const QString& path, const std::optional<QString>& customImage = std::nullopt);
    QString path() const { return m_path; }
    const QImage& thumbnail() const { return m_thumbnail; }
    DraftMediaKind kind() const { return m_kind; }

    // The picture for a file, made the way the thumbnail makes it; null when none can be made.
    static QImage loadThumbnail(const QString& path, DraftMediaKind kind, const std::optional<QString>& customImage);

    QSize sizeHint() const override { return {106, 66}; }

Q_SIGNALS:
    void thumbnailLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DraftMediaKind m_kind;
    QString m_path;
    std::optional<QString> m_customImage;
    QImage m_thumbnail;
    quint64 m_run = 0;
};

} // namespace quillmere::editors
