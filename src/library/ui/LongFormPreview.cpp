/*
 * Shows one long-form record as a read-only page and keeps it in step with the workspace. The
 * constructor lays out the page and makes its connections once; setRecord then fills it from a
 * record, and runs again when the stored copy of that record changes. The rendered body sits in a
 * text view that sizes itself to its text, so one outer scroll view moves the whole page. The
 * buttons work on the record last set: copying is handled here, while editing and the full-window
 * toggle leave as signals, and the toggle changes its look only when setExpanded is called.
 */
#include "library/ui/LongFormPreview.h"

#include "design/controls/StudioButton.h"
#include "design/controls/StudioCopyReference.h"
#include "design/controls/StudioIconButton.h"
#include "design/controls/StudioPlatformLabel.h"
#include "design/controls/StudioRule.h"
#include "design/controls/StudioScrollView.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioPaletteFollower.h"
#include "library/MarkdownPreview.h"
#include "model/XThreadText.h"
#include "views/MediaPlayerView.h"
#include "views/PostPreviewParts.h"
#include "media/WorkspaceMedia.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillmere::library {

LongFormDocumentView::LongFormDocumentView(QWidget* parent)
    : QTextBrowser(parent)
{
    // With this off a click on a link only emits anchorClicked, which nothing here connects to, so
    // the view stays on its document.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    // Neither bar is needed, since the height of the view follows its document: a layout 812.6
    // high sets 812 + 4 = 816, the added 4 covering the fraction the cast drops.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // The page shows through; text and links take the palette's colours.
    viewport()->setAutoFillBackground(false);
    StudioPaletteFollower::follow(this, [this](const StudioPalette& palette) {
        QPalette colours = this->palette();
        colours.setColor(QPalette::Base, Qt::transparent);
        colours.setColor(QPalette::Text, palette.ink());
        colours.setColor(QPalette::Link, palette.accent());
        setPalette(colours);
    });
    // Grows with its text; the page around it scrolls.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this](const QSizeF& size) { setFixedHeight(static_cast<int>(size.height()) + 4); });
}

// Called for images and other resources the HTML names. The empty QVariant leaves them unresolved
// without going to the base class, which would read local files; the count tells how often
// something was asked for.
QVariant LongFormDocumentView::loadResource(int, const QUrl&)
{
    ++m_requests;
    return {};
}

LongFormPreview::LongFormPreview(Workspace& workspace, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_header(new QHBoxLayout)
    , m_platform(new StudioPlatformLabel(QString(), QString()))
    , m_toggle(new StudioIconButton(QStringLiteral("arrow.up.left.and.arrow.down.right"), 30, QStringLiteral("Full-window preview")))
    , m_reference(new StudioCopyReference)
    , m_updated(mutedLabel(QString(), studioTextFont(StudioTextStyle::caption)))
    , m_edit(new StudioButton(QStringLiteral("Edit draft"), QStringLiteral("square.and.pencil")))
    , m_copy(new StudioButton(QStringLiteral("Copy"), QStringLiteral("doc.on.doc")))
    , m_title(plainLabel(QString(), QuillmereTypography::titleFont(32)))
    , m_subtitle(mutedLabel(QString(), QuillmereTypography::interfaceFont(17)))
    , m_cover(new MediaPlayerView)
    , m_document(new LongFormDocumentView)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new StudioScrollView(Qt::Vertical);
    outer->addWidget(scroll);

    auto* page = new QWidget;
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget;
    // On a wide pane the column stops at 760 and sits in the middle; less the margins of 24 on
    // each side, the text gets at most 712.
    column->setMaximumWidth(760);
    centring->addWidget(column);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(14);

    m_header->addWidget(m_platform);
    m_header->addStretch(1);
    m_header->addWidget(m_toggle);
    stack->addLayout(m_header);

    m_updated->setWordWrap(false);
    auto* referenceRow = new QHBoxLayout;
    referenceRow->addWidget(m_reference);
    referenceRow->addWidget(m_updated);
    referenceRow->addStretch(1);
    stack->addLayout(referenceRow);
    stack->addWidget(new StudioRule);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addWidget(m_edit);
    actions->addWidget(m_copy);
    actions->addStretch(1);
    stack->addLayout(actions);

    stack->addWidget(m_title);
    stack->addWidget(m_subtitle);
    stack->addWidget(m_cover);
    stack->addWidget(m_document);
    stack->addStretch(1);
    scroll->setContent(page);

    m_toggle->setObjectName(QStringLiteral("longForm.fullWindow"));
    connect(m_toggle, &QAbstractButton::clicked, this, &LongFormPreview::togglePreviewRequested);
    // m_record is read at the click, so the signal carries the record as it stands then.
    connect(m_edit, &QAbstractButton::clicked, this, [this] { Q_EMIT editRequested(m_record); });
    connect(m_copy, &QAbstractButton::clicked, this, [this] { copyPlainText(XThreadText::readable(m_record.body())); });
    // The stored record, so an edit, a rename or a new cover made elsewhere shows at once; read by
    // its id, so that a change never makes the preview read every record.
    connect(&m_workspace, &Workspace::recordsChanged, this, [this] {
        // A record no longer found leaves the last one on show, and an equal one is skipped, so
        // changes to other records do not lay the document out again.
        if (const std::optional<WorkspaceRecord> stored = listedRecordOf(m_workspace, m_record.kind, m_record.id());
            stored && *stored != m_record)
            setRecord(*stored);
    });
    setExpanded(false);
}

void LongFormPreview::addHeaderAccessory(QWidget* accessory)
{
    // The place is looked up each time, so a later accessory lands between the earlier ones and
    // the toggle.
    m_header->insertWidget(m_header->indexOf(m_toggle), accessory);
}

// Only brings the toggle button in line with the state and emits nothing, so it can be called in
// answer to togglePreviewRequested without a loop. Escape is bound only while expanded, which
// leaves the key to others the rest of the time.
void LongFormPreview::setExpanded(bool expanded)
{
    m_expanded = expanded;
    const QString title = expanded ? QStringLiteral("Exit full-window preview") : QStringLiteral("Full-window preview");
    m_toggle->setSymbol(expanded ? QStringLiteral("arrow.down.right.and.arrow.up.left") : QStringLiteral("arrow.up.left.and.arrow.down.right"));
    m_toggle->setAccessibleName(title);
    m_toggle->setToolTip(title);
    m_toggle->setShortcut(expanded ? QKeySequence(Qt::Key_Escape) : QKeySequence());
}

// The reference, the last change and the subtitle are hidden when the record has none, and their
// content is emptied as well, so nothing of the record shown before lingers in them.
void LongFormPreview::setRecord(const WorkspaceRecord& record)
{
    m_record = record;
    m_platform->setName(shownPlatform(record));
    m_platform->setTitle(draftTypeLabel(record));
    const std::optional<QString> reference = record.referenceID();
    m_reference->setVisible(reference.has_value());
    m_reference->setReference(reference.value_or(QString()));
    const std::optional<QString> updated = lastUpdatedText(record, UpdatedTime::shortened);
    m_updated->setVisible(updated.has_value());
    m_updated->setText(updated.value_or(QString()));
    m_edit->setText(isEditable(record.longFormState()) ? QStringLiteral("Edit draft") : QStringLiteral("Open document"));
    m_title->setText(record.title());
    const QString subtitle = record[RecordField::subtitle];
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
    m_cover->setPath(media::mediaURL(m_workspace, record));
    m_document->setHtml(documentHtml(record.body()));
}

} // namespace quillmere::library
