#pragma once
// The idea image as the idea pages show it: its small preview, fitted within a frame (at most 420
// by 300 points unless narrowed), leading-aligned, with rounded corners. It takes no space when the
// file gives no preview.

#include <QLabel>

#include <optional>

namespace quillmere::ideas {

class IdeaImagePreview final : public QLabel {
    Q_OBJECT
public:
    explicit IdeaImagePreview(int maximumWidth = 420, QWidget* parent = nullptr);
    // Reads the preview afresh from the file; none hides the view.
    void setPath(const std::optional<QString>& path);
    bool hasPreview() const { return !m_image.isNull(); }

private:
    int m_maximumWidth;
    QImage m_image;
};

} // namespace quillmere::ideas
