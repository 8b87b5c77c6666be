/*
 * Shows one record as a still card whose parts are filled or hidden by setRecord. Each call sets
 * all parts again, so one card can be used for record after record without traces of the last one.
 * The text comes from cardPreview as runs, which fillPreview inserts into a document with their
 * styles; being static, it also serves documents that belong to no card.
 */
#include "library/ui/RecordCard.h"

#include "design/controls/StudioPlatformLabel.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioPaletteFollower.h"
#include "design/theme/StudioTextStyles.h"
#include "library/MarkdownPreview.h"
#include "views/PostPreviewParts.h"
#include "model/PlatformName.h"
#include "workspace/RecordKinds.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace quillmere::library {

namespace {
constexpr int previewLines = 5;
}

RecordCard::RecordCard(QWidget* parent)
    : StudioSurface(14, parent)
    , m_platform(new StudioPlatformLabel(QString(), QString(), 0, this))
    , m_title(plainLabel(QString(), studioTextFont(StudioTextStyle::headline), this))
    , m_preview(new QTextEdit(this))
    , m_sample(mutedLabel(QStringLiteral("Sample"), studioTextFont(StudioTextStyle::caption), this))
{
    setFill(std::nullopt);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(9);
    m_platform->setFont(studioTextFont(StudioTextStyle::caption));
    m_preview->setReadOnly(true);
    m_preview->setFrameShape(QFrame::NoFrame);
    // Without interaction the text can be neither selected nor clicked, and with both scroll bars
    // off whatever passes the fixed height is simply cut off.
    m_preview->setTextInteractionFlags(Qt::NoTextInteraction);
    m_preview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The text view and its viewport each paint a background of their own, so both are switched
    // off to let the card's surface show through.
    m_preview->viewport()->setAutoFillBackground(false);
    m_preview->setAutoFillBackground(false);
    // The default margin would indent the text against the title and use up part of the fixed
    // height.
    m_preview->document()->setDocumentMargin(0);
    m_preview->setFont(QuillmereTypography::interfaceFont(17));
    // Measured from the font set just above, so the order matters: a line spacing of 21 gives 21 *
    // 5 + 2 = 107.
    m_preview->setFixedHeight(QFontMetrics(m_preview->font()).lineSpacing() * previewLines + 2);
    // The runs carry no colour of their own, so the palette's text colour is what mutes them.
    StudioPaletteFollower::follow(m_preview, [this](const StudioPalette& palette) {
        QPalette colours = m_preview->palette();
        colours.setColor(QPalette::Text, palette.muted());
        m_preview->setPalette(colours);
    });
    layout->addWidget(m_platform, 0, Qt::AlignLeft);
    layout->addWidget(m_title);
    layout->addWidget(m_preview);
    layout->addWidget(m_sample);
    // An empty record goes through the same path as a real one, so the parts have a definite state
    // from the start.
    setRecord(WorkspaceRecord());
}

void RecordCard::fillPreview(QTextDocument& document, const WorkspaceRecord& record, const QFont& font)
{
    document.clear();
    document.setDefaultFont(font);
    QTextCursor cursor(&document);
    for (const PreviewRun& run : cardPreview(record)) {
        // A new format for each run keeps bold or italic from carrying over into the next one.
        QTextCharFormat format;
        if (run.emphasis)
            format.setFontItalic(true);
        if (run.strong)
            format.setFontWeight(QFont::Bold);
        if (run.code)
            format.setFontFixedPitch(true);
        if (run.underline)
            format.setFontUnderline(true);
        // insertText reads no markup: outside text stays text.
        cursor.insertText(run.text, format);
    }
}

void RecordCard::setRecord(const WorkspaceRecord& record)
{
    m_record = record;
    const QString platform = shownPlatform(record);
    m_platform->setVisible(!platform.isEmpty());
    m_platform->setName(platform);
    m_platform->setTitle(record.kind == RecordKind::article ? draftTypeLabel(record) : platformName(platform));
    m_title->setText(record.title());
    const QJsonValue body = record.fields.value(record.bodyKey());
    // A body that is missing, empty or not a string hides the view; the document is still refilled
    // below, so no earlier text is left in it.
    m_preview->setVisible(body.isString() && !body.toString().isEmpty());
    fillPreview(*m_preview->document(), record, m_preview->font());
    // Only the JSON value true shows the badge; a missing field, 1 or the string "true" does not.
    m_sample->setVisible(record.fields.value(RecordField::sample) == QJsonValue(true));
}

} // namespace quillmere::library
