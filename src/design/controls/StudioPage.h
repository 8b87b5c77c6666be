#pragma once
// A full page's container around its content, giving it the page column's width and margins.

#include <QWidget>

namespace quillmere {

class StudioScrollView;

class StudioPage final : public QWidget {
    Q_OBJECT
public:
    explicit StudioPage(QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return m_content; }
    // A full page as the pages show it: the container inside a vertical palette scroll view, so
    // that the container itself never scrolls.
    static StudioScrollView* scrolling(QWidget* content, QWidget* parent = nullptr);

private:
    QWidget* m_content;
};

} // namespace quillmere
