#include "ideas/ui/IdeaExcerpt.h"

#include "design/controls/StudioButton.h"
#include "design/controls/StudioLabels.h"
#include "design/theme/QuillmereTypography.h"
#include "ideas/ui/IdeaPageSupport.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QLabel>
#include <QTextLayout>
#include <QVBoxLayout>

namespace quillmere::ideas {

namespace {

constexpr int titleLines = 2;
constexpr int textLines = 5;

} // namespace

QString limitedText(const QString& text, const QFont& font, int width, int lines, bool* cut)
{
    if (cut)
        *cut = false;
    if (width <= 0)
        return text;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> laid;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        laid << line;
        if (laid.size() > lines)
            break;
    }
    layout.endLayout();
    if (laid.size() <= lines)
        return text;
    if (cut)
        *cut = true;
    const QTextLine& last = laid[lines - 1];
    const QString kept = text.left(last.textStart());
    QString tail = text.mid(last.textStart(), last.textLength()).trimmed() + QStringLiteral(" \u2026");
    tail = QFontMetrics(font).elidedText(tail, Qt::ElideRight, width);
    if (!tail.endsWith(QChar(0x2026)))
        tail += QChar(0x2026);
    return kept + tail;
}

IdeaExcerpt::IdeaExcerpt(const QString& title, const QString& text, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto* block = new QWidget;
    auto* blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(10);
    m_titleLabel = studioSelectableLabel(QString(), QuillmereTypography::interfaceFont(22, QFont::DemiBold));
    m_titleLabel->setObjectName(QStringLiteral("idea.excerpt.title"));
    m_titleLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    m_titleLabel->setProperty("accessibleRole", int(QAccessible::Heading));
    m_textLabel = studioSelectableLabel(QString(), QuillmereTypography::interfaceFont(14));
    m_textLabel->setObjectName(QStringLiteral("idea.excerpt.text"));
    m_textLabel->setForegroundRole(QPalette::PlaceholderText);
    blockLayout->addWidget(m_titleLabel);
    blockLayout->addWidget(m_textLabel);
    layout->addWidget(block);
    m_toggle = new StudioButton(QStringLiteral("Show more"), QStringLiteral("chevron.down"));
    m_toggle->setObjectName(QStringLiteral("idea.excerpt.toggle"));
    m_toggle->setFlat(true);
    m_toggle->setFont(QuillmereTypography::interfaceFont(13, QFont::Medium));
    m_toggle->setAccessibleDescription(QStringLiteral("Read the complete idea"));
    m_toggle->hide();
    connect(m_toggle, &QPushButton::clicked, this, [this] {
        m_expanded = !m_expanded;
        m_fittedWidth = -1;
        fit(width());
    });
    layout->addWidget(m_toggle, 0, Qt::AlignLeading);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setContent(title, text);
}

void IdeaExcerpt::setContent(const QString& title, const QString& text)
{
    if (title == m_title && text == m_text && m_fittedWidth >= 0)
        return;
    m_title = title;
    m_text = text;
    m_titleLabel->setAccessibleName(title);
    m_fittedWidth = -1;
    fit(width());
}

int IdeaExcerpt::heightForWidth(int width) const
{
    const_cast<IdeaExcerpt*>(this)->fit(width);
    return layout()->heightForWidth(width);
}

void IdeaExcerpt::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fit(width());
}

void IdeaExcerpt::fit(int width)
{
    if (width == m_fittedWidth)
        return;
    m_fittedWidth = width;
    if (m_expanded) {
        m_titleLabel->setText(m_title);
        m_textLabel->setText(m_text);
        m_toggle->setText(QStringLiteral("Show less"));
        m_toggle->setImage(StudioImage::symbol(QStringLiteral("chevron.up")));
        m_toggle->setAccessibleDescription(QStringLiteral("Collapse this idea"));
        m_toggle->show();
    } else {
        bool titleCut = false;
        bool textCut = false;
        m_titleLabel->setText(limitedText(m_title, m_titleLabel->font(), width, titleLines, &titleCut));
        m_textLabel->setText(limitedText(m_text, m_textLabel->font(), width, textLines, &textCut));
        m_toggle->setText(QStringLiteral("Show more"));
        m_toggle->setImage(StudioImage::symbol(QStringLiteral("chevron.down")));
        m_toggle->setAccessibleDescription(QStringLiteral("Read the complete idea"));
        m_toggle->setVisible(titleCut || textCut);
    }
    m_textLabel->setVisible(!m_text.isEmpty());
    updateGeometry();
}

} // namespace quillmere::ideas
