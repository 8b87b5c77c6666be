#pragma once
// The choice picker's own list, shown below its trigger: rows with icons and a checkmark for the
// current option, on a rounded `surface` panel with a shadow. It knows its picker only as the
// widget it opens from, the trigger it opens below and the call a picked row makes.

#include "design/controls/StudioChoiceSupport.h"
#include "design/theme/StudioPalette.h"

#include <QList>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace quillmere {

class StudioRow;

class StudioChoiceList final : public QWidget {
    Q_OBJECT
public:
    // What a press on a row does with its option.
    using Pick = std::function<void(const QVariant&)>;
    // A popup of `owner` (whose palette it takes), listing `options` with `selection` checked; a
    // press on `trigger` while the list is open only closes it.
    StudioChoiceList(QWidget* owner, const QWidget* trigger, const QVariantList& options, const StudioChoiceLabel& label,
        const StudioChoiceIcon& icon, const QVariant& selection, Pick pick);
    QList<StudioRow*> rows() const { return m_rows; }
    // Black at 50 % under graphite, 24 % otherwise.
    static qreal shadowOpacity(const StudioPalette& palette);
    static constexpr int outerPadding = 8;
    static constexpr int minimumListWidth = 126;

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Opens on the checked row (else the first), for the keyboard to start from.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // On a row, Up and Down move to the row above and below (a button alone would take both as
    // "next"); Return picks the row, as Space does.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    const QWidget* m_trigger;
    QList<StudioRow*> m_rows;
};

} // namespace quillmere
