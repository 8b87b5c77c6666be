/*
 * Lets the user choose one value from a list of QVariants, whose text and optional icon come from
 * caller-supplied functions. StudioLabeledChoice puts a heading beside either a segmented control
 * or a picker, depending on how much text the options need. The picker opens a checkable QMenu, or
 * a popup list of rows when an icon function is given. A user's choice is stored and redrawn first
 * and then announced through selectionChanged, while setSelection updates the display without a
 * signal. The current option is found by comparing QVariants, so a value outside the options
 * leaves nothing marked.
 */
#include "design/StudioChoices.h"

#include "design/QuillmereTypography.h"
#include "design/StudioAppearance.h"
#include "design/StudioIcons.h"
#include "design/StudioSurfaces.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <QtMath>

namespace quillmere {

namespace Typo = QuillmereTypography;

namespace {

constexpr int chevronSize = 9;
constexpr int choiceSpacing = 7;
constexpr int optionIconSize = 14;
constexpr int checkmarkSize = 11;

QFont controlFont(QFont::Weight weight = QFont::Normal)
{
    return Typo::interfaceFont(studioControlFontSize, weight);
}

// An empty std::function throws when called, so a missing icon function is treated as "no icon"
// here and callers need no check of their own.
std::optional<StudioImage> iconOf(const StudioChoiceIcon& icon, const QVariant& value)
{
    return icon ? icon(value) : std::nullopt;
}

// The choice label: the option's icon (when it has one) and its text, 7 points apart.
int choiceLabelWidth(const std::optional<StudioImage>& image, const QString& text, const QFont& font)
{
    // Rounded up with a spare pixel so the text is not clipped: an advance of 40.2 gives 41 + 1 =
    // 42, and with an icon 14 + 7 + 42 = 63. paintChoiceLabel has to compute the same width, or
    // size hints and drawing drift apart.
    const int textWidth = qCeil(QFontMetricsF(font).horizontalAdvance(text)) + 1;
    return image ? optionIconSize + choiceSpacing + textWidth : textWidth;
}

// Returns the x just past the text, which the trigger uses to place its chevron.
int paintChoiceLabel(QPainter& painter, int x, const QRect& row, const std::optional<StudioImage>& image,
    const QString& text, const StudioPalette& palette, const QFont& font)
{
    if (image) {
        // QRect::center() names a whole pixel, so half a pixel is added to reach its middle. In a
        // row 31 high from y 0, the centre is 15, the middle 15.5, and the 14-point icon runs from
        // 8.5 to 22.5.
        image->paint(painter, QRectF(x, row.center().y() + 0.5 - optionIconSize / 2.0, optionIconSize, optionIconSize),
            palette.icon());
        x += optionIconSize + choiceSpacing;
    }
    painter.setFont(font);
    painter.setPen(palette.ink());
    const int width = qCeil(QFontMetricsF(font).horizontalAdvance(text)) + 1;
    painter.drawText(QRect(x, row.top(), width, row.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    return x + width;
}

void paintChevron(QPainter& painter, qreal x, const QRect& row, const StudioPalette& palette)
{
    StudioIcons::paint(painter, QRectF(x, row.center().y() + 0.5 - chevronSize / 2.0, chevronSize, chevronSize),
        QStringLiteral("chevron.up.chevron.down"), palette.muted(), 3.0);
}

// The popover variant's trigger: the current choice and a chevron on a plain action capsule.
class ChoiceTrigger final : public QPushButton {
public:
    ChoiceTrigger(const QString& title, QWidget* parent)
        : QPushButton(parent)
    {
        // The title is not drawn on the trigger; it is exposed as the accessible name, and show()
        // gives the current choice as the description.
        setAccessibleName(title);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Replaces the displayed choice; the name hides QWidget::show() for calls made through this
    // type. The width depends on the text, so the layout has to be told as well as the widget
    // repainted.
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
        // Measured for a fixed state, enabled and not pressed, so that pressing or disabling the
        // trigger does not change its size.
        const StudioActionLook look = studioActionLook(studioPaletteOf(this), true, false, false, false, false, false);
        const QFont font = controlFont(look.weight);
        // A label of 63 with a padding of 12 gives 63 + 7 + 9 + 24 = 103. paintEvent places the
        // parts with the same distances, so change both together.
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
        // Set before anything is drawn, so the surface, the label and the chevron all fade
        // together.
        painter.setOpacity(look.opacity);
        paintStudioActionSurface(painter, QRectF(rect()), palette, look.surface);
        const int end = paintChoiceLabel(painter, look.horizontalPadding, rect(), m_image, m_text, palette,
            controlFont(look.weight));
        paintChevron(painter, end + choiceSpacing, rect(), palette);
    }

private:
    std::optional<StudioImage> m_image;
    QString m_text;
};

// One row of the choice list: the choice label, at least 12 points of space, and a checkmark
// for the current option.
class ChoiceRowContent final : public QWidget {
public:
    ChoiceRowContent(std::optional<StudioImage> image, QString text, bool current)
        : m_image(std::move(image))
        , m_text(std::move(text))
        , m_current(current)
    {
    }

    QSize sizeHint() const override
    {
        const QFont font = controlFont();
        // The outer 9s are the side insets, and 8 + 12 is the space after the label; the current
        // option adds 8 + 11 for its checkmark. A label of 63 therefore needs 101, or 120 when
        // current.
        const int width = 9 + choiceLabelWidth(m_image, m_text, font) + 8 + 12
            + (m_current ? 8 + checkmarkSize : 0) + 9;
        return {width, qMax(optionIconSize, QFontMetrics(font).height()) + 12};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const StudioPalette palette = studioPaletteOf(this);
        // These insets match sizeHint: 9 on each side, and 6 above and below for the 12 added to
        // the height there.
        const QRect row = rect().adjusted(9, 6, -9, -6);
        paintChoiceLabel(painter, row.left(), row, m_image, m_text, palette, controlFont());
        if (m_current) {
            // QRect::right() is the last pixel inside, hence the + 1. In a row 120 wide, right()
            // is 110 after the inset, so the checkmark spans 100 to 111 and leaves the 9-point
            // margin.
            const QRectF check(row.right() + 1 - checkmarkSize, row.center().y() + 0.5 - checkmarkSize / 2.0,
                checkmarkSize, checkmarkSize);
            StudioIcons::paint(painter, check, QStringLiteral("checkmark"), palette.icon(), 3.0);
        }
    }

private:
    std::optional<StudioImage> m_image;
    QString m_text;
    bool m_current;
};

// A segment of the segmented control; the control paints the highlight behind it.
class Segment final : public QAbstractButton {
public:
    Segment(std::optional<StudioImage> image, const QString& text, QWidget* parent)
        : QAbstractButton(parent)
        , m_image(std::move(image))
    {
        // QAbstractButton::setText derives a shortcut from the text, so it must run before the
        // shortcut is cleared.
        setText(text);
        setShortcut({}); // the label is drawn as written, so an "&" in it marks no Alt shortcut
        setAccessibleName(text);
        setCheckable(true);
    }

    QSize sizeHint() const override
    {
        // Measured in the heavier weight so that choosing a segment never changes its width.
        const QFont font = controlFont(QFont::DemiBold);
        return {14 + studioLabelWidth(m_image, text(), font) + 14, qMax(28, QFontMetrics(font).height() + 8)};
    }

    bool hitButton(const QPoint& pos) const override
    {
        // Clicks in the corners outside the rounded shape do not count as hits.
        return studioCapsule(QRectF(rect())).contains(QPointF(pos));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const StudioPalette palette = studioPaletteOf(this);
        // The drawn weight follows the checked state, so the label is measured again in that
        // weight and centred: a label of 60 in a segment of 100 starts at 20.
        const QFont font = controlFont(isChecked() ? QFont::DemiBold : QFont::Medium);
        const int width = studioLabelWidth(m_image, text(), font);
        const QRect label((this->width() - width) / 2, 0, width, height());
        paintStudioLabel(painter, label, m_image, text(),
            isEnabled() ? studioIconLabelColors(palette, false, false) : studioIconLabelColors(palette, false, true), font);
    }

private:
    std::optional<StudioImage> m_image;
};

} // namespace

// Counts characters as a reader sees them, so an "e" followed by a combining accent counts once.
// The finder starts at 0 and returns -1 once no boundary is left, which ends the loop; empty text
// gives 0.
int graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// Decides whether the options fit side by side as buttons: at most four, with fewer than 45
// characters in all. Four labels of 11 characters make 44 and pass; one character more, or a fifth
// option, fails. An empty list passes. The label function must be set, as it is called for each
// option.
bool studioShowsButtons(const QVariantList& options, const StudioChoiceLabel& label)
{
    if (options.size() > 4)
        return false;
    int total = 0;
    for (const QVariant& option : options)
        total += graphemeCount(label(option));
    return total < 45;
}

// A menu reads a single "&" as a shortcut mark and "&&" as a literal one, so "R&D" is passed as
// "R&&D" and shown as "R&D". The copy is needed because replace() changes the string in place.
QString studioMenuText(const QString& text)
{
    return QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Empties the menu and returns a fresh exclusive group owned by it. QMenu::clear() does not remove
// action groups, so without the explicit delete each rebuild would leave another one among the
// menu's children.
QActionGroup* resetChoiceMenu(QMenu* menu)
{
    menu->clear();
    qDeleteAll(menu->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly));
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    return group;
}

// --- StudioFilterMenu -----------------------------------------------------------

StudioFilterMenu::StudioFilterMenu(const QString& title, const QString& value, QWidget* parent)
    : QPushButton(parent)
    , m_title(title)
    , m_value(value)
    , m_menu(new QMenu(this))
{
    setAccessibleName(title);
    setAccessibleDescription(value);
    // With a menu set, QPushButton opens it by itself when pressed, so no click handler is
    // connected.
    setMenu(m_menu);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StudioFilterMenu::setValue(const QString& value)
{
    m_value = value;
    setAccessibleDescription(value);
    // The width follows the value's text, so the layout has to ask for the size hint again.
    updateGeometry();
    update();
}

QSize StudioFilterMenu::sizeHint() const
{
    const QFont font = controlFont();
    // Text with an advance of 40.2 takes 42, so the face is 8 + 42 + 8 + 9 + 8 = 75 and the button
    // is 87 wide with 6 on each side.
    const int face = 8 + qCeil(QFontMetricsF(font).horizontalAdvance(m_value)) + 1 + 8 + chevronSize + 8;
    return {6 + face + 6, qMax(30, QFontMetrics(font).height() + 8)};
}

void StudioFilterMenu::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StudioPalette palette = studioPaletteOf(this);
    painter.setOpacity(isEnabled() && isDown() ? 0.82 : 1.0);
    const auto inputs = studioControlGlass(palette, isEnabled(), studioReduceTransparency(), std::nullopt, true, false);
    paintStudioActionSurface(painter, QRectF(rect()), palette, inputs);
    const QFont font = controlFont();
    painter.setFont(font);
    painter.setPen(isEnabled() ? palette.ink() : palette.disabled());
    const int textWidth = qCeil(QFontMetricsF(font).horizontalAdvance(m_value)) + 1;
    // The same distances as in sizeHint: text 42 wide starts at 14, and the chevron runs from 64
    // to 73, leaving 14 on the right of an 87-wide button.
    const int x = 6 + 8;
    painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_value);
    paintChevron(painter, x + textWidth + 8, rect(), palette);
}

// --- StudioChoicePicker ---------------------------------------------------------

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
    // The icon function selects the variant for the picker's whole life: a trigger with a popup
    // list, or a button with a menu. m_menuButton is assigned in the menu variant alone, and
    // refresh() tests it to tell the two apart.
    if (m_icon) {
        auto* trigger = new ChoiceTrigger(title, this);
        m_trigger = trigger;
        connect(trigger, &QAbstractButton::clicked, this, &StudioChoicePicker::toggleChoices);
    } else {
        m_menuButton = new StudioFilterMenu(title, QString(), this);
        m_trigger = m_menuButton;
    }
    row->addWidget(m_trigger);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Must come after the trigger is created and stored, since refresh() writes the label into it.
    refresh();
}

StudioChoicePicker::~StudioChoicePicker()
{
    // The list is a child of the picker. Deleting it here also takes it out of the picker's
    // children, so the base destructor does not delete it again.
    delete m_list;
}

// Sets the value from code without emitting selectionChanged. The value is not checked against the
// options: its label is shown even if no option equals it.
void StudioChoicePicker::setSelection(const QVariant& value)
{
    m_selection = value;
    refresh();
}

// Handles a choice made by the user in the menu or the list. The value is stored and shown before
// the signal goes out, so a handler reads the new selection. Picking the current option again
// emits too.
void StudioChoicePicker::pick(const QVariant& value)
{
    m_selection = value;
    // The list is hidden and not deleted, because this call may come from a click on one of its
    // own rows; toggleChoices() or the destructor deletes it later.
    if (m_list)
        m_list->hide();
    refresh();
    Q_EMIT selectionChanged(value);
}

void StudioChoicePicker::toggleChoices()
{
    // Without an icon function the menu button opens its own menu, so there is no list to toggle.
    if (!m_icon)
        return;
    if (m_showingChoices) {
        if (m_list)
            m_list->hide();
        return;
    }
    // The list takes its rows, labels and checkmark at construction, so a hidden one from the last
    // opening is replaced instead of shown again.
    delete m_list;
    m_list = new StudioChoiceList(this, m_options, m_label, m_icon, m_selection);
    // The flag is cleared by the signal and not by the callers that hide the list, so it also
    // stays right when the popup closes by itself after a press outside.
    connect(m_list, &StudioChoiceList::closed, this, [this] { m_showingChoices = false; });
    m_showingChoices = true;
    // The list opens below the trigger; its shadow margin sits outside the panel.
    const QPoint below = m_trigger->mapToGlobal(QPoint(0, m_trigger->height()));
    // Shifting x by the margin lines the panel's left edge up with the trigger's. y is not
    // shifted, so the panel starts outerPadding below the trigger.
    m_list->move(below - QPoint(StudioChoiceList::outerPadding, 0));
    m_list->show();
}

void StudioChoicePicker::refresh()
{
    const QString text = m_label ? m_label(m_selection) : QString();
    // The cast gives null for the menu variant. ChoiceTrigger has no Q_OBJECT macro, so
    // qobject_cast is not available for it.
    if (auto* trigger = dynamic_cast<ChoiceTrigger*>(m_trigger))
        trigger->show(iconOf(m_icon, m_selection), text);
    if (m_menuButton) {
        m_menuButton->setValue(text);
        rebuildMenu();
    }
    setAccessibleDescription(text);
    updateGeometry();
}

// Builds the menu again from the options, so the check mark follows m_selection. Called from
// refresh(), and so after every change of selection.
void StudioChoicePicker::rebuildMenu()
{
    QMenu* menu = m_menuButton->choices();
    QActionGroup* group = resetChoiceMenu(menu);
    for (const QVariant& option : m_options) {
        QAction* action = menu->addAction(studioMenuText(m_label(option)));
        action->setCheckable(true);
        action->setChecked(option == m_selection);
        group->addAction(action);
        // Connected to triggered, which setChecked() does not emit, so building the menu picks
        // nothing. The option is captured by value because the action outlives the loop.
        connect(action, &QAction::triggered, this, [this, option] { pick(option); });
    }
}

// --- StudioChoiceList -----------------------------------------------------------

StudioChoiceList::StudioChoiceList(StudioChoicePicker* picker, const QVariantList& options,
    const StudioChoiceLabel& label, const StudioChoiceIcon& icon, const QVariant& selection)
    : QWidget(picker, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_picker(picker)
{
    // Lets what is behind the window show through the shadow margin and around the rounded
    // corners; paintEvent draws the panel itself.
    setAttribute(Qt::WA_TranslucentBackground);
    studioAppearance(this, studioPaletteOf(picker));
    setAutoFillBackground(false);
    auto* list = new QVBoxLayout(this);
    // The 6 points are the panel's inner margin; outerPadding lies outside the panel and holds the
    // shadow.
    list->setContentsMargins(outerPadding + 6, outerPadding + 6, outerPadding + 6, outerPadding + 6);
    list->setSpacing(3);
    for (const QVariant& option : options) {
        // Created without a parent; adding it to the layout below makes the list its owner.
        auto* row = new StudioRow;
        const bool current = option == selection;
        row->setContent(new ChoiceRowContent(iconOf(icon, option), label(option), current));
        row->setSelected(current);
        row->setIndicator(false);
        row->setCheckable(true);
        row->setChecked(current);
        row->setAccessibleName(label(option));
        // The option is captured by value because the reference to the options ends with the
        // constructor. pick() then hides this list.
        connect(row, &QAbstractButton::clicked, picker, [picker, option] { picker->pick(option); });
        list->addWidget(row);
        m_rows.append(row);
    }
    // The margin is added on both sides so that the visible panel, not the window, is at least
    // minimumListWidth wide. adjustSize() comes after the rows because it takes the size from
    // them.
    setMinimumWidth(minimumListWidth + 2 * outerPadding);
    adjustSize();
}

qreal StudioChoiceList::shadowOpacity(const StudioPalette& palette)
{
    return palette.theme == StudioTheme::graphite ? 0.50 : 0.24;
}

void StudioChoiceList::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StudioPalette palette = studioPaletteOf(this);
    const QRectF panel = QRectF(rect()).adjusted(outerPadding, outerPadding, -outerPadding, -outerPadding);
    // A soft shadow, 4 points down, spread over the 8-point margin.
    const qreal opacity = shadowOpacity(palette);
    painter.setPen(Qt::NoPen);
    // Eight translucent shapes are stacked from the largest to the smallest, so the shade builds
    // up towards the panel. With an opacity of 0.24, the layer at i = 8 has an alpha of about
    // 0.003 and the one at i = 1 about 0.027. The radius grows with i to keep the corners
    // concentric.
    for (int i = 8; i >= 1; --i) {
        QColor shade(Qt::black);
        shade.setAlphaF(opacity / 8.0 * (1.0 - i / 9.0));
        painter.setBrush(shade);
        painter.drawPath(studioRoundedRect(panel.translated(0, 4).adjusted(-i, -i, i, i), 10 + i));
    }
    // Painted over the shadow, whose layers also cover the panel's own area.
    painter.setBrush(palette.surface());
    painter.drawPath(studioRoundedRect(panel, 10));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(palette.outline(), 0.55), 1));
    painter.drawPath(studioInsideBorder(panel, 10));
}

