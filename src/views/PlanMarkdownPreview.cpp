/*
 * Turns Markdown into a column of labels, one for each code block or line. rebuild splits the text
 * with planBlocks, classifies each line with planLine and makes the inline HTML with
 * planInlineHtml. All labels live under m_blocks, so a new text replaces one widget and leaves the
 * outer layout in place. Links from any line come back to follow, which checks them before calling
 * the opener.
 */
#include "views/PlanMarkdownPreview.h"

#include "design/controls/RemoveLater.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioPaletteFollower.h"
#include "design/theme/StudioTextStyles.h"
#include "records/PlanMarkdown.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace quillmere::editors {

namespace {

QLabel* lineLabel(const QString& html, const QFont& font)
{
    auto* label = new QLabel(html);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setFont(font);
    // With this off, a click only emits linkActivated, so follow decides what opens; turning it on
    // would go round that check.
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse
                                   | Qt::LinksAccessibleByKeyboard);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

} // namespace

PlanMarkdownPreview::PlanMarkdownPreview(const QString& markdown, QWidget* parent)
    : QWidget(parent)
    , m_markdown(markdown)
    , m_layout(new QVBoxLayout(this))
    , m_opener([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("plan.preview"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void PlanMarkdownPreview::setMarkdown(const QString& markdown)
{
    // Equal text keeps the existing labels, and with them any selection the reader has made.
    if (markdown == m_markdown)
        return;
    m_markdown = markdown;
    rebuild();
}

// Strict parsing makes a malformed address invalid instead of repairing it, and the allowed check
// comes before the opener, so a replacement opener receives only links that passed both.
void PlanMarkdownPreview::follow(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (url.isValid() && planLinkAllowed(url))
        m_opener(url);
}

void PlanMarkdownPreview::rebuild()
{
    if (m_blocks)
        removeLater(m_blocks);
    m_blocks = new QWidget(this);
    auto* column = new QVBoxLayout(m_blocks);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    for (const PlanBlock& block : planBlocks(m_markdown)) {
        if (block.code) {
            auto* code = new QLabel(block.text);
            code->setObjectName(QStringLiteral("plan.code"));
            // Plain text keeps characters such as "<b>" in code visible as typed instead of
            // reading them as markup.
            code->setTextFormat(Qt::PlainText);
            code->setFont(QuillmereTypography::monospacedFont(13));
            code->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            code->setContentsMargins(12, 12, 12, 12);
            code->setAutoFillBackground(true);
            // The faint fill, 5% of the ink colour, is set again for each palette so that it suits
            // light and dark themes; it shows only because the label fills its own background.
            StudioPaletteFollower::follow(code, [code](const StudioPalette& palette) {
                QPalette colours = code->palette();
                colours.setColor(QPalette::Window, withOpacity(palette.ink(), 0.05));
                code->setPalette(colours);
            });
            column->addWidget(code);
            // Code blocks skip the line styles and the link connection below.
            continue;
        }
        const PlanLine line = planLine(block.text);
        const QString html = planInlineHtml(line.text);
        // Each case has to set this, since the connection after the switch uses it; a new style
        // needs a label too.
        QLabel* text = nullptr;
        switch (line.style) {
        case PlanLine::Style::title:
            text = lineLabel(html, QuillmereTypography::interfaceFont(20, QFont::Bold));
            column->addWidget(text);
            break;
        case PlanLine::Style::headline:
            text = lineLabel(html, studioTextFont(StudioTextStyle::headline));
            column->addWidget(text);
            break;
        case PlanLine::Style::task:
        case PlanLine::Style::doneTask: {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            const bool done = line.style == PlanLine::Style::doneTask;
            auto* box = new QLabel(done ? QStringLiteral("☑") : QStringLiteral("☐"));
            // The box is only a glyph, so its state is given in words for screen readers.
            box->setAccessibleName(done ? QStringLiteral("Done") : QStringLiteral("To do"));
            box->setFont(QuillmereTypography::interfaceFont(15));
            text = lineLabel(html, QuillmereTypography::interfaceFont(14));
            // Aligned to the top, the box stays beside the first line when a long task wraps; the
            // text takes the remaining width.
            row->addWidget(box, 0, Qt::AlignTop);
            row->addWidget(text, 1);
            column->addLayout(row);
            break;
        }
        case PlanLine::Style::plain:
            text = lineLabel(html, QuillmereTypography::interfaceFont(14));
            column->addWidget(text);
            break;
        }
        connect(text, &QLabel::linkActivated, this, &PlanMarkdownPreview::follow);
    }
    // In a preview already on screen this also makes the new column visible, as a child created
    // under a visible parent starts out hidden.
    m_layout->addWidget(m_blocks);
}

} // namespace quillmere::editors
