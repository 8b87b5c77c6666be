/*
 * Shows the project's saved references as a grid with a search field, a help popover and an add
 * button. Controls write only to ResearchPageState or ask the Navigator to move; refresh() then
 * brings the widgets in line with that state. Workspace signals merely mark the list stale, so the
 * records are read again at the next refresh(). Actions on a card carry the record's id and look
 * the row up again when they run, since the model may have changed in between.
 */
#include "research/ui/SavedReferencesSection.h"

#include "design/controls/StudioButton.h"
#include "design/controls/StudioIconButton.h"
#include "design/controls/StudioLinks.h"
#include "design/controls/StudioRowActions.h"
#include "design/controls/StudioRowKeys.h"
#include "design/controls/StudioSearchField.h"
#include "design/theme/StudioTextStyles.h"
#include "pages/Navigator.h"
#include "research/ResearchPageState.h"
#include "research/ui/ReferenceGrid.h"
#include "research/ui/ResearchControls.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace quillmere::research {

namespace {

// The record is captured by value, so the step passed to navigate() has its own copy whenever it
// runs.
void editReference(Navigator& navigator, const WorkspaceRecord& record)
{
    navigator.navigate([&navigator, record] { navigator.open(record); });
}

} // namespace

SavedReferencesSection::SavedReferencesSection(Navigator& navigator, ResearchPageState& state, QWidget* parent)
    : QWidget(parent)
    , m_navigator(navigator)
    , m_state(state)
{
    setObjectName(QStringLiteral("research.references"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    QLabel* title = plainLabel(QStringLiteral("Saved references"), sectionTitleFont());
    title->setWordWrap(false);
    title->setAccessibleName(QStringLiteral("Saved references"));
    heading->addWidget(title);
    m_help = new StudioIconButton(QStringLiteral("questionmark.circle"), 30, QStringLiteral("What are saved references?"));
    m_help->setObjectName(QStringLiteral("research.referenceHelp"));
    m_help->setAccessibleName(QStringLiteral("What are saved references?"));
    m_help->setToolTip(QStringLiteral("Keep a source in this project to reopen it or start a draft from it."));
    // The click flips only the flag in the state; the popover itself opens or closes when
    // refresh() passes that flag to showHelp().
    connect(m_help, &QPushButton::clicked, this, [this] { m_state.setShowsReferenceHelp(!m_state.showsReferenceHelp()); });
    heading->addWidget(m_help);
    heading->addStretch(1);
    m_search = new StudioSearchField(QStringLiteral("Search saved references"));
    m_search->setObjectName(QStringLiteral("research.referenceSearch"));
    m_search->setMaximumWidth(240);
    // The text goes to the state, and refresh() compares it with m_listedSearch to decide whether
    // the grid must be filtered again.
    connect(m_search, &StudioSearchField::textChanged, this, [this](const QString& text) { m_state.setReferenceSearch(text); });
    heading->addWidget(m_search);
    m_add = new StudioButton(QStringLiteral("Add reference"), QStringLiteral("plus"));
    m_add->setObjectName(QStringLiteral("research.addReference"));
    connect(m_add, &QPushButton::clicked, this,
            [this] { m_navigator.navigate([this] { openNewRecord(m_navigator, RecordKind::source); }); });
    heading->addWidget(m_add);
    column->addLayout(heading);

    // A Qt::Popup window closes by itself on a click outside or on Escape, without passing through
    // showHelp(). The event filter installed below is what tells the state about it.
    m_popover = new QFrame(this, Qt::Popup);
    m_popover->setObjectName(QStringLiteral("research.referenceHelpPopover"));
    m_popover->setFrameShape(QFrame::StyledPanel);
    auto* popover = new QVBoxLayout(m_popover);
    popover->setContentsMargins(14, 14, 14, 14);
    QLabel* help = plainLabel(QStringLiteral("Select Save reference on a research result to keep it in this project, or "
                                             "select Add reference to save your own link or note. Use Write from reference "
                                             "to start a draft with the source attached."),
                              font());
    // With the width fixed, adjustSize() in showHelp() has only the height left to work out from
    // the text.
    help->setFixedWidth(285);
    popover->addWidget(help);
    m_popover->installEventFilter(this);

    m_model = new ReferenceModel(this);
    m_grid = new ReferenceGrid;
    m_grid->setObjectName(QStringLiteral("research.referenceGrid"));
    m_grid->setAccessibleName(QStringLiteral("Saved references"));
    m_grid->setModel(m_model);
    // Every action runs once the click or key that asked for it has been handled.
    const auto later = [this](auto action) {
        // The row is valid only while the signal is handled, so it is turned into an id at once
        // and back into a row when the queued call runs. If row 3 is clicked and a card above it
        // leaves first, rowOf() gives 2 and the right card is still used; if the card itself has
        // left, nothing happens.
        return [this, action](int row) {
            const QString id = m_model->card(row).record.id();
            // With this section as the context object, Qt drops the queued call if the section is
            // destroyed first.
            QMetaObject::invokeMethod(this, [this, id, action] {
                const int now = m_model->rowOf(id);
                if (now >= 0)
                    action(m_model->card(now));
            }, Qt::QueuedConnection);
        };
    };
    connect(m_grid->cardDelegate(), &ReferenceDelegate::writeRequested, this,
            later([this](const ReferenceCard& card) { writeFromReference(m_navigator, card.record); }));
    connect(m_grid->cardDelegate(), &ReferenceDelegate::openRequested, this, later([](const ReferenceCard& card) {
                // A reference may be a note without a link, and then there is nothing to open.
                if (card.link)
                    StudioLinks::open(*card.link);
            }));
    connect(m_grid->cardDelegate(), &ReferenceDelegate::cardClicked, this,
            later([this](const ReferenceCard& card) { editReference(m_navigator, card.record); }));
    // Builds the actions anew from the card at the index, so titles and the presence of a link
    // match the model at the time of asking.
    const auto actionsOf = [this](const QModelIndex& index) {
        const ReferenceCard card = m_model->card(index.row());
        const QString id = card.record.id();
        // Does for menu and button actions what later() does for the delegate's signals: it holds
        // the id and finds the row again, because a menu can stay open while the model changes.
        const auto onCard = [this, id](std::function<void(const ReferenceCard&)> action) {
            return [this, id, action] {
                const int row = m_model->rowOf(id);
                if (row >= 0)
                    action(m_model->card(row));
            };
        };
        // The order counts, since installButtons() below asks for a rectangle by position. For a
        // card with a link, writing is 0, opening the source 1 and editing 2, and 2 gets an empty
        // rectangle.
        QList<StudioRowAction> actions{
            {QStringLiteral("Write from reference"), QStringLiteral("square.and.pencil"), true,
             onCard([this](const ReferenceCard& c) { writeFromReference(m_navigator, c.record); }),
             QStringLiteral("Write from \u201c%1\u201d").arg(card.title)}};
        if (card.link)
            actions << StudioRowAction{QStringLiteral("Open source"), QStringLiteral("arrow.up.right"), true,
                                       onCard([](const ReferenceCard& c) { StudioLinks::open(*c.link); }),
                                       QStringLiteral("Open the source of \u201c%1\u201d").arg(card.title)};
        actions << StudioRowAction{QStringLiteral("Edit reference"), QStringLiteral("pencil"), true,
                                   onCard([this](const ReferenceCard& c) { editReference(m_navigator, c.record); })};
        return actions;
    };
    StudioRowKeys::install(
        m_grid,
        [this](const QModelIndex& index) {
            // The record is copied before the call is queued, so opening it does not depend on the
            // row still being there.
            const WorkspaceRecord record = m_model->card(index.row()).record;
            QMetaObject::invokeMethod(this, [this, record] { editReference(m_navigator, record); }, Qt::QueuedConnection);
        },
        {},
        [this, actionsOf](const QModelIndex& index, const QPoint& at) {
            QMenu* menu = StudioRowActions::menu(actionsOf(index), this);
            menu->setObjectName(QStringLiteral("research.referenceMenu"));
            // popup() returns at once, so the menu has to outlive this function; it deletes itself
            // when it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_grid->viewport()->mapToGlobal(at));
        });
    StudioRowActions::install(m_grid, actionsOf);
    StudioRowActions::installButtons(m_grid, [](const QRect& row, int action) {
        return action < 2 ? ReferenceDelegate::button(row, action) : QRect();
    });
    column->addWidget(m_grid);

    // Marking instead of reading means that many changes between two refreshes cost one read of
    // the records.
    connect(&m_navigator.workspace(), &Workspace::recordsChanged, this, [this] { m_stale = true; });
    connect(&m_navigator.workspace(), &Workspace::projectIDChanged, this, [this] { m_stale = true; });

    m_empty = plainLabel(QString(), font(), true);
    m_empty->setObjectName(QStringLiteral("research.referencesEmpty"));
    column->addWidget(m_empty);
}

// Safe to repeat: with nothing stale and the same search it leaves the model alone and only sets
// visibility, texts and the popover.
void SavedReferencesSection::refresh()
{
    // The references are read again only after the records or the search changed.
    if (m_stale || m_listedSearch != m_state.referenceSearch()) {
        m_stale = false;
        m_listedSearch = m_state.referenceSearch();
        // Taken before the model is filled again, because that can leave the grid without a
        // current index. If the last of five cards (row 4) leaves, four remain and qMin(4, 3)
        // selects row 3.
        const int current = m_grid->currentIndex().row();
        m_model->setReferences(m_filter.filter(m_navigator.workspace().items(RecordKind::source), m_listedSearch));
        // A card that left hands the keyboard to the card now in its place.
        if (current >= 0 && !m_grid->currentIndex().isValid() && m_model->rowCount() > 0)
            m_grid->setCurrentIndex(m_model->index(qMin(current, m_model->rowCount() - 1)));
    }
    const bool listed = m_model->rowCount() > 0;
    m_grid->setVisible(listed);
    m_empty->setVisible(!listed);
    // An empty grid has two causes, told apart by the search: without one the project has no
    // references to list, with one nothing matched.
    m_empty->setText(m_state.referenceSearch().isEmpty()
                         ? QStringLiteral("Save a result you want to use later, or add your own link or note.")
                         : QStringLiteral("No matching references."));
    // Written only when it differs, so that typing, which has already put the same text in the
    // state, does not reset the field under the user.
    if (m_search->text() != m_state.referenceSearch())
        m_search->setText(m_state.referenceSearch());
    showHelp(m_state.showsReferenceHelp());
}

void SavedReferencesSection::showHelp(bool shown)
{
    // Refreshes come for many reasons; without this check each of them would place and show an
    // open popover again.
    if (shown == m_popover->isVisible())
        return;
    if (!shown) {
        // By now the flag is already false, so the Hide event this causes passes the event filter
        // without queuing another change.
        m_popover->hide();
        return;
    }
    // The size is settled before the window appears. Its top left corner goes 4 pixels below the
    // button's lower edge, at y = 34 in the button's coordinates if the button is 30 high.
    m_popover->adjustSize();
    m_popover->move(m_help->mapToGlobal(QPoint(0, m_help->height() + 4)));
    m_popover->show();
}

bool SavedReferencesSection::eventFilter(QObject* watched, QEvent* event)
{
    // Closing the popover (a click outside, Escape) clears the flag as the button does.
    if (watched == m_popover && event->type() == QEvent::Hide && m_state.showsReferenceHelp())
        QMetaObject::invokeMethod(this, [this] { m_state.setShowsReferenceHelp(false); }, Qt::QueuedConnection);
    // The event is passed on in every case; the filter only watches.
    return QWidget::eventFilter(watched, event);
}

} // namespace quillmere::research
