#pragma once
// The title block of a page: the title in the title face at the page's size, tracked tighter as it
// grows, with an optional line under it in the interface face and the muted colour.

#include <QWidget>

#include <optional>

class QLabel;

namespace quillmere {

class PageHeading final : public QWidget {
    Q_OBJECT
public:
    PageHeading(const QString& title, const std::optional<QString>& subtitle, qreal titleSize, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    // At most this many lines of title; longer titles end in an ellipsis.
    void setMaximumTitleLines(int lines);
    QLabel* titleLabel() const { return m_title; }
    // None when the heading has no subtitle.
    QLabel* subtitleLabel() const { return m_subtitle; }

private:
    void fitTitle();

    QLabel* m_title;
    QLabel* m_subtitle = nullptr;
    QString m_text;
    int m_maximumLines = 0;
    // The title's width when it was last fitted.
    int m_fittedWidth = -1;
};

} // namespace quillmere
