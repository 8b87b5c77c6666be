#pragma once
// The linked X article of an X post: a menu of the project's X articles ("None" for no link)
// bound to the post's article field, "Open" for the linked one and, for a post with words that
// is not a reply, "Create linked article". The draft studio and the post inline editor each say
// how their post is read, edited, saved first and opened.

#include "editors/DraftPublishing.h"

#include <QWidget>

#include <functional>

namespace quillmere {
class StudioButton;
class StudioFilterMenu;
class Workspace;
}

namespace quillmere::editors {

class DraftStudioState;

// How the picker reaches its post: the article field, the project, whether a new article may be
// made from the post, and the open and create actions (each saves pending edits first).
struct ArticleLink {
    std::function<QString()> value;
    std::function<void(const QString&)> setValue;
    std::function<QString()> projectID;
    std::function<bool()> offersCreate;
    std::function<void(const WorkspaceRecord&)> open;
    std::function<void()> create;
};

class DraftArticlePicker final : public QWidget {
    Q_OBJECT
public:
    DraftArticlePicker(Workspace& workspace, ArticleLink link, QWidget* parent = nullptr);
    // The draft studio's picker over its working copy.
    DraftArticlePicker(DraftStudioState& state, DraftPublishingHooks hooks, QWidget* parent = nullptr);

    void refresh();
    StudioFilterMenu* menu() const { return m_menu; }
    StudioButton* openButton() const { return m_open; }
    StudioButton* createButton() const { return m_create; }

private:
    std::optional<WorkspaceRecord> linked() const;

    Workspace& m_workspace;
    ArticleLink m_link;
    StudioFilterMenu* m_menu;
    StudioButton* m_open;
    StudioButton* m_create;
};

} // namespace quillmere::editors
