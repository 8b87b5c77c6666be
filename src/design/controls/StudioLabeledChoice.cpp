/*
 * Builds a row with a heading at the leading edge and one of two selection controls at the other,
 * chosen once in the constructor from the options and their labels. Reads, writes and change
 * signals all pass through to the control that was built.
 */
#include "design/controls/StudioLabeledChoice.h"

#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioChoiceSupport.h"
#include "design/controls/StudioSegmentedControl.h"

#include <QHBoxLayout>
#include <QLabel>

namespace quillmere {

StudioLabeledChoice::StudioLabeledChoice(const QString& title, const QVariantList& options, StudioChoiceLabel label,
    StudioChoiceIcon icon, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(title);
    heading->setTextFormat(Qt::PlainText);
    row->addWidget(heading);
    row->addSpacing(12);
    row->addStretch(1);
    if (studioShowsButtons(options, label)) {
        m_segmented = new StudioSegmentedControl(options, label, icon);
        // The segmented control is not given the title when it is built, so its accessible name is
        // set here; the picker takes the title as an argument.
        m_segmented->setAccessibleName(title);
        connect(m_segmented, &StudioSegmentedControl::selectionChanged, this, &StudioLabeledChoice::selectionChanged);
        row->addWidget(m_segmented);
    } else {
        m_picker = new StudioChoicePicker(title, options, label, icon);
        connect(m_picker, &StudioChoicePicker::selectionChanged, this, &StudioLabeledChoice::selectionChanged);
        row->addWidget(m_picker);
    }
}

QVariant StudioLabeledChoice::selection() const
{
    // The picker needs no null check: the constructor makes it whenever there is no segmented
    // control.
    return m_segmented ? m_segmented->selection() : m_picker->selection();
}

void StudioLabeledChoice::setSelection(const QVariant& value)
{
    if (m_segmented)
        m_segmented->setSelection(value);
    else
        m_picker->setSelection(value);
}

} // namespace quillmere
