/*
 * Draws standard Qt widgets in the studio palette on top of the Fusion style. The overrides pick
 * out the elements and metrics they change and leave the rest to QProxyStyle. Colours are looked
 * up through studioPaletteOf while painting, so they follow the widget's current theme. Measuring
 * and painting must agree, which is why the size and rectangle methods use the same fonts, margins
 * and helpers as the draw methods. Polishing a widget adjusts its width policy, file dialog layout
 * or popup inheritance; polishing the application creates the focus ring and wheel guard, which
 * unpolishing deletes.
 */
#include "design/theme/StudioStyle.h"

#include "design/controls/PaletteScroller.h"
#include "design/controls/StudioActionLook.h"
#include "design/controls/StudioLabelStyle.h"
#include "design/controls/StudioToggle.h"
#include "design/theme/DeferredIcon.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StrayWheelGuard.h"
#include "design/theme/StudioFocusRing.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QFileDialog>
#include <QFocusFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTreeView>

#include <optional>

namespace quillmere {

namespace Typo = QuillmereTypography;

namespace {

QFont groupTitleFont()
{
    return Typo::interfaceFont(14, QFont::DemiBold);
}

// A plain button or check box is drawn as an action-style capsule, which takes its ideal width
// rather than stretching across a layout. A width policy the caller chose is kept.
void keepIdealWidth(QWidget* widget)
{
    // Compares the exact class rather than using a cast, so subclasses of either class keep the
    // width policy they have.
    const QMetaObject* type = widget->metaObject();
    if (type != &QPushButton::staticMetaObject && type != &QCheckBox::staticMetaObject)
        return;
    // Both classes start out Minimum across.
    QSizePolicy policy = widget->sizePolicy();
    if (policy.horizontalPolicy() != QSizePolicy::Minimum)
        return;
    policy.setHorizontalPolicy(QSizePolicy::Fixed);
    widget->setSizePolicy(policy);
}

// The file dialog Qt draws itself opens roomy enough for its list, whose name column takes the
// width the other columns leave once they show their contents whole. The dialog sets its own size
// after it is polished, so its size is given as it shows.
class FileDialogFitter final : public QObject {
public:
    static void fit(QWidget* widget)
    {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        // A widget can be polished more than once. The property marks a dialog whose columns and
        // filter are already set up.
        if (!dialog || dialog->property("quillmereFitted").toBool())
            return;
        dialog->setProperty("quillmereFitted", true);
        // Looks up the dialog's detail view by its object name. Without it the columns stay as
        // they are, and the dialog is still resized on show.
        if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
            QHeaderView* header = list->header();
            // Otherwise the last column would also take spare width, which is meant for the name
            // column, section 0, alone.
            header->setStretchLastSection(false);
            header->setSectionResizeMode(QHeaderView::ResizeToContents);
            header->setSectionResizeMode(0, QHeaderView::Stretch);
        }
        // One filter serves all dialogs, as it keeps no state of its own and works on the watched
        // widget.
        static FileDialogFitter fitter;
        dialog->installEventFilter(&fitter);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* dialog = static_cast<QWidget*>(watched);
            // Grows a small dialog without shrinking a larger one, then limits it to the screen. A
            // 640 by 480 dialog becomes 880 by 540, or 800 by 540 where only 800 is available
            // across.
            QSize size = dialog->size().expandedTo(QSize(880, 540));
            if (const QScreen* screen = dialog->screen())
                size = size.boundedTo(screen->availableSize());
            dialog->resize(size);
        }
        // False lets the dialog handle its show event as usual.
        return false;
    }
};

} // namespace

// The proxy style takes ownership of the Fusion style it wraps.
StudioStyle::StudioStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void StudioStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    keepIdealWidth(widget);
    FileDialogFitter::fit(widget);
    // Only a popup window with a parent goes on from here. Being a window, it does not inherit its
    // parent's palette and font unless WA_WindowPropagation is set.
    if (!widget->isWindow() || !widget->parentWidget() || widget->windowType() != Qt::Popup)
        return;
    // With the attribute already set there is nothing to do, and a repeated polish must not reset
    // a palette or font given to the popup since.
    if (widget->testAttribute(Qt::WA_WindowPropagation))
        return;
    widget->setAttribute(Qt::WA_WindowPropagation);
    // Resolving again now picks up the opener's palette and font, and keeps following them.
    widget->setPalette(QPalette());
    widget->setFont(QFont());
}

