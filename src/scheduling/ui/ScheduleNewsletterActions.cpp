/*
 * Takes a newsletter either to its send page or through one Substack operation, passed as a
 * pointer to a member of the service. The two questions end in runNewsletterAction() once they are
 * accepted; it waits for the operation in a coroutine and reads the tab to show from the record
 * that comes back. Both ways set the tab through SchedulePageState, and the page redraws from
 * there.
 */
#include "scheduling/ui/SchedulePage.h"
// The schedule page's newsletter cards: their send page and the Substack actions they run.

#include "base/Error.h"
#include "newsletters/NewsletterRoutes.h"
#include "newsletters/NewsletterSession.h"
#include "newsletters/NewsletterStatus.h"
#include "newsletters/Substack.h"
#include "pages/Navigator.h"
#include "scheduling/ScheduleListing.h"
#include "scheduling/ui/ScheduleDialogs.h"
#include "scheduling/ui/SchedulePageState.h"
#include "workspace/Workspace.h"

#include <QMessageBox>
#include <QPointer>

namespace quillmere::scheduling {

newsletters::Substack SchedulePage::substack() const
{
    return newsletters::Substack::of(m_navigator.workspace(), m_navigator.status<newsletters::NewsletterStatus>(),
                                     m_navigator.status<newsletters::SubstackSession>());
}

void SchedulePage::beginNewsletterSend(const WorkspaceRecord& newsletter, bool scheduling)
{
    // The callback captures the navigator and not `this`, so it does not need the page to exist
    // when the send completes.
    Navigator& navigator = m_navigator;
    m_navigator.showRoute(newsletters::NewsletterSendRoute{
        .newsletter = newsletter, .scheduling = scheduling, .completed = [&navigator](const WorkspaceRecord& updated) {
            // An updated newsletter that belongs to no section leaves the tab as it was.
            if (const std::optional<ScheduleSection> section = ScheduleListing::section(updated))
                navigator.state<SchedulePageState>().setSection(*section);
        }});
}

void SchedulePage::runNewsletterAction(const WorkspaceRecord& newsletter, NewsletterOperation operation)
{
    // The service runs one Substack action at a time and refuses a second with its own sentence.
    auto run = [](QPointer<SchedulePage> page, Workspace* workspace, newsletters::Substack service,
                  NewsletterOperation operation, QString id, KeyboardPlace place) -> QCoro::Task<void> {
        // What the coroutine needs arrives as parameters, copied into its own frame. Captures
        // would live in `run`, which is gone when runNewsletterAction() returns while the
        // operation may still be waiting.
        std::optional<WorkspaceRecord> result;
        QString failure;
        try {
            // `service` sits in the coroutine's frame, so the object the operation was called on
            // lasts until the await is over.
            QCoro::Task<WorkspaceRecord> task = (service.*operation)(id);
            result = co_await std::move(task);
        } catch (const std::exception& error) {
            failure = errorDescription(error);
        }
        // Handled before the page is checked: a failure is reported even if the page was destroyed
        // meanwhile.
        if (!result) {
            workspace->setError(failure);
            co_return;
        }
        // The card goes where its newsletter now stands, and the keyboard with it.
        if (!page)
            co_return;
        if (const std::optional<ScheduleSection> section = ScheduleListing::section(*result))
            page->setTab(*section);
        // Comes after setTab(), because the deferred placing looks for the card in the tab shown
        // by then.
        page->keepKeyboardAt(place);
    };
    // keyboardPlace() is evaluated here, before the operation starts, so it holds the row and tab
    // the card had before it moved.
    QCoro::connect(run(this, &m_navigator.workspace(), substack(), operation, newsletter.id(), keyboardPlace(newsletter.id())),
                   this, [] {});
}

void SchedulePage::askCancelNewsletter(const WorkspaceRecord& newsletter)
{
    // With the default label the box would offer "Cancel" beside "Cancel schedule", so the other
    // button gets its own words.
    m_confirm = askToConfirm(this, m_navigator.workspace(), QStringLiteral("schedule.cancelNewsletter"),
                             QStringLiteral("Cancel the newsletter schedule?"),
                             QStringLiteral("The newsletter stays saved as a draft on Substack."),
                             QStringLiteral("Cancel schedule"),
                             [this, newsletter] { runNewsletterAction(newsletter, &newsletters::Substack::cancel); },
                             QStringLiteral("Keep schedule"));
}

void SchedulePage::askAcknowledgeNewsletter(const WorkspaceRecord& newsletter)
{
    m_confirm = askToConfirm(this, m_navigator.workspace(), QStringLiteral("schedule.checkNewsletter"),
                             QStringLiteral("Did you check the outcome in Substack?"),
                             QStringLiteral("Check your drafts, scheduled posts, and published posts before continuing."),
                             QStringLiteral("I checked Substack"),
                             [this, newsletter] { runNewsletterAction(newsletter, &newsletters::Substack::acknowledge); });
}

} // namespace quillmere::scheduling
