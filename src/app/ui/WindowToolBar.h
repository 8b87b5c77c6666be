#pragma once
// The window's toolbar: the sidebar toggle and the product name at the leading end, the creation
// actions while a preview fills the window, and the quick controls (workspace, search, settings) at
// the trailing end; drawn on the canvas with a rule along its foot in the studio palette's colours
// in every theme (the system style would draw its own lines in colours of its choosing).

#include <QToolBar>

class QAction;
class QPushButton;

namespace quillmere {

class CreationActions;
class StudioIconButton;

class WindowToolBar final : public QToolBar {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowToolBar)
public:
    // What the window shows at the moment, which decides the toolbar's controls.
    struct State {
        bool routeOpen = false;
        bool previewExpanded = false;
        bool fullPage = false;
        bool showsSidebar = true;
        bool hasProject = false;
    };

    explicit WindowToolBar(QWidget* parent = nullptr);

    CreationActions* creation() const { return m_creation; }
    void show(const State& state);

Q_SIGNALS:
    void sidebarToggled();
    void workspacePressed();
    void searchPressed();
    void settingsPressed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StudioIconButton* m_sidebarToggle = nullptr;
    CreationActions* m_creation = nullptr;
    QAction* m_creationAction = nullptr;
    QAction* m_quickControls = nullptr;
    QPushButton* m_searchDrafts = nullptr;
};

} // namespace quillmere