void StudioStyle::polish(QApplication* app)
{
    QProxyStyle::polish(app);
    // Each helper is created only when there is none, so polishing the application again does not
    // add a second one.
    if (!m_focusRing)
        m_focusRing = new StudioFocusRing(this);
    if (!m_wheelGuard)
        m_wheelGuard = new StrayWheelGuard(this);
}

void StudioStyle::unpolish(QApplication* app)
{
    // Deleting a null pointer does nothing, so this also works when a helper was not created.
    delete m_focusRing.data();
    delete m_wheelGuard.data();
    QProxyStyle::unpolish(app);
}

void StudioStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
    const QWidget* widget) const
{
    // The surface painted for the panel covers the whole input, so a request for the frame alone
    // draws nothing.
    if ((element == PE_PanelLineEdit || element == PE_FrameLineEdit) && isStudioInput(widget)) {
        if (element == PE_FrameLineEdit)
            return;
        const StudioPalette palette = studioPaletteOf(widget);
        const bool enabled = option->state & State_Enabled;
        const auto inputs = studioControlGlass(palette, enabled, studioReduceTransparency(), std::nullopt, false, true);
        paintStudioActionSurface(*painter, QRectF(option->rect), palette, inputs);
        return;
    }
    // Buttons get no inner focus rectangle; the CE_FocusFrame branch of drawControl draws a ring
    // around them instead.
    if (element == PE_FrameFocusRect && widget && (qobject_cast<const QAbstractButton*>(widget)))
        return;
    // The current row of a list or tree that has the focus.
    if (element == PE_FrameFocusRect && qobject_cast<const QAbstractItemView*>(widget)) {
        paintStudioFocusRing(*painter, QRectF(option->rect), studioPaletteOf(widget), 6);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void StudioStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
    const QWidget* widget) const
{
    if (element == CE_PushButton) {
        if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
            // The enabled and pressed states are read from the button itself, not from the style
            // option.
            const StudioActionLook look = studioActionLook(studioPaletteOf(button), button->isEnabled(),
                button->isDown(), false, false, false, studioReduceTransparency());
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            paintStudioActionButton(*painter, *button, look, std::nullopt,
                Typo::interfaceFont(studioControlFontSize, look.weight));
            painter->restore();
            return;
        }
    }
    if (element == CE_FocusFrame) {
        const auto* frame = qobject_cast<const QFocusFrame*>(widget);
        // A focus frame stands around another widget, and the ring takes its shape and palette
        // from that widget.
        const QWidget* ringed = frame ? frame->widget() : widget;
        // Capsule buttons and chips get a capsule ring; taller controls a rounded rectangle.
        const int height = option->rect.height();
        // The rectangle includes the ring margin above and below, so the limit admits controls up
        // to 36 high. With a margin m, a button 30 high has a rectangle of 30 + 2m and a corner
        // radius of 15 + m. A StudioRow gets the rounded rectangle at any height.
        const bool capsule = (qobject_cast<const QAbstractButton*>(ringed) || isStudioInput(ringed))
            && height <= 36 + 2 * studioFocusRingMargin
            && !ringed->inherits("quillmere::StudioRow");
        paintStudioFocusRing(*painter, QRectF(option->rect), studioPaletteOf(ringed),
            capsule ? height / 2.0 : 8 + studioFocusRingMargin);
        return;
    }
    if (element == CE_CheckBox) {
        if (const auto* box = qobject_cast<const QCheckBox*>(widget)) {
            paintStudioToggle(*painter, *box, option->rect);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void StudioStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
    const QWidget* widget) const
{
    if (control == CC_ScrollBar) {
        const StudioPalette palette = studioPaletteOf(widget);
        // Canvas and outline serve ordinary scroll bars; a PaletteScroller brings its own two
        // colours.
        QColor track = palette.canvas();
        QColor thumb = palette.outline();
        if (const auto* scroller = qobject_cast<const PaletteScroller*>(widget)) {
            track = scroller->track();
            thumb = scroller->thumb();
        }
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        // A disabled bar, or one whose range is empty, is painted as not scrollable.
        const bool scrollable = slider && slider->maximum > slider->minimum && (option->state & State_Enabled);
        // Mouse handling asks subControlRect as well, so the painted knob is the one that can be
        // grabbed.
        const QRect knob = subControlRect(control, option, SC_ScrollBarSlider, widget);
        paintPaletteScrollBar(*painter, option->rect, knob, scrollable, track, thumb);
        return;
    }
    if (control == CC_GroupBox) {
        if (const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option)) {
            const StudioPalette palette = studioPaletteOf(widget);
            paintStudioSurface(*painter, QRectF(option->rect), 14, palette);
            painter->save();
            // subControlRect measures the title's height with this same font; another font here
            // could be cut off.
            painter->setFont(groupTitleFont());
            painter->setPen(palette.ink());
            painter->drawText(subControlRect(control, option, SC_GroupBoxLabel, widget),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, group->text);
            painter->restore();
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

// Lays out the two complex controls that drawComplexControl paints. A scroll bar consists of a
// groove over its full length, a knob, and a page area on either side of the knob. A group box is
// a padded card with an optional title line above its contents.
QRect StudioStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
    const QWidget* widget) const
{
    if (control == CC_ScrollBar) {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!bar)
            return QProxyStyle::subControlRect(control, option, sub, widget);
        const QRect bounds = bar->rect;
        const bool horizontal = bar->orientation == Qt::Horizontal;
        const int length = horizontal ? bounds.width() : bounds.height();
        const int range = bar->maximum - bar->minimum;
        // With an empty range the knob fills the whole bar.
        int knobLength = length;
        if (range > 0) {
            // The knob's share of the bar is the page's share of the content, which is the range
            // plus one page. A bar 400 long with range 300 and page step 100 gives 400 * 100 / 400
            // = 100. The 64-bit product avoids overflow with large ranges.
            const qint64 proportional = qint64(length) * bar->pageStep / (qint64(range) + bar->pageStep);
            // The lower limit is the metric's minimum, 24 from pixelMetric, but no more than the
            // bar: a bar 20 long gets a knob of 20. Without that cap the lower limit could exceed
            // the upper one.
            knobLength = qBound(qMin(length, proxy()->pixelMetric(PM_ScrollBarSliderMin, option, widget)),
                int(proportional), length);
        }
        // Maps the position onto the space the knob leaves free. In a bar 400 long with a knob of
        // 100, position 150 of 0 to 300 starts at 150. An upside-down bar counts from the other
        // end.
        const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
            length - knobLength, bar->upsideDown);
        auto along = [&](int from, int size) {
            return horizontal ? QRect(bounds.x() + from, bounds.y(), size, bounds.height())
                              : QRect(bounds.x(), bounds.y() + from, bounds.width(), size);
        };
        QRect result;
        switch (sub) {
        case SC_ScrollBarGroove: result = bounds; break;
        case SC_ScrollBarSlider: result = along(start, knobLength); break;
        case SC_ScrollBarSubPage: result = along(0, start); break;
        case SC_ScrollBarAddPage: result = along(start + knobLength, length - start - knobLength); break;
        // Parts such as the line buttons get an empty rectangle and so take no room.
        default: return {};
        }
        // Mirrors the part in a right-to-left layout. In a vertical bar the parts span the full
        // width, so nothing moves.
        return visualRect(bar->direction, bounds, result);
    }
    if (control == CC_GroupBox) {
        const QRect bounds = option->rect;
        const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        const bool titled = group && !group->text.isEmpty();
        const int titleHeight = titled ? QFontMetrics(groupTitleFont()).height() : 0;
        switch (sub) {
        case SC_GroupBoxFrame: return bounds;
        // The label keeps the card's padding of 16 at the left, top and right, so its width is 32
        // less than the card's.
        case SC_GroupBoxLabel: return QRect(bounds.x() + 16, bounds.y() + 16, bounds.width() - 32, titleHeight);
        case SC_GroupBoxContents:
            // A title 20 high starts the contents at 16 + 20 + 12 = 48 below the top; without a
            // title they start at 16.
            return bounds.adjusted(16, 16 + (titled ? titleHeight + 12 : 0), -16, -16);
        case SC_GroupBoxCheckBox: return {};
        default: break;
        }
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

QSize StudioStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
    const QWidget* widget) const
{
    if (type == CT_PushButton) {
        if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
            // Measured as enabled and not pressed, so a button keeps its size when its state
            // changes. The font is the one drawControl paints with.
            const StudioActionLook look = studioActionLook(studioPaletteOf(button), true, false, false, false, false, false);
            return studioActionButtonSize(*button, look, !button->icon().isNull(),
                Typo::interfaceFont(studioControlFontSize, look.weight));
        }
    }
    if (type == CT_CheckBox) {
        if (const auto* box = qobject_cast<const QCheckBox*>(widget))
            return studioToggleSize(*box);
    }
    // Raises the height to at least 30; the zero leaves the width as it is.
    if (type == CT_LineEdit && isStudioInput(widget))
        return size.expandedTo(QSize(0, 30));
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

QRect StudioStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    // A check box is drawn as a toggle capsule over its whole rectangle, and all of it takes the click.
    if (element == SE_CheckBoxClickRect && qobject_cast<const QCheckBox*>(widget))
        return option->rect;
    return QProxyStyle::subElementRect(element, option, widget);
}

int StudioStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent: return studioScrollBarThickness;
    case PM_ScrollBarSliderMin: return 24;
    case PM_FocusFrameHMargin:
    // drawControl counts on this margin when it works out the ring's height limit and corner
    // radius.
    case PM_FocusFrameVMargin: return studioFocusRingMargin;
    case PM_DefaultFrameWidth:
        // drawPrimitive draws no separate frame for a studio input, so no room is set aside for
        // one.
        if (isStudioInput(widget))
            return 0;
        break;
    // A group box's card already pads its content by 16 points; its layout adds nothing more.
    case PM_LayoutLeftMargin:
    case PM_LayoutTopMargin:
    case PM_LayoutRightMargin:
    case PM_LayoutBottomMargin:
        if (qobject_cast<const QGroupBox*>(widget))
            return 0;
        break;
    default: break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QIcon StudioStyle::standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const
{
    // Reading any image file has Qt load and ask every image format plugin, which a start need not
    // wait for: the tool bar's extension button asks for its icon when the tool bar is built and
    // draws it only when the tool bar overflows.
    if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton) {
        // The icon may be made long after this call returns. The option is therefore copied, and
        // the style and widget are held by guarded pointers that turn null when their objects are
        // deleted.
        return deferredIcon([style = QPointer<const StudioStyle>(this), which,
                             option = option ? std::optional<QStyleOption>(*option) : std::nullopt,
                             widget = QPointer<const QWidget>(widget)] {
            // Names the base class so that the call skips this override, which would only return
            // another deferred icon. Once the style is gone the icon is empty.
            return style ? style->QProxyStyle::standardIcon(which, option ? &*option : nullptr, widget) : QIcon();
        });
    }
    return QProxyStyle::standardIcon(which, option, widget);
}

int StudioStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
    QStyleHintReturn* returnData) const
{
    // With 0 a scroll view's frame encloses its scroll bars as well as its contents.
    if (hint == SH_ScrollView_FrameOnlyAroundContents)
        return 0;
    // Above the control, so that no sibling painted later hides part of the ring.
    if (hint == SH_FocusFrame_AboveWidget)
        return 1;
    // The ring's rounded corners reach inside the control's rectangle; a mask of the margins alone
    // would cut them off. The frame paints nothing but the ring.
    if (hint == SH_FocusFrame_Mask)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

} // namespace quillmere