void StudioChoiceList::mousePressEvent(QMouseEvent* event)
{
    // A press on the trigger closes the list; were it handed on to the trigger as well, the
    // trigger would open the list again at once.
    if (!rect().contains(event->position().toPoint())) {
        QWidget* trigger = m_picker->trigger();
        // Compared in global coordinates because the trigger and the popup are in different
        // windows.
        const QRect triggerArea(trigger->mapToGlobal(QPoint(0, 0)), trigger->size());
        if (triggerArea.contains(event->globalPosition().toPoint()))
            setAttribute(Qt::WA_NoMouseReplay);
    }
    // The base class closes a popup on a press outside it, so the replay attribute has to be set
    // before this call.
    QWidget::mousePressEvent(event);
}

// Picking a row, pressing the trigger and pressing outside all end in a hide, so closed() is
// emitted here once for all of them.
void StudioChoiceList::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    Q_EMIT closed();
}

// --- StudioSegmentedControl ------------------------------------------------------

StudioSegmentedControl::StudioSegmentedControl(const QVariantList& options, StudioChoiceLabel label,
    StudioChoiceIcon icon, QWidget* parent)
    : QWidget(parent)
    , m_options(options)
    , m_label(std::move(label))
    , m_icon(std::move(icon))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (const QVariant& option : m_options) {
        auto* segment = new Segment(iconOf(m_icon, option), m_label(option), this);
        // A checkable button flips its own state before clicked is emitted, so clicking the
        // current segment would leave it unchecked; setSelection() checks it again. The signal
        // follows once the state is right.
        connect(segment, &QAbstractButton::clicked, this, [this, option] {
            setSelection(option);
            Q_EMIT selectionChanged(option);
        });
        // Segments are kept in the order of m_options; setSelection() and targetHighlight() rely
        // on equal indexes in both lists.
        m_segments.append(segment);
    }
    m_animation.setDuration(180);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    // Each step of the slide replaces the highlight rectangle, which paintEvent draws.
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_highlight = value.toRectF();
        update();
    });
    layoutSegments();
}

