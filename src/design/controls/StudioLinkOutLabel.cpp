/*
 * Lays the content and the external arrow in one row, with the spare width after the arrow so that
 * the two stay together at the leading edge.
 */
#include "design/controls/StudioLinkOutLabel.h"

#include "design/controls/StudioExternalArrow.h"

#include <QHBoxLayout>

namespace quillmere {

StudioLinkOutLabel::StudioLinkOutLabel(QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(studioLinkSpacing);
    row->addWidget(content, 0, Qt::AlignVCenter);
    row->addWidget(new StudioExternalArrow, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // Copied once, so the content needs its accessible name before it is passed in.
    setAccessibleName(content->accessibleName());
}

} // namespace quillmere
