#pragma once
// Controls for choosing one value out of a list: the choice picker (a menu, or our own list when
// the options carry icons), the segmented control, the titled row that picks between the two, and
// the filter menu. Values are QVariants compared by equality; every control writes only through
// its selection, announcing each pick (even of the current value) with selectionChanged.

#include "design/StudioButtons.h"
#include "design/StudioImage.h"

#include <QPushButton>
#include <QVariant>
#include <QVariantAnimation>

#include <functional>
#include <optional>

class QActionGroup;
class QMenu;

namespace quillmere {

using StudioChoiceLabel = std::function<QString(const QVariant&)>;
using StudioChoiceIcon = std::function<std::optional<StudioImage>(const QVariant&)>;

// User-perceived characters: an emoji or a letter with combining marks counts as one.
int graphemeCount(const QString& text);
// A labeled choice shows buttons for at most 4 options whose labels total fewer than 45 characters.
bool studioShowsButtons(const QVariantList& options, const StudioChoiceLabel& label);

// A menu item's text shown as written: a "&" in it would otherwise mark a keyboard mnemonic.
QString studioMenuText(const QString& text);

// Empties a choice menu for refilling and gives it a fresh exclusive group for its items; the
// group of the previous filling goes with its items.
QActionGroup* resetChoiceMenu(QMenu* menu);

// A borderless pull-down button showing a value and a chevron; the caller fills its menu.
class StudioFilterMenu final : public QPushButton {
    Q_OBJECT
public:
    StudioFilterMenu(const QString& title, const QString& value, QWidget* parent = nullptr);
    QString title() const { return m_title; }
    QString value() const { return m_value; }
    void setValue(const QString& value);
    QMenu* choices() const { return m_menu; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_value;
    QMenu* m_menu;
};

class StudioChoiceList;

class StudioChoicePicker final : public QWidget {
    Q_OBJECT
public:
    // Without `icon` the picker is a pull-down menu; with it, it opens our own list with icons.
    StudioChoicePicker(const QString& title, const QVariantList& options, StudioChoiceLabel label,
        StudioChoiceIcon icon = {}, QWidget* parent = nullptr);
    ~StudioChoicePicker() override;

    QVariant selection() const { return m_selection; }
    void setSelection(const QVariant& value);
    QVariantList options() const { return m_options; }
    bool usesPopover() const { return bool(m_icon); }
    bool isShowingChoices() const { return m_showingChoices; }

    // Opens or closes the list (the trigger's action); picks an option as the user would.
    void toggleChoices();
    void pick(const QVariant& value);

    QAbstractButton* trigger() const { return m_trigger; }
    StudioFilterMenu* menuButton() const { return m_menuButton; }
    StudioChoiceList* choiceList() const { return m_list; }

Q_SIGNALS:
    void selectionChanged(const QVariant& value);

private:
    void refresh();
    void rebuildMenu();

    QString m_title;
    QVariantList m_options;
    StudioChoiceLabel m_label;
    StudioChoiceIcon m_icon;
    QVariant m_selection;
    bool m_showingChoices = false;
    QAbstractButton* m_trigger = nullptr;
    StudioFilterMenu* m_menuButton = nullptr;
    StudioChoiceList* m_list = nullptr;
};

// The picker's own list, shown below its trigger: rows with icons and a checkmark for the current
// option, on a rounded `surface` panel with a shadow.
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

// A row of capsule segments, one per option, with a highlight that slides to the chosen one.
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

// A titled row: segments when the options are few and short, a choice picker otherwise.
class StudioLabeledChoice final : public QWidget {
    Q_OBJECT
public:
    StudioLabeledChoice(const QString& title, const QVariantList& options, StudioChoiceLabel label,
        StudioChoiceIcon icon = {}, QWidget* parent = nullptr);
    QVariant selection() const;
    void setSelection(const QVariant& value);
    bool showsButtons() const { return m_segmented != nullptr; }
    StudioSegmentedControl* segmentedControl() const { return m_segmented; }
    StudioChoicePicker* picker() const { return m_picker; }

Q_SIGNALS:
    void selectionChanged(const QVariant& value);

private:
    StudioSegmentedControl* m_segmented = nullptr;
    StudioChoicePicker* m_picker = nullptr;
};

} // namespace quillmere
