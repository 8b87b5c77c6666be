/*
 * Puts a title beside a choice control and offers one selection interface over two kinds of
 * control, so that callers can read and set the value without knowing which was built.
 */
#pragma once
// A titled row: segments when the options are few and short, a choice picker otherwise.

#include "design/controls/StudioChoiceSupport.h"

#include <QVariant>
#include <QWidget>

namespace quillmere {

class StudioChoicePicker;
class StudioSegmentedControl;

class StudioLabeledChoice final : public QWidget {
    Q_OBJECT
public:
    StudioLabeledChoice(const QString& title, const QVariantList& options, StudioChoiceLabel label,
        StudioChoiceIcon icon = {}, QWidget* parent = nullptr);
    QVariant selection() const;
    void setSelection(const QVariant& value);
    bool showsButtons() const { return m_segmented != nullptr; }
    // Null when the picker was built, just as picker() is null when the segments were;
    // showsButtons() tells which one to use.
    StudioSegmentedControl* segmentedControl() const { return m_segmented; }
    StudioChoicePicker* picker() const { return m_picker; }

Q_SIGNALS:
    void selectionChanged(const QVariant& value);

private:
    StudioSegmentedControl* m_segmented = nullptr;
    StudioChoicePicker* m_picker = nullptr;
};

} // namespace quillmere
