/*
 * Shows the current value on a button and lets the user replace it from a menu or a popup list;
 * the presence of an icon function decides which, once, in the constructor. Both routes end in
 * pick(), which stores the value, brings the button up to date and announces it, while
 * setSelection() changes the value without a signal. The popup list is built anew for each opening
 * from the selection of that moment, whereas the menu is rebuilt with each refresh.
 */
#include "design/controls/StudioChoicePicker.h"

#include "design/controls/StudioActionLook.h"
#include "design/controls/StudioChoiceList.h"
#include "design/controls/StudioChoiceSupport.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/theme/StudioImage.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"

#include <QActionGroup>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>

namespace quillmere {

using namespace StudioChoiceDrawing;

namespace {

// The popover variant's trigger: the current choice and a chevron on a plain action capsule.
class ChoiceTrigger final : public QPushButton {
public:
    ChoiceTrigger(const QString& title, QWidget* parent)
        : QPushButton(parent)
    {
        setAccessibleName(title);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void show(const std::optional<StudioImage>& image, const QString& text)
    {
        m_image = image;
        m_text = text;
        setAccessibleDescription(text);
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        // Measured as enabled and not pressed: those states change colours and opacity but not the
        // weight, padding or height used here.
        const StudioActionLook look = studioActionLook(studioPaletteOf(this), true, false, false, false, false, false);
        const QFont font = controlFont(look.weight);
        const int width = choiceLabelWidth(m_image, m_text, font) + choiceSpacing + chevronSize + 2 * look.horizontalPadding;
        return {width, qMax(look.minimumHeight, QFontMetrics(font).height() + 8)};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const StudioPalette palette = studioPaletteOf(this);
        const StudioActionLook look = studioActionLook(palette, isEnabled(), isDown(), false, false, false,
            studioReduceTransparency());
        painter.setOpacity(look.opacity);
        paintStudioActionSurface(painter, QRectF(rect()), palette, look.surface);
        const int end = paintChoiceLabel(painter, look.horizontalPadding, rect(), m_image, m_text, palette,
            controlFont(look.weight));
        // The label returns the x where its text ends, and the chevron follows from there;
        // sizeHint adds up the same parts.
        paintChevron(painter, end + choiceSpacing, rect(), palette);
    }

private:
    std::optional<StudioImage> m_image;
    QString m_text;
};

} // namespace

StudioChoicePicker::StudioChoicePicker(const QString& title, const QVariantList& options, StudioChoiceLabel label,
    StudioChoiceIcon icon, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
    , m_options(options)
    , m_label(std::move(label))
    , m_icon(std::move(icon))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    if (m_icon) {
        auto* trigger = new ChoiceTrigger(title, this);
        m_trigger = trigger;
        connect(trigger, &QAbstractButton::clicked, this, &StudioChoicePicker::toggleChoices);
    } else {
        // m_menuButton is set in this variant only, and refresh() relies on that to know whether
        // there is a menu to fill.
        m_menuButton = new StudioFilterMenu(title, QString(), this);
        m_trigger = m_menuButton;
    }
    row->addWidget(m_trigger);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The selection is still an invalid QVariant here and goes to the label function as it is, so
    // that function must cope with a value that is not among the options.
    refresh();
}

StudioChoicePicker::~StudioChoicePicker()
{
    // The list is a child widget too; deleting it here takes it out of the children, so QWidget
    // does not delete it a second time.
    delete m_list;
}

void StudioChoicePicker::setSelection(const QVariant& value)
{
    // The choice shown already: nothing to measure, paint or build again.
    if (value == m_selection)
        return;
    m_selection = value;
    refresh();
}

void StudioChoicePicker::pick(const QVariant& value)
{
    m_selection = value;
    // Only hidden, not deleted: this call can come from the click of a row in that very list,
    // which must survive until its signal has returned.
    if (m_list)
        m_list->hide();
    refresh();
    // Comes last, so a listener that reads selection() or the button finds the new value.
    Q_EMIT selectionChanged(value);
}

void StudioChoicePicker::toggleChoices()
{
    if (!m_icon)
        return;
    if (m_showingChoices) {
        // Hiding is enough, since the list's closed() signal resets m_showingChoices.
        if (m_list)
            m_list->hide();
        return;
    }
    // The hidden list of the previous opening is removed only now; on the first opening the
    // pointer is null and nothing happens.
    delete m_list;
    m_list = new StudioChoiceList(this, m_trigger, m_options, m_label, m_icon, m_selection,
        [this](const QVariant& value) { pick(value); });
    connect(m_list, &StudioChoiceList::closed, this, [this] { m_showingChoices = false; });
    m_showingChoices = true;
    // The list opens below the trigger; its shadow margin sits outside the panel.
    const QPoint below = m_trigger->mapToGlobal(QPoint(0, m_trigger->height()));
    // Moved left by the shadow margin, so the panel and not the widget lines up with the trigger:
    // a trigger at x = 100 puts the list at 92 and its panel at 100. The top margin is kept and
    // leaves a gap of 8 below the trigger.
    m_list->move(below - QPoint(StudioChoiceList::outerPadding, 0));
    m_list->show();
}

void StudioChoicePicker::refresh()
{
    const QString text = m_label ? m_label(m_selection) : QString();
    // ChoiceTrigger has no Q_OBJECT, so qobject_cast cannot be used for it. In the menu variant
    // the cast gives null.
    if (auto* trigger = dynamic_cast<ChoiceTrigger*>(m_trigger))
        trigger->show(iconOf(m_icon, m_selection), text);
    if (m_menuButton) {
        m_menuButton->setValue(text);
        rebuildMenu();
    }
    setAccessibleDescription(text);
    updateGeometry();
}

void StudioChoicePicker::rebuildMenu()
{
    QMenu* menu = m_menuButton->choices();
    QActionGroup* group = resetChoiceMenu(menu);
    for (const QVariant& option : m_options) {
        QAction* action = menu->addAction(studioMenuText(m_label(option)));
        action->setCheckable(true);
        action->setChecked(option == m_selection);
        group->addAction(action);
        // Each action keeps its own copy of the option, so a pick depends neither on the action's
        // text nor on its position.
        connect(action, &QAction::triggered, this, [this, option] { pick(option); });
    }
}

} // namespace quillmere
