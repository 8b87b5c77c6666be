/*
 * Fills a menu with LinkedIn destinations and writes the chosen URN to the shared draft state.
 * Showing the row starts load, which puts the account's list into the state and then calls
 * refresh; draftChanged calls refresh too. The menu is therefore rebuilt from the state each time,
 * and the row keeps no list of its own.
 */
#include "editors/ui/DraftPublishingLinkedInRow.h"

#include "design/controls/StudioChoiceSupport.h"
#include "design/controls/StudioFilterMenu.h"
#include "editors/DraftStudioState.h"
#include "views/PostPreviewParts.h"
#include "workspace/RecordKinds.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>

namespace quillmere::editors {

namespace {

const QString personalProfile = QStringLiteral("Connected personal profile");

} // namespace

DraftPublishingLinkedInRow::DraftPublishingLinkedInRow(DraftStudioState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_menu(new StudioFilterMenu(QStringLiteral("LinkedIn destination"), personalProfile, this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(library::plainLabel(QStringLiteral("LinkedIn destination"), font(), this));
    layout->addWidget(m_menu);
    layout->addStretch();
    connect(&m_state, &DraftStudioState::draftChanged, this, &DraftPublishingLinkedInRow::refresh);
    refresh();
}

void DraftPublishingLinkedInRow::refresh()
{
    const std::optional<LinkedInDestination> current =
        LinkedInDestination::fromFields(m_state.draft().fields.value(RecordField::linkedinDestination));
    // A draft with no readable destination shows the personal profile, the entry whose URN is
    // empty.
    m_menu->setValue(current ? current->name : personalProfile);
    QList<std::pair<QString, QString>> entries{{QString(), personalProfile}};
    const QList<LinkedInDestination>& listed = m_state.linkedInDestinations();
    const bool currentListed = current && std::any_of(listed.cbegin(), listed.cend(), [&](const LinkedInDestination& d) {
                                   return d.urn == current->urn;
                               });
    // With pages A and B listed and C stored, the menu reads personal profile, C, A, B. With B
    // stored it reads personal profile, A, B, so the stored page appears once.
    if (current && !currentListed)
        entries.append({current->urn, current->name});
    for (const LinkedInDestination& destination : listed)
        entries.append({destination.urn, destination.name});

    QMenu* menu = m_menu->choices();
    menu->clear();
    auto* group = new QActionGroup(menu);
    for (const auto& [urn, name] : entries) {
        QAction* action = menu->addAction(studioMenuText(name));
        action->setCheckable(true);
        // Matched by URN, not by name, so two pages with the same name stay apart.
        action->setChecked(current ? current->urn == urn : urn.isEmpty());
        action->setActionGroup(group);
        const QString chosen = urn;
        // Queued, so that the action has finished signalling before choose runs: a refresh that
        // follows from the choice clears the menu and deletes this very action.
        connect(action, &QAction::triggered, this, [this, chosen] { choose(chosen); }, Qt::QueuedConnection);
    }
}

void DraftPublishingLinkedInRow::choose(const QString& urn)
{
    // The stored destination stays as it is when picked again, listed by the account or not.
    if (urn == m_state.linkedInDestination())
        return;
    m_state.setLinkedInDestination(urn);
}

void DraftPublishingLinkedInRow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QCoro::connect(load(), this, [] {});
}

QCoro::Task<void> DraftPublishingLinkedInRow::load()
{
    // The row can be destroyed while the coroutine waits, so members are touched after the wait
    // only once this pointer is found still set.
    QPointer<DraftPublishingLinkedInRow> self(this);
    QList<LinkedInDestination> destinations;
    // The frame keeps its own copy: the row may go while the account is read.
    const Loader loader = m_loader;
    try {
        if (loader)
            destinations = co_await loader();
    } catch (const std::exception&) {
        // A failed load replaces the earlier list with an empty one; the stored destination still
        // gets its entry in refresh.
        destinations.clear();
    }
    if (!self)
        co_return;
    m_state.setLinkedInDestinations(destinations);
    refresh();
}

} // namespace quillmere::editors
