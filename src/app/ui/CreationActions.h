#pragma once
// The window's creation buttons: "New idea" and "Quick X post", and in the sidebar, which fills its
// width with them, also "Reply to a post". The sidebar, the workspace bar and the toolbar each have
// a set; the window decides what a press does.

#include <QWidget>

namespace quillmere {

class CreationActions final : public QWidget {
    Q_OBJECT
public:
    explicit CreationActions(bool fillsWidth, QWidget* parent = nullptr);

Q_SIGNALS:
    void newIdea();
    void quickX();
    void reply();
};

} // namespace quillmere
