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
    // A page coming on screen hands `field` the keyboard at once, before any key waiting to be
    // read, unless the keyboard is already inside `page`: the first keys typed reach the field,
    // never a control left in sight behind the page (its first space would press it). A field not
    // shown yet is tried once more when the page has been laid out.
    static void takeKeyboard(QWidget& page, QWidget& field);

private:
    QWidget* m_content;
};

} // namespace quillmere
