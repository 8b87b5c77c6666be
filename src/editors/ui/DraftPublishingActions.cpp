/*
 * Lays out three buttons in one centred row and hands each click, with the state and the hooks, to
 * a free function that does the work. The buttons keep no state of their own: draftChanged runs
 * refresh, which reads the draft again and sets visibility, titles and enabling together.
 */
#include "editors/ui/DraftPublishingActions.h"

#include "design/controls/ActionRow.h"
#include "design/controls/PrimaryActionStyle.h"
#include "design/controls/StudioButton.h"
#include "editors/DraftStudioState.h"
#include "workspace/Workspace.h"
#include "writing/WorkspaceQuotes.h"

#include <QDesktopServices>
#include <QVBoxLayout>

namespace quillmere::editors {

DraftPublishingActions::DraftPublishingActions(DraftStudioState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_postNow(new StudioButton(QStringLiteral("Post now…"), QStringLiteral("paperplane"), this))
    , m_schedule(new StudioButton(QString(), this))
    , m_quote(new StudioButton(QStringLiteral("Open quote in X…"), QStringLiteral("arrow.up.right"), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // One row while it fits; stacked 6 points apart when the page is too narrow for it.
    auto* row = new ActionRow(6);
    applyPrimaryActionStyle(*m_postNow);
    m_postNow->setObjectName(QStringLiteral("post.now"));
    row->addAction(m_postNow);
    row->addAction(m_schedule);
    row->addAction(m_quote);
    layout->addWidget(row, 0, Qt::AlignHCenter);

    // The handlers read m_hooks when clicked, so hooks handed in after construction still count.
    connect(m_postNow, &QAbstractButton::clicked, this, [this] { openPublishReview(m_state, m_hooks); });
    connect(m_schedule, &QAbstractButton::clicked, this, [this] { readyToSchedule(m_state, m_hooks); });
    connect(m_quote, &QAbstractButton::clicked, this, [this] {
        // The desktop's own link opener stands in when no hook was given. It is stored in m_hooks,
        // so a later setHooks replaces it, and an empty hook is filled again at the next click.
        if (!m_hooks.openURL)
            m_hooks.openURL = [](const QUrl& link) { QDesktopServices::openUrl(link); };
        openQuoteInX(m_state, m_hooks);
    });
    connect(&m_state, &DraftStudioState::draftChanged, this, &DraftPublishingActions::refresh);
    // Needed once by hand, as no change has been signalled yet and the schedule button was made
    // without a title.
    refresh();
}

void DraftPublishingActions::refresh()
{
    const WorkspaceRecord& draft = m_state.draft();
    m_postNow->setVisible(showsPostNow(draft));
    m_postNow->setEnabled(draft.offersPostNow());
    m_schedule->setVisible(showsScheduleButton(draft));
    m_schedule->setText(scheduleButtonTitle(draft));
    m_schedule->setEnabled(scheduleButtonEnabled(draft));
    // Only a draft written from an idea can quote; the others need no look through the records.
    m_quote->setVisible(!draft[RecordField::ideaId].isEmpty()
                        && writing::quoteComposerURL(m_state.workspace(), draft).has_value());
}

} // namespace quillmere::editors
