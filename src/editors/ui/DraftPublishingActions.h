#pragma once
// The foot buttons of the draft studio: "Post now…" into the publication review, the schedule
// button ("Ready to schedule" or "View schedule"), and "Open quote in X…" for a quote posted by
// hand.

#include "editors/DraftPublishing.h"

#include <QWidget>

namespace quillmere {
class StudioButton;
}

namespace quillmere::editors {

class DraftPublishingActions final : public QWidget {
    Q_OBJECT

public:
    DraftPublishingActions(DraftStudioState& state, QWidget* parent = nullptr);

    void setHooks(DraftPublishingHooks hooks) { m_hooks = std::move(hooks); }
    void refresh();

    StudioButton* postNowButton() const { return m_postNow; }
    StudioButton* scheduleButton() const { return m_schedule; }
    StudioButton* quoteButton() const { return m_quote; }

private:
    DraftStudioState& m_state;
    DraftPublishingHooks m_hooks;
    StudioButton* m_postNow;
    StudioButton* m_schedule;
    StudioButton* m_quote;
};

} // namespace quillmere::editors
