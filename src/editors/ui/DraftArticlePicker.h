#pragma once
// The linked X article of an X draft: a menu of the project's X articles ("None" for no link)
// bound to the draft's article field, "Open" for the linked one and, for a draft with words that
// is not a reply, "Create linked article". Opening and creating store pending edits first.

#include "editors/DraftPublishing.h"

#include <QWidget>

namespace quillmere {
class StudioButton;
class StudioFilterMenu;
}

namespace quillmere::editors {

class DraftStudioState;

class DraftArticlePicker final : public QWidget {
    Q_OBJECT
public:
    DraftArticlePicker(DraftStudioState& state, DraftPublishingHooks hooks, QWidget* parent = nullptr);

    void refresh();
    StudioFilterMenu* menu() const { return m_menu; }
    StudioButton* openButton() const { return m_open; }
    StudioButton* createButton() const { return m_create; }

private:
    std::optional<WorkspaceRecord> linked() const;

    DraftStudioState& m_state;
    DraftPublishingHooks m_hooks;
    StudioFilterMenu* m_menu;
    StudioButton* m_open;
    StudioButton* m_create;
};

} // namespace quillmere::editors
