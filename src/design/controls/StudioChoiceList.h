#pragma once
// The choice picker's own list, shown below its trigger: rows with icons and a checkmark for the
// current option, on a rounded `surface` panel with a shadow.

#include "design/controls/StudioChoiceSupport.h"
#include "design/theme/StudioPalette.h"

#include <QList>
#include <QVariant>
#include <QWidget>

namespace quillmere {

class StudioChoicePicker;
class StudioRow;

class StudioChoiceList final : public QWidget {
    Q_OBJECT
public:
    StudioChoiceList(StudioChoicePicker* picker, const QVariantList& options, const StudioChoiceLabel& label,
        const StudioChoiceIcon& icon, const QVariant& selection);
    QList<StudioRow*> rows() const { return m_rows; }
    // Black at 50 % under graphite, 24 % otherwise.
    static qreal shadowOpacity(const StudioPalette& palette);
    static constexpr int outerPadding = 8;
    static constexpr int minimumListWidth = 126;

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    StudioChoicePicker* m_picker;
    QList<StudioRow*> m_rows;
};

} // namespace quillmere
