#pragma once
// A row of capsule segments, one per option, with a highlight that slides to the chosen one.

#include "design/controls/StudioChoiceSupport.h"

#include <QList>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>

class QAbstractButton;

namespace quillmere {

class StudioSegmentedControl final : public QWidget {
    Q_OBJECT
public:
    StudioSegmentedControl(const QVariantList& options, StudioChoiceLabel label, StudioChoiceIcon icon = {},
        QWidget* parent = nullptr);

    QVariant selection() const { return m_selection; }
    void setSelection(const QVariant& value);
    QList<QAbstractButton*> segments() const { return m_segments; }
    // The highlight's rectangle now (moving while it animates), empty when no option is chosen.
    QRectF highlightRect() const { return m_highlight; }
    bool isAnimating() const { return m_animation.state() == QAbstractAnimation::Running; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void selectionChanged(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutSegments();
    QRectF targetHighlight() const;
    void moveHighlight(bool animated);

    QVariantList m_options;
    StudioChoiceLabel m_label;
    StudioChoiceIcon m_icon;
    QVariant m_selection;
    QList<QAbstractButton*> m_segments;
    QRectF m_highlight;
    QVariantAnimation m_animation;
};

} // namespace quillmere
