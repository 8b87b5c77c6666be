/*
 * Shows real scroll views and checks their layout, their colours and their handling of keys. Since
 * layout and theme changes may settle only through events, the tests let the event loop run before
 * they measure. The knob's geometry is a plain function and is tested with bare rectangles, while
 * the drawing is checked by grabbing the bar as an image. ShownView builds the common setup, in
 * which the content's height against the view's 300 pixels decides whether there is anything to
 * scroll.
 */
#include "design/controls/PaletteScroller.h"
#include "design/controls/StudioScrollView.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "support/PersonInput.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using namespace quillmere;

namespace {
// A shown scroll view in a tree under the studio appearance, with content of the given height.
struct ShownView {
    QWidget root;
    // Owned by root as its child, so it is never deleted here.
    StudioScrollView* view;

    ShownView(StudioTheme theme, int contentHeight)
    {
        studioAppearance(&root, StudioPalette{theme});
        view = new StudioScrollView(Qt::Vertical, &root);
        auto* content = new QWidget;
        content->setMinimumHeight(contentHeight);
        view->setContent(content);
        view->resize(200, 300);
        root.resize(200, 300);
        root.show();
        // Lets the layout run, so that the bar has its range before a test reads it.
        QApplication::processEvents();
    }
};
} // namespace

TEST(StudioScrollView, ReservesRoomForItsBars)
{
    struct Case {
        Qt::Orientations axes;
        int width, height;
    };
    // A bar takes 16 pixels from the side it stands on: a vertical one leaves 300 - 16 = 284 of
    // the width, a horizontal one the same of the height.
    for (const Case& c : {Case{Qt::Vertical, 284, 300}, Case{Qt::Horizontal, 300, 284},
             Case{Qt::Vertical | Qt::Horizontal, 284, 284}}) {
        StudioScrollView view(c.axes);
        view.setContent(new QLabel("content"));
        view.resize(300, 300);
        view.show();
        QApplication::processEvents();
        EXPECT_EQ(view.viewport()->size(), QSize(c.width, c.height));
        // An axis that wasn't asked for has no scroller at all, so callers must expect null.
        EXPECT_EQ(view.verticalScroller() != nullptr, bool(c.axes & Qt::Vertical));
        EXPECT_EQ(view.horizontalScroller() != nullptr, bool(c.axes & Qt::Horizontal));
    }
}

TEST(StudioScrollView, KnobInsetAndSmallKnobs)
{
    // The knob is the slider's rectangle drawn in by 3 pixels on each side across the bar and by 1
    // at each end along it. Here that gives x 3, y 20 + 1 = 21, width 16 - 6 = 10 and height 50 -
    // 2 = 48.
    EXPECT_EQ(paletteScrollerKnob(QRect(0, 0, 16, 200), QRect(0, 20, 16, 50)), QRectF(3, 21, 10, 48));
    EXPECT_EQ(paletteScrollerKnob(QRect(0, 0, 200, 16), QRect(20, 0, 50, 16)), QRectF(21, 3, 48, 10));
    // A square bar counts as horizontal, with the inset of 1 on x and of 3 on y.
    EXPECT_EQ(paletteScrollerKnob(QRect(0, 0, 16, 16), QRect(0, 0, 16, 16)), QRectF(1, 3, 14, 10));
    // A bar 6 pixels across leaves 6 - 6 = 0 for the knob, so there is none.
    EXPECT_TRUE(paletteScrollerKnob(QRect(0, 0, 6, 200), QRect(0, 20, 6, 50)).isEmpty());
    EXPECT_TRUE(paletteScrollerKnob(QRect(0, 0, 200, 6), QRect(20, 0, 50, 6)).isEmpty());
}

TEST(StudioScrollView, ColoursFollowThePaletteWithoutReplacingTheBar)
{
    ShownView shown(StudioTheme::paper, 1000);
    QWidget& root = shown.root;
    StudioScrollView* view = shown.view;
    PaletteScroller* scroller = view->verticalScroller();
    ASSERT_TRUE(scroller);
    const StudioPalette paper{StudioTheme::paper};
    EXPECT_EQ(scroller->track(), paper.canvas());
    EXPECT_EQ(scroller->thumb(), paper.outline());
    EXPECT_TRUE(scroller->isScrollable());

    // Scrolled before the theme changes, so that a bar that was replaced or reset would show up in
    // the pointer, the value or the content's position.
    scroller->setValue(120);
    studioAppearance(&root, StudioPalette{StudioTheme::graphite});
    QApplication::processEvents();
    EXPECT_EQ(view->verticalScroller(), scroller);
    EXPECT_EQ(scroller->track(), StudioPalette{StudioTheme::graphite}.canvas());
    EXPECT_EQ(scroller->value(), 120);
    EXPECT_EQ(view->content()->y(), -120);
    // Applying the colours it already has reports that nothing changed.
    EXPECT_FALSE(scroller->apply(scroller->track(), scroller->thumb()));

    // The track is set as a role, not as a colour, and takes its value from the theme in force.
    view->setTrack(StudioRole::sidebar);
    EXPECT_EQ(scroller->track(), StudioPalette{StudioTheme::graphite}.sidebar());

    // The thumb is drawn where the knob is, in `outline`.
    const QImage image = scroller->grab().toImage();
    const QPointF centre = scroller->knobRect().center();
    EXPECT_EQ(image.pixelColor(centre.toPoint()).rgb(), StudioPalette{StudioTheme::graphite}.outline().rgb());
}

TEST(StudioScrollView, NothingToScrollDrawsNoThumb)
{
    const StudioPalette light{StudioTheme::light};
    ShownView shown(StudioTheme::light, 10);
    PaletteScroller* scroller = shown.view->verticalScroller();
    ASSERT_TRUE(scroller);
    EXPECT_FALSE(scroller->isScrollable());
    const QImage image = scroller->grab().toImage();
    // Samples the middle of the 16 pixel bar every 7 rows; each sample must be the plain track
    // colour.
    for (int y = 0; y < image.height(); y += 7)
        ASSERT_EQ(image.pixelColor(8, y).rgb(), light.canvas().rgb()) << y;
}


TEST(StudioScrollView, IsNoTabStopYetScrollsWithTheKeysItsControlsLeave)
{
    QWidget root;
    auto* view = new StudioScrollView(Qt::Vertical, &root);
    auto* content = new QWidget;
    content->setMinimumHeight(2000);
    auto* button = new QPushButton(QStringLiteral("Open"), content);
    view->setContent(content);
    view->resize(200, 300);
    root.resize(200, 300);
    root.show();
    // Focus inside a window takes effect only while that window is active, so the test waits for
    // it before it relies on focus.
    QApplication::setActiveWindow(&root);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test::waitUntil([&] { return button->hasFocus(); }));
    // The button is the only control in the window, so Tab has to come round to it again; a view
    // that took Tab focus would hold it now.
    ASSERT_TRUE(test::pressKey(button, Qt::Key_Tab));
    EXPECT_EQ(QApplication::focusWidget(), button) << "Tab stopped on the view itself";
    // A push button has no use for Page Down and ignores it. Qt then offers the key to the
    // parents, which is how it reaches the view.
    ASSERT_TRUE(test::pressKey(button, Qt::Key_PageDown));
    EXPECT_GT(view->verticalScrollBar()->value(), 0);
}