void StudioSegmentedControl::setSelection(const QVariant& value)
{
    // Read before the change: with no earlier highlight there is nowhere to slide from, so the
    // first selection appears at once. Reduced motion and a hidden control also skip the slide.
    const bool had = !m_highlight.isEmpty();
    m_selection = value;
    for (int i = 0; i < m_segments.size(); ++i)
        m_segments[i]->setChecked(m_options[i] == value);
    moveHighlight(had && !studioReduceMotion() && isVisible());
}

QSize StudioSegmentedControl::sizeHint() const
{
    int width = 0;
    int height = 28;
    for (QAbstractButton* segment : m_segments) {
        width += segment->sizeHint().width();
        height = qMax(height, segment->sizeHint().height());
    }
    // The 6 is a 3-point inset on each side: segments of 80 and 90 give a width of 176, and a
    // height of 28 becomes 34.
    return {width + 6, height + 6};
}

// Returns the area of the first option equal to the selection, or an empty rectangle when none
// matches, which paintEvent takes as "no highlight".
QRectF StudioSegmentedControl::targetHighlight() const
{
    for (int i = 0; i < m_segments.size(); ++i) {
        if (m_options[i] == m_selection)
            return QRectF(m_segments[i]->geometry());
    }
    return {};
}

void StudioSegmentedControl::moveHighlight(bool animated)
{
    const QRectF target = targetHighlight();
    // Stopped first, or a running slide would go on overwriting m_highlight. The new slide starts
    // from the rectangle reached so far, so a quick second choice does not jump.
    m_animation.stop();
    if (animated && !target.isEmpty()) {
        m_animation.setStartValue(m_highlight);
        m_animation.setEndValue(target);
        m_animation.start();
    } else {
        m_highlight = target;
        update();
    }
}

