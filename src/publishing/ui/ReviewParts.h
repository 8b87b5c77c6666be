#pragma once
// Two small views of the publication review. ReviewText shows a post, a caption or an address as
// the writer will see it go out: selectable, wrapped at words and, where one word is wider than
// the page (a long link), anywhere inside it, optionally cut to a few lines. ReviewMedia shows an
// attached photo, or a frame of an attached video, as a picture at most 250 points on its longer
// side, read off the main thread; a file that cannot be read shows its name instead.

#include <QLabel>
#include <QTextEdit>

#include <optional>

namespace quillmere::publishing {

class ReviewText final : public QTextEdit {
    Q_OBJECT
public:
    // `maxLines` limits the height to that many lines (0: the whole text).
    explicit ReviewText(const QString& text, int maxLines = 0, QWidget* parent = nullptr);

    QString text() const { return m_text; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_text;
    int m_maxLines;
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
};

class ReviewMedia final : public QLabel {
    Q_OBJECT
public:
    static constexpr int side = 250;

    // `video` reads a frame of a video file instead of decoding the file as an image.
    ReviewMedia(const QString& path, bool video, QWidget* parent = nullptr);

    QString path() const { return m_path; }
    // Whether the picture has been read (or found unreadable).
    bool loaded() const { return m_loaded; }

Q_SIGNALS:
    void pictureLoaded();

private:
    QString m_path;
    bool m_loaded = false;
};

} // namespace quillmere::publishing
