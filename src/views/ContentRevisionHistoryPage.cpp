/*
 * Lists an item's saved revisions, previews the selected one and restores it on request. load
 * fills the model and selects its first revision, while select changes only the selected id; both
 * end in refresh, which redraws the page from the model, m_selectedID and m_message. restore finds
 * the selected revision in the model, hands it to the workspace and announces the stored record
 * through the restored signal. Change the state first and call refresh after it, because the
 * widgets hold no state of their own that refresh reads back.
 */
#include "views/ContentRevisionHistoryPage.h"

#include "base/Error.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioRowActions.h"
#include "design/controls/StudioRowKeys.h"
#include "design/controls/StudioScrollView.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioPaletteFollower.h"
#include "design/theme/StudioSurface.h"
#include "design/theme/StudioTextStyles.h"
#include "views/ContentRevisionListModel.h"
#include "model/XThreadText.h"
#include "workspace/Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QShowEvent>
#include <QVBoxLayout>

namespace quillmere::editors {

// Members are initialised in the order the header declares them, so m_preview must stay declared
// before m_previewLayout, which is installed on it here.
ContentRevisionHistoryPage::ContentRevisionHistoryPage(const WorkspaceRecord& record, Workspace& workspace, QWidget* parent)
    : QWidget(parent)
    , m_record(record)
    , m_workspace(workspace)
    , m_model(new ContentRevisionListModel(this))
    , m_list(new QListView)
    , m_restore(new StudioButton(QStringLiteral("Restore this version")))
    , m_preview(new StudioSurface(14))
    , m_previewLayout(new QVBoxLayout(m_preview))
    , m_messageLabel(studioTextLabel(QString(), StudioTextStyle::callout, StudioTextWrap::words))
{
    setObjectName(QStringLiteral("revisionHistory"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* backButton = new StudioButton(QStringLiteral("Back"), QStringLiteral("chevron.left"));
    backButton->setObjectName(QStringLiteral("history.back"));
    connect(backButton, &QPushButton::clicked, this, &ContentRevisionHistoryPage::back);
    header->addWidget(backButton);
    header->addWidget(studioTextLabel(QStringLiteral("Revision history"), QuillmereTypography::titleFont(22, QFont::Bold),
                                      StudioTextWrap::words));
    header->addStretch(1);
    // The member is declared as a plain QPushButton, so the cast is needed to reach setProminent.
    // It holds because the initialiser above creates a StudioButton.
    static_cast<StudioButton*>(m_restore)->setProminent(true);
    m_restore->setObjectName(QStringLiteral("history.restore"));
    connect(m_restore, &QPushButton::clicked, this, &ContentRevisionHistoryPage::restore);
    header->addWidget(m_restore);
    layout->addLayout(header);
    layout->addWidget(studioMutedLabel(
        QStringLiteral("Every save keeps a snapshot. Restoring creates a new version and keeps the versions that came after it."),
        StudioTextStyle::callout, StudioTextWrap::words));

    auto* row = new QHBoxLayout;
    row->setSpacing(20);
    m_list->setObjectName(QStringLiteral("history.list"));
    m_list->setModel(m_model);
    m_list->setFixedWidth(230);
    m_list->setSpacing(5);
    m_list->setWordWrap(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFrameShape(QFrame::NoFrame);
    // This listens to clicks and not to changes of the current row. refresh sets the current row
    // itself, and that does not emit clicked, so it cannot lead back into select.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        select(index.data(ContentRevisionListModel::idRole).toString());
    });
    // Enter or Space shows the current version, as a click does.
    StudioRowKeys::install(m_list, [this](const QModelIndex& index) {
        select(index.data(ContentRevisionListModel::idRole).toString());
    });
    // A screen reader shows a version through the row's own action.
    StudioRowActions::install(m_list, [this](const QModelIndex& index) {
        // The action keeps the id and not the index, since an index may no longer point at the
        // same version once the model is reset.
        const QString id = index.data(ContentRevisionListModel::idRole).toString();
        return QList<StudioRowAction>{{QStringLiteral("Show"), {}, true, [this, id] { select(id); }}};
    });
    row->addWidget(m_list, 0, Qt::AlignTop);
    m_preview->setObjectName(QStringLiteral("history.preview"));
    m_previewLayout->setContentsMargins(16, 16, 16, 16);
    m_previewLayout->setSpacing(18);
    auto* scroll = new StudioScrollView;
    scroll->setContent(m_preview);
    row->addWidget(scroll, 1);
    layout->addLayout(row, 1);

    m_messageLabel->setObjectName(QStringLiteral("history.message"));
    StudioPaletteFollower::follow(m_messageLabel, [this](const StudioPalette& palette) {
        setStudioTextColor(m_messageLabel, palette.shade(0xB44036, 0xF18D85, 0xBA413A));
    });
    layout->addWidget(m_messageLabel);
    // The model is still empty here, so this hides the restore button and the message line and
    // shows the empty text until load runs.
    refresh();
}

void ContentRevisionHistoryPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window
    // returns. Loading on those would throw away the writer's selection and jump back to the first
    // revision.
    if (!event->spontaneous())
        load();
}

void ContentRevisionHistoryPage::load()
{
    try {
        m_model->setRevisions(m_workspace.revisionHistory(m_record));
        const auto& revisions = m_model->revisions();
        // The first row counts as the newest, so this relies on revisionHistory giving the newest
        // revision first. With no revisions the selection is empty.
        m_selectedID = revisions.isEmpty() ? std::nullopt : std::optional<QString>(revisions.first().id);
    } catch (const std::exception& error) {
        // A failed read clears the rows and the selection as well, so no revision from an earlier
        // load can be previewed or restored beside the error.
        m_model->setRevisions({});
        m_selectedID.reset();
        setMessage(errorDescription(error));
    }
    refresh();
}

void ContentRevisionHistoryPage::select(const QString& revisionID)
{
    // An id that is not in the model is accepted; refresh then finds no match, hides the restore
    // button and shows the empty text.
    m_selectedID = revisionID;
    refresh();
}

void ContentRevisionHistoryPage::restore()
{
    const auto& revisions = m_model->revisions();
    // The id is looked up again at the time of the click. An empty m_selectedID equals no
    // revision's id, so without a selection the search reaches the end and nothing is restored.
    const auto selected = std::find_if(revisions.cbegin(), revisions.cend(),
                                       [this](const ContentRevision& revision) { return revision.id == m_selectedID; });
    if (selected == revisions.cend())
        return;
    try {
        // The signal carries the record the workspace returned, not m_record. If the workspace
        // throws, the signal is skipped and the page shows the error.
        const WorkspaceRecord stored = m_workspace.restoreRevision(m_record, *selected);
        Q_EMIT restored(stored);
    } catch (const std::exception& error) {
        setMessage(errorDescription(error));
    }
}

void ContentRevisionHistoryPage::setMessage(const QString& message)
{
    m_message = message;
    refresh();
}

void ContentRevisionHistoryPage::refresh()
{
    const auto& revisions = m_model->revisions();
    const auto selected = std::find_if(revisions.cbegin(), revisions.cend(),
                                       [this](const ContentRevision& revision) { return revision.id == m_selectedID; });
    const bool chosen = selected != revisions.cend();
    m_restore->setVisible(chosen);
    // The iterator's distance from the start is the row, so the third revision gives row 2. This
    // keeps the highlighted row in step when load, and not a click, made the choice.
    if (chosen)
        m_list->setCurrentIndex(m_model->index(int(selected - revisions.cbegin())));
    m_messageLabel->setVisible(m_message.has_value());
    m_messageLabel->setText(m_message.value_or(QString()));

    // The preview is emptied before each rebuild. A layout item does not own its widget, so both
    // are deleted, widget first; the stretch item has no widget, and deleting null does nothing.
    // takeAt returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = m_previewLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!chosen) {
        m_previewLayout->addWidget(studioMutedLabel(QStringLiteral("No saved revisions yet."),
                                                    QuillmereTypography::interfaceFont(15), StudioTextWrap::words));
        m_previewLayout->addStretch(1);
        return;
    }
    const QFont body = QuillmereTypography::interfaceFont(15);
    m_previewLayout->addWidget(studioSelectableLabel(selected->title, QuillmereTypography::titleFont(22, QFont::Bold)));
    if (selected->subtitle && !selected->subtitle->isEmpty())
        m_previewLayout->addWidget(studioSelectableLabel(*selected->subtitle, body));
    // A revision without a format is looked up as an empty string. Thread-like formats are split
    // into posts, and the others show their text as one block.
    if (isThreadLike(fromRaw<PostFormat>(selected->format.value_or(QString())))) {
        const QStringList posts = XThreadText::posts(selected->text);
        for (int index = 0; index < posts.size(); ++index) {
            // Numbering starts at the second post: index 0 is the opening post, and the third
            // post, index 2, is "Follow-up reply 2".
            const QString heading = index == 0 ? QStringLiteral("Opening post") : QStringLiteral("Follow-up reply %1").arg(index);
            m_previewLayout->addWidget(
                studioTextLabel(heading, studioTextFont(StudioTextStyle::headline, QFont::DemiBold), StudioTextWrap::words));
            m_previewLayout->addWidget(studioSelectableLabel(posts.at(index), body));
        }
    } else {
        m_previewLayout->addWidget(studioSelectableLabel(selected->text, body));
    }
    // The stretch keeps the labels at the top. The loop above removes it with everything else, so
    // each rebuild must add it again.
    m_previewLayout->addStretch(1);
}

} // namespace quillmere::editors
