#pragma once
// One idea on the post ideas page: its excerpt, "View image" when it has one, and under a rule
// the actions of the tab it is listed in: the draft actions and the more menu under Open, the
// linked drafts, the newsletter button and "Reopen idea" under Drafted. A change of the idea
// updates the card in place; its action area is rebuilt only when what it offers changed, and
// never from inside one of its own clicks (the page updates after the event loop turns).

#include "workspace/WorkspaceRecord.h"

#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace quillmere {

class StudioButton;
class StudioMoreMenu;
class StudioSurface;

namespace ideas {

class IdeaExcerpt;
class IdeasPage;

// What a card shows, worked out by the page at each update.
struct IdeaCardContent {
    WorkspaceRecord idea;
    // The tab the card is listed in: "draft" or "picked".
    QString filter;
    bool writingAvailable = false;
    bool hasImage = false;
    // Some platform is still free for "Draft from idea…".
    bool draftable = false;
    // The drafts of the idea's `versions` found among the project's drafts, in key order.
    QList<WorkspaceRecord> linkedDrafts;
};

class IdeaCard final : public QWidget {
    Q_OBJECT
public:
    IdeaCard(IdeasPage& page, QWidget* parent = nullptr);
    void setContent(const IdeaCardContent& content);
    const IdeaCardContent& content() const { return m_content; }
    IdeaExcerpt* excerpt() const { return m_excerpt; }
    // The card's more menu; none under Drafted.
    StudioMoreMenu* moreMenu() const { return m_more; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    void buildActions();
    QString actionsKey(const IdeaCardContent& content) const;

    IdeasPage& m_page;
    IdeaCardContent m_content;
    QString m_actionsKey;
    IdeaExcerpt* m_excerpt;
    StudioButton* m_viewImage;
    QVBoxLayout* m_actionsHolder;
    QWidget* m_actions = nullptr;
    StudioMoreMenu* m_more = nullptr;
};

// The cards in adaptive columns at least 320 points wide, `spacing` apart both ways, each row as
// tall as its tallest card.
class IdeaCardGrid final : public QWidget {
    Q_OBJECT
public:
    explicit IdeaCardGrid(int spacing, QWidget* parent = nullptr);
    // The cards in order; they become the grid's children.
    void setCards(const QList<QWidget*>& cards);
    const QList<QWidget*>& cards() const { return m_cards; }
    int columns(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int arrange(int width, bool place);

    int m_spacing;
    QList<QWidget*> m_cards;
};

} // namespace ideas
} // namespace quillmere
