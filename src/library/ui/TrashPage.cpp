/*
 * Lists the trashed items as cards and sends each restore or delete to the workspace. refresh()
 * fills the model either with ids alone, whose records readCard() fetches on demand, or with the
 * workspace's full records. Clicks, keys, the card menu and the accessible actions all end in
 * restore() or askToDelete(), and a deletion waits in m_deleting until answer() gets the dialog's
 * result. Neither path edits the list itself: the workspace's change signal brings the page up to
 * date, or showEvent() does if the page was hidden.
 */
#include "library/ui/TrashPage.h"

#include "pages/PageRegistry.h"
#include "base/Error.h"
#include "design/controls/PageHeading.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioRowActions.h"
#include "design/controls/StudioRowKeys.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioPalette.h"
#include "library/ui/LibraryListModel.h"
#include "library/ui/TrashCardDelegate.h"
#include "workspace/Workspace.h"

#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::library {

namespace {

// Before the lists are read, the ids of the records trashedRecords() lists (newest row first),
// from the store's summaries, so that opening Trash never reads every record. Nothing once the
// lists are read, or where the store does not answer without them.
std::optional<QList<QString>> trashedIDs(const Workspace& workspace)
{
    // An empty list and no list differ: the first means that Trash is empty, the second sends
    // refresh() to trashedRecords().
    if (workspace.recordsRead())
        return std::nullopt;
    try {
        return workspace.requireDatabase().trashedIDs();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

TrashPage::TrashPage(Navigator& navigator, QWidget* parent)
    : QWidget(parent)
    , m_workspace(navigator.workspace())
{
    setObjectName(QStringLiteral("pageFrame.") + rawValue(WorkspacePage::trash));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 0);
    layout->setSpacing(20);
    layout->addWidget(new PageHeading(QStringLiteral("Trash"),
        QStringLiteral("Restore drafts and ideas, or permanently delete them."), 42));

    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("trash.empty"));
    auto* empty = new QVBoxLayout(m_empty);
    // With stretches of 1 above and 2 below, 300 spare pixels put 100 over the message and 200
    // under it.
    empty->addStretch(1);
    empty->addWidget(studioSymbolLabel(QStringLiteral("trash"), 40), 0, Qt::AlignHCenter);
    QLabel* title = studioTextLabel(QStringLiteral("Trash is empty"), QuillmereTypography::interfaceFont(17, QFont::DemiBold));
    empty->addWidget(title, 0, Qt::AlignHCenter);
    empty->addStretch(2);
    layout->addWidget(m_empty, 1);

    m_model = new LibraryListModel(this);
    // Set before the first refresh(), which may hand the model ids with no records.
    m_model->setLookup([this](const QString& id) { return readCard(id); });
    m_view = new QListView;
    m_view->setObjectName(QStringLiteral("trash.list"));
    m_view->setModel(m_model);
    // The view does not take ownership of its delegate, so the delegate is made the view's child
    // to be destroyed with it.
    auto* delegate = new TrashCardDelegate(m_view);
    m_view->setItemDelegate(delegate);
    // Holds because TrashCardDelegate gives every card the same height; a height that followed the
    // text would break the view's layout.
    m_view->setUniformItemSizes(true);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->viewport()->setAutoFillBackground(false);
    connect(delegate, &TrashCardDelegate::restoreRequested, this, [this](int row) { restore(m_model->record(row)); });
    connect(delegate, &TrashCardDelegate::deleteRequested, this, [this](int row) { askToDelete(m_model->record(row)); });
    // The card's buttons from the keyboard, on the card that has the focus.
    m_model->setRowActionsHint(QStringLiteral("Enter restores it, Delete deletes it permanently, Shift+F10 lists both."));
    StudioRowKeys::install(
        m_view, [this](const QModelIndex& index) { restore(m_model->record(index.row())); },
        [this](const QModelIndex& index) { askToDelete(m_model->record(index.row())); },
        [this](const QModelIndex& index, const QPoint& at) { showCardMenu(index.row(), at); });
    // The same two actions for a screen reader, on each card.
    StudioRowActions::install(m_view, [this](const QModelIndex& index) { return cardActions(index.row()); });
    // Each card's two buttons are Tab stops too, named for the item they act on.
    StudioRowActions::installButtons(m_view, [](const QRect& row, int action) {
        // These numbers must match the delegate's focus ring, where 0 is also Restore, or the ring
        // would appear on the wrong button.
        return action == 0 ? TrashCardDelegate::restoreButton(row) : TrashCardDelegate::deleteButton(row);
    });
    layout->addWidget(m_view, 1);

    // A hidden page skips the work, since showEvent() refreshes it before it is seen again.
    connect(&m_workspace, &Workspace::trashedRecordsChanged, this, [this] {
        if (isVisible())
            refresh();
    });
    refresh();
}

void TrashPage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::trash, [](Navigator& navigator) { return new TrashPage(navigator); });
}

void TrashPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

void TrashPage::refresh()
{
    // Noted before the rows are replaced. If row 4 of five cards leaves, qMin(4, 3) moves the
    // focus to row 3; if row 1 leaves, row 1 is now the card that followed it.
    const int current = m_view->currentIndex().row();
    // Drops the cards read earlier, so a changed record is read afresh. Pointers that readCard()
    // returned end here.
    m_readCards.clear();
    if (std::optional<QList<QString>> ids = trashedIDs(m_workspace))
        m_model->setRecords({}, std::move(*ids));
    else
        m_model->setRecords(m_workspace.trashedRecords());
    const bool empty = m_model->rowCount() == 0;
    // A card that left takes the focus to the card after it, or the last one.
    if (!empty && current >= 0 && !m_view->currentIndex().isValid())
        m_view->setCurrentIndex(m_model->index(qMin(current, m_model->rowCount() - 1)));
    m_empty->setVisible(empty);
    m_view->setVisible(!empty);
}

const WorkspaceRecord* TrashPage::readCard(const QString& id)
{
    auto found = m_readCards.find(id);
    if (found == m_readCards.end()) {
        std::optional<WorkspaceRecord> stored;
        try {
            stored = m_workspace.storedRecord(id);
        } catch (const std::exception&) {
            stored.reset();
        }
        // A missing record or a failed read is not remembered, so the next call for this id asks
        // the store again.
        if (!stored)
            return nullptr;
        found = m_readCards.emplace(id, std::move(*stored)).first;
    }
    return &found->second;
}

QList<StudioRowAction> TrashPage::cardActions(int row)
{
    const QString id = m_model->record(row).id();
    // The card is found again by id: the list may change before the action runs.
    const auto run = [this, id](void (TrashPage::*action)(const WorkspaceRecord&)) {
        // Captures by value, because the action can run long after cardActions() has returned. If
        // the card has left the list by then, rowOf() gives a negative row and nothing happens.
        return [this, id, action] {
            const int now = m_model->rowOf(id);
            if (now >= 0)
                (this->*action)(m_model->record(now));
        };
    };
    const QString title = m_model->record(row).title();
    return {
        {QStringLiteral("Restore"), {}, true, run(&TrashPage::restore), QStringLiteral("Restore \u201c%1\u201d").arg(title)},
        {QStringLiteral("Delete permanently\u2026"), {}, true, run(&TrashPage::askToDelete),
         QStringLiteral("Delete \u201c%1\u201d permanently\u2026").arg(title)},
    };
}

void TrashPage::showCardMenu(int row, const QPoint& at)
{
    QMenu* menu = StudioRowActions::menu(cardActions(row), this);
    menu->setObjectName(QStringLiteral("trash.cardMenu"));
    // popup() returns at once, so the menu has to outlive this function and delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_view->viewport()->mapToGlobal(at));
}

void TrashPage::restore(const WorkspaceRecord& record)
{
    try {
        m_workspace.restoreLibraryItem(record);
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
    }
}

void TrashPage::askToDelete(const WorkspaceRecord& record)
{
    // A copy, because the answer comes later, when the row may be gone or moved. Asking again
    // before an answer replaces the item.
    m_deleting = record;
    // The dialog is built once and reused, so finished is connected once too; connecting on each
    // call would run answer() several times for one closing.
    if (!m_confirmation) {
        m_confirmation = new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete permanently?"),
            QStringLiteral("Delete permanently?"), QMessageBox::NoButton, this);
        m_confirmation->setObjectName(QStringLiteral("trash.confirmation"));
        m_confirmation->setTextFormat(Qt::PlainText);
        m_confirmation->setInformativeText(QStringLiteral("This cannot be undone. Linked posts and media files are kept."));
        QPushButton* remove = m_confirmation->addButton(QStringLiteral("Delete permanently"), QMessageBox::DestructiveRole);
        remove->setObjectName(QStringLiteral("trash.confirmDelete"));
        QPushButton* cancel = m_confirmation->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        cancel->setObjectName(QStringLiteral("trash.cancelDelete"));
        // Enter on the freshly opened dialog cancels instead of deleting.
        m_confirmation->setDefaultButton(cancel);
        m_confirmation->setWindowModality(Qt::WindowModal);
        // Only the remove button counts as a yes, so Escape or closing the dialog keeps the item.
        connect(m_confirmation, &QMessageBox::finished, this,
            [this, remove] { answer(m_confirmation->clickedButton() == remove); });
    }
    m_confirmation->open();
}

void TrashPage::answer(bool deleteForGood)
{
    // Emptied before anything else, so a refusal leaves no item waiting and the deletion works on
    // a local copy that list changes cannot touch.
    const std::optional<WorkspaceRecord> item = std::exchange(m_deleting, std::nullopt);
    if (!deleteForGood || !item)
        return;
    try {
        m_workspace.deleteLibraryItem(*item);
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
    }
}

} // namespace quillmere::library
