/*
 * Lays out a full-page editor as a padded heading row, a rule and the content, stacked without
 * gaps. The widgets passed in are placed in the page's layouts, which makes the page their parent
 * and owner.
 */
#include "pages/StudioEditorPage.h"

#include "design/controls/StudioRule.h"
#include "design/theme/QuillmereTypography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillmere {

// Null actions or content are replaced by empty widgets, so the layout code below needs no null
// checks.
StudioEditorPage::StudioEditorPage(const QString& title, QWidget* actions, QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_heading(new QLabel(title))
    , m_actions(actions ? actions : new QWidget)
    , m_content(content ? content : new QWidget)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(36, 20, 36, 20);
    row->setSpacing(12);
    // Plain text shows a title containing markup characters literally instead of rendering it.
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setObjectName(QStringLiteral("pageTitle"));
    m_heading->setFont(QuillmereTypography::titleFont(30));
    row->addWidget(m_heading);
    row->addStretch(1);
    row->addWidget(m_actions);
    layout->addLayout(row);
    layout->addWidget(new StudioRule);
    // The content takes all the room under the rule; smaller content sits in its middle.
    layout->addWidget(m_content, 1, Qt::Alignment());
    // This replaces the size policy the content came with, so it can grow in both directions.
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

} // namespace quillmere
