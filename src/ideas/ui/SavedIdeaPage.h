#pragma once
// The full-window page the window shows right after the record editor saved an idea: the idea as it
// now stands (title, text, image) and the next steps: edit it again, and while it is open, add or
// change its image, draft posts from it, or start a TikTok or Instagram media draft from it. It
// writes nothing itself; each step opens another page. It follows the live record of the idea's id
// and keeps the copy it was given when that record is gone.

#include "ideas/IdeaRoutes.h"
#include "workspace/WorkspaceRecord.h"

#include <QWidget>

class QLabel;

namespace quillmere {

class Navigator;
class PageRegistry;
class StudioButton;

namespace ideas {

class IdeaImagePreview;

class SavedIdeaPage final : public QWidget {
    Q_OBJECT
public:
    SavedIdeaPage(const SavedIdeaRoute& route, Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

    // The live record with the idea's id, else the copy the page was given.
    WorkspaceRecord current() const;
    StudioButton* imageButton() const { return m_image; }
    StudioButton* mediaButton() const { return m_media; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleUpdate();
    void updateNow();

    Navigator& m_navigator;
    WorkspaceRecord m_idea;
    bool m_updateQueued = false;
    StudioButton* m_done;
    QLabel* m_title;
    QLabel* m_text;
    IdeaImagePreview* m_preview;
    QWidget* m_openActions;
    StudioButton* m_image;
    StudioButton* m_media;
};

} // namespace ideas
} // namespace quillmere
