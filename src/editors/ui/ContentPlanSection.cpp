/*
 * Draws a plan card that swaps between a closed view and an open editor. A null m_editor means
 * closed, and refresh() sets what is visible from that pointer, the saved text and m_editable.
 * open() builds the editor from m_inputs, and its signals carry saved text and unsaved state up to
 * the host until close() lets it go. m_inputs.markdown must follow each save, since the preview
 * and the next editor are built from it.
 */
#include "editors/ui/ContentPlanSection.h"

#include "design/controls/RemoveLater.h"
#include "design/controls/StudioButton.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioPaletteFollower.h"
#include "design/theme/StudioSurface.h"
#include "design/theme/StudioTextStyles.h"
#include "views/PlanMarkdownPreview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillmere::editors {

ContentPlanSection::ContentPlanSection(RecoveryCopies* copies, PlanEditorInputs inputs, bool editable, QWidget* parent)
    : QWidget(parent)
    , m_copies(copies)
    , m_inputs(std::move(inputs))
    , m_editable(editable)
    , m_open(new StudioButton)
    , m_preview(new PlanMarkdownPreview)
    , m_empty(new QLabel(QStringLiteral("Keep the angle, outline and next steps with this draft.")))
    , m_importEmpty(new StudioButton(QStringLiteral("Import Markdown…")))
{
    setObjectName(QStringLiteral("plan.section"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* surface = new StudioSurface(14);
    outer->addWidget(surface);
    auto* layout = new QVBoxLayout(surface);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Plan"));
    title->setFont(studioTextFont(StudioTextStyle::headline));
    header->addWidget(title);
    header->addStretch(1);
    m_open->setObjectName(QStringLiteral("plan.open"));
    header->addWidget(m_open);
    layout->addLayout(header);

    layout->addWidget(m_preview);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setWordWrap(true);
    m_empty->setFont(studioTextFont(StudioTextStyle::callout));
    StudioPaletteFollower::follow(m_empty, [this](const StudioPalette& palette) { setStudioTextColor(m_empty, palette.muted()); });
    layout->addWidget(m_empty);
    m_importEmpty->setObjectName(QStringLiteral("plan.importEmpty"));
    layout->addWidget(m_importEmpty, 0, Qt::AlignLeft);

    connect(m_open, &QAbstractButton::clicked, this, &ContentPlanSection::open);
    connect(m_importEmpty, &QAbstractButton::clicked, this, &ContentPlanSection::open);
    refresh();
}

void ContentPlanSection::setMarkdown(const QString& markdown)
{
    // Also ends the round trip when a host answers planSaved by handing the same text back.
    if (markdown == m_inputs.markdown)
        return;
    m_inputs.markdown = markdown;
    if (m_editor)
        m_editor->setMarkdown(markdown);
    refresh();
}

void ContentPlanSection::setEditable(bool editable)
{
    // Turning this off hides the buttons and blocks open(); an editor that is already open stays.
    m_editable = editable;
    refresh();
}

void ContentPlanSection::open()
{
    // A second call must not replace an open editor, which may hold a draft.
    if (m_editor || !m_editable)
        return;
    // Receives a copy of m_inputs, so the card keeps its own for the next opening.
    m_editor = new ContentPlanEditor(m_copies, m_inputs);
    // Index 0 is the header row, so the editor goes directly below it. The insertion also gives
    // the editor its parent.
    static_cast<QVBoxLayout*>(m_preview->parentWidget()->layout())->insertWidget(1, m_editor);
    connect(m_editor, &ContentPlanEditor::saved, this, [this](const QString& markdown) {
        // Stored before the signal, so the card is already up to date if the host calls back.
        m_inputs.markdown = markdown;
        Q_EMIT planSaved(markdown);
    });
    connect(m_editor, &ContentPlanEditor::edited, this, [this] { Q_EMIT dirtyChanged(holdsUnsaved()); });
    // The editor closes from inside its own click: removeLater lets that click end first.
    connect(m_editor, &ContentPlanEditor::closed, this, &ContentPlanSection::close);
    refresh();
    m_editor->setFocus();
}

void ContentPlanSection::close()
{
    if (!m_editor)
        return;
    removeLater(m_editor);
    // Cleared at once although the widget may live a little longer, so that isOpen() and refresh()
    // already treat the card as closed.
    m_editor = nullptr;
    refresh();
    Q_EMIT dirtyChanged(false);
}

void ContentPlanSection::refresh()
{
    const bool open = m_editor != nullptr;
    const bool empty = m_inputs.markdown.isEmpty();
    // For example, an empty plan that is closed and editable shows "Create plan", the hint and the
    // import button; once it has text, it shows "Edit plan" and the preview.
    m_open->setText(empty ? QStringLiteral("Create plan") : QStringLiteral("Edit plan"));
    m_open->setVisible(m_editable && !open);
    m_preview->setMarkdown(m_inputs.markdown);
    m_preview->setVisible(!open && !empty);
    m_empty->setVisible(!open && empty);
    m_importEmpty->setVisible(!open && empty && m_editable);
}

} // namespace quillmere::editors
