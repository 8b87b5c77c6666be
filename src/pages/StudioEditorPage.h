#pragma once
// The frame of the full-page editors: a heading row with the page title at the left and the
// page's own buttons at the right, a rule under it, and the editor filling the rest. It holds no
// state and adds no scrolling; editors that need it pass a scrolling view as their content.

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace quillmere {

class StudioEditorPage final : public QWidget {
    Q_OBJECT
public:
    StudioEditorPage(const QString& title, QWidget* actions, QWidget* content, QWidget* parent = nullptr);
    QLabel* heading() const { return m_heading; }
    QWidget* actions() const { return m_actions; }
    QWidget* content() const { return m_content; }

private:
    QLabel* m_heading;
    QWidget* m_actions;
    QWidget* m_content;
};

} // namespace quillmere