// Places the segments by hand, as the control has no layout. Each keeps its hinted width: segments
// of 80 and 90 start at 3 and 83, and extra width stays empty on the right.
void StudioSegmentedControl::layoutSegments()
{
    int x = 3;
    const int height = qMax(28, this->height() - 6);
    for (QAbstractButton* segment : m_segments) {
        const int width = segment->sizeHint().width();
        segment->setGeometry(x, 3, width, height);
        x += width;
    }
    // The segments may have moved, so the highlight jumps to the new place and ends any slide
    // still aimed at the old one.
    moveHighlight(false);
}

void StudioSegmentedControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSegments();
}

void StudioSegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StudioPalette palette = studioPaletteOf(this);
    const auto inputs = studioControlGlass(palette, isEnabled(), studioReduceTransparency(), std::nullopt, false, false);
    paintStudioActionSurface(painter, QRectF(rect()), palette, inputs);
    if (m_highlight.isEmpty())
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.selection());
    // Child widgets are painted after their parent, so the segments' labels appear on top of this
    // fill.
    painter.drawPath(studioCapsule(m_highlight));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(palette.muted(), 0.45), 1));
    painter.drawPath(studioInsideBorder(m_highlight, qMin(m_highlight.width(), m_highlight.height()) / 2));
}

// --- StudioLabeledChoice -----------------------------------------------------------

StudioLabeledChoice::StudioLabeledChoice(const QString& title, const QVariantList& options, StudioChoiceLabel label,
    StudioChoiceIcon icon, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(title);
    // Keeps a title that looks like markup from being rendered as rich text.
    heading->setTextFormat(Qt::PlainText);
    row->addWidget(heading);
    row->addSpacing(12);
    row->addStretch(1);
    // Decided once, from the options given at construction. Exactly one of m_segmented and
    // m_picker is created, and the methods below depend on that.
    if (studioShowsButtons(options, label)) {
        m_segmented = new StudioSegmentedControl(options, label, icon);
        // The segmented control is not given the title when constructed, unlike the picker, so its
        // accessible name is set here.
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
    // When there is no segmented control the picker exists, so it needs no check.
    return m_segmented ? m_segmented->selection() : m_picker->selection();
}

// Passes the value to whichever control was created; neither emits selectionChanged for it, so
// setting a value from code does not echo back to the caller.
void StudioLabeledChoice::setSelection(const QVariant& value)
{
    if (m_segmented)
        m_segmented->setSelection(value);
    else
        m_picker->setSelection(value);
}

} // namespace quillmere
