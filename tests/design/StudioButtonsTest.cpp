// Keys and clicks go to the control under test through QTest: its own handling of them is the point.
#include "design/controls/StudioActionLook.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioGroupBox.h"
#include "design/controls/StudioIconButton.h"
#include "design/controls/StudioIconLabel.h"
#include "design/controls/StudioRow.h"
#include "design/controls/StudioToggle.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioImage.h"
#include "design/theme/StudioPalette.h"

#include "MnemonicFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace quillmere;

namespace {
// Expected colours are read from these palettes instead of being written out as RGB values, so the
// checks follow a theme when its colours change.
const StudioPalette paper{StudioTheme::paper};
const StudioPalette graphite{StudioTheme::graphite};

// grab() renders the widget and its children off screen, so other windows over it play no part. x
// and y index image pixels, which match widget coordinates only at a device pixel ratio of 1.
QColor pixel(QWidget& widget, int x, int y)
{
    return widget.grab().toImage().pixelColor(x, y);
}

// Paper controls carry a soft highlight over their fill.
bool near(const QColor& a, const QColor& b, int tolerance = 6)
{
    // Channels are compared one by one and alpha is ignored. With the default of 6, a red of 200
    // matches 194 to 206, and a difference of 7 in one channel fails even if the other two are
    // equal.
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}
} // namespace

TEST(StudioActionStyle, LookOfEachKind)
{
    // The table fills these members by position, so their order must match the values in each row.
    // Two swapped bools would still compile.
    struct Case {
        const char* name;
        bool enabled, pressed, prominent, destructive, fillsWidth;
        QFont::Weight weight;
        int padding, height;
        QColor foreground, fill;
        std::optional<QColor> tint;
        qreal opacity;
    };
    // The rows pin which flag wins. Disabled beats pressed and prominent for colours and opacity,
    // but a disabled prominent button keeps its 15 padding, 35 height and DemiBold. Destructive
    // beats prominent for weight, padding and colours, yet the height stays 35. Full width gives
    // 14 and 36, prominent or not.
    const Case cases[] = {
        {"plain", true, false, false, false, false, QFont::Medium, 12, 30, paper.ink(), paper.control(), std::nullopt, 1.0},
        {"plain pressed", true, true, false, false, false, QFont::Medium, 12, 30, paper.ink(), paper.pressed(), std::nullopt, 0.82},
        {"prominent", true, false, true, false, false, QFont::DemiBold, 15, 35, paper.onAccent(), paper.accentStrong(), paper.accentStrong(), 1.0},
        {"prominent pressed", true, true, true, false, false, QFont::DemiBold, 15, 35, paper.onAccent(), paper.accentStrong(), paper.accentStrong(), 0.82},
        {"prominent destructive", true, false, true, true, false, QFont::Medium, 12, 35, paper.danger(), paper.control(), std::nullopt, 1.0},
        {"plain destructive", true, false, false, true, false, QFont::Medium, 12, 30, paper.danger(), paper.control(), std::nullopt, 1.0},
        {"prominent disabled", false, false, true, false, false, QFont::DemiBold, 15, 35, paper.disabled(), paper.control(), std::nullopt, 1.0},
        {"disabled pressed", false, true, false, false, false, QFont::Medium, 12, 30, paper.disabled(), paper.control(), std::nullopt, 1.0},
        {"full width", true, false, false, false, true, QFont::Medium, 14, 36, paper.ink(), paper.control(), std::nullopt, 1.0},
        {"full width prominent", true, false, true, false, true, QFont::DemiBold, 14, 36, paper.onAccent(), paper.accentStrong(), paper.accentStrong(), 1.0},
    };
    for (const Case& c : cases) {
        // The checks below sit on the same lines for each row, so the name is what tells a failing
        // row from the others.
        SCOPED_TRACE(c.name);
        const StudioActionLook look = studioActionLook(paper, c.enabled, c.pressed, c.prominent, c.destructive, c.fillsWidth, false);
        EXPECT_EQ(look.weight, c.weight);
        EXPECT_EQ(look.horizontalPadding, c.padding);
        EXPECT_EQ(look.minimumHeight, c.height);
        EXPECT_EQ(look.foreground, c.foreground);
        EXPECT_EQ(look.surface.fill, c.fill);
        // Comparing optionals checks absence too: a tint on a plain, destructive or disabled
        // button fails against nullopt.
        EXPECT_EQ(look.surface.tint, c.tint);
        EXPECT_EQ(look.surface.line, paper.rule());
        EXPECT_EQ(look.surface.interactive, c.enabled);
        // A disabled look must report reduced transparency even though the last argument passed
        // above is false.
        EXPECT_EQ(look.surface.reduceTransparency, !c.enabled);
        // Pressing dims to 0.82 only while the button is enabled; the "disabled pressed" row stays
        // at 1.0.
        EXPECT_DOUBLE_EQ(look.opacity, c.opacity);
    }
    // Graphite and light controls rest on surface.
    EXPECT_EQ(studioActionLook(graphite, true, false, false, false, false, false).surface.fill, graphite.surface());
    // Labels: inverted on a strong enabled button, muted when disabled.
    EXPECT_EQ(studioActionLook(paper, true, false, true, false, false, false).label.icon, paper.onAccent());
    // Prominent is set as well, so this shows muted winning over inverted: the title takes
    // disabled(), not onAccent().
    EXPECT_EQ(studioActionLook(paper, false, false, true, false, false, false).label.title, paper.disabled());
    EXPECT_EQ(studioActionLook(paper, true, false, false, false, false, false).label.icon, paper.icon());
    EXPECT_EQ(studioActionLook(paper, true, false, false, false, false, false).label.title, paper.ink());
}

TEST(StudioButton, SizesHitAreaAndClicks)
{
    QWidget root;
    // The palette is set on the root and the buttons below find it through their parent, which the
    // pixel checks at the end rely on.
    studioAppearance(&root, paper);
    auto* plain = new StudioButton("Save", &root);
    auto* prominent = new StudioButton("Publish", "paperplane", &root);
    prominent->setProminent(true);
    auto* wide = new StudioButton("Quick X post", &root);
    wide->setFillsWidth(true);
    // These hints equal the minimum heights in the table above for the plain, prominent and full
    // width looks.
    EXPECT_EQ(plain->sizeHint().height(), 30);
    EXPECT_EQ(prominent->sizeHint().height(), 35);
    EXPECT_EQ(wide->sizeHint().height(), 36);
    EXPECT_EQ(plain->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    // Filling the width works through the size policy: a layout may stretch this button, while a
    // default one stays Fixed at its hint.
    EXPECT_EQ(wide->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_GT(prominent->sizeHint().width(), plain->sizeHint().width());

    root.show();
    // The root has no layout, so positions are set by hand and the click points below count from a
    // known 80 by 30 size.
    plain->setGeometry(10, 10, 80, 30);
    QSignalSpy clicks(plain, &QPushButton::clicked);
    // The capsule's end is a half circle of radius 15 around (15, 15). This point is 14 off both
    // ways, about 19.8 away, so it misses although it lies inside the widget's rectangle.
    QTest::mouseClick(plain, Qt::LeftButton, {}, QPoint(1, 1)); // outside the capsule's corner
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(plain, Qt::LeftButton, {}, QPoint(40, 15));
    EXPECT_EQ(clicks.count(), 1);

    prominent->setGeometry(10, 50, prominent->sizeHint().width(), 35);
    // The point is inside the rounded end but left of the 15 padding, so it reads the fill and not
    // the symbol or title. From the centre of the end at 17.5, it is 7.5 across and 12.5 down,
    // about 14.6 away against a radius of 17.5.
    EXPECT_TRUE(near(pixel(*prominent, 10, 30), paper.accentStrong(), 8));
    prominent->setEnabled(false);
    // Still prominent, the button loses its accent fill once disabled, as in the "prominent
    // disabled" row of the table.
    EXPECT_TRUE(near(pixel(*prominent, 10, 30), paper.control()));
}

TEST(StudioIconButton, RoundFixedAndAccessible)
{
    QWidget root;
    studioAppearance(&root, graphite);
    auto* button = new StudioIconButton("xmark", 30, "Close", &root);
    root.show();
    // The one size given sets both sides, with no layout or resize call needed.
    EXPECT_EQ(button->size(), QSize(30, 30));
    EXPECT_EQ(button->accessibleName(), "Close");
    // The button shows a symbol and no text, so the one string given has to serve both as
    // accessible name and as tooltip.
    EXPECT_EQ(button->toolTip(), "Close");
    QSignalSpy clicks(button, &QPushButton::clicked);
    // The circle has radius 15 around (15, 15), and this point is about 18.4 from it: inside the
    // square, outside the button.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(15, 15));
    EXPECT_EQ(clicks.count(), 1);
    // This is 11 left of the centre, inside the circle but beside the symbol. The match is exact,
    // whereas the paper controls need near() for their highlight.
    EXPECT_EQ(pixel(*button, 4, 15).rgb(), graphite.surface().rgb());
}

TEST(StudioToggle, FlipsAndColoursItsSymbol)
{
    QWidget root;
    studioAppearance(&root, paper);
    auto* toggle = new StudioToggle("Post automatically", &root);
    root.show();
    // No layout sizes the toggle, so it is given its hint here; the click at its centre and the
    // pixel read below depend on it.
    toggle->resize(toggle->sizeHint());
    EXPECT_EQ(toggle->sizeHint().height(), 30);
    EXPECT_EQ(toggle->symbol(), "circle");
    // The palette is passed in while the checked and enabled states come from the toggle, so its
    // colour can be checked without painting.
    EXPECT_EQ(toggle->symbolColor(paper), paper.muted());
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(toggle->symbol(), "checkmark.circle.fill");
    EXPECT_EQ(toggle->symbolColor(paper), paper.icon());
    toggle->setEnabled(false);
    EXPECT_EQ(toggle->symbolColor(paper), paper.disabled());
    // setChecked() works on a disabled button where a click would not. The colour is the same on
    // and off, so disabled wins over checked.
    toggle->setChecked(false);
    EXPECT_EQ(toggle->symbolColor(paper), paper.disabled());
    // Flat: a disabled toggle sits on `control`.
    EXPECT_TRUE(near(pixel(*toggle, 4, 15), paper.control()));
}

TEST(StudioRow, HighlightsAndIndicator)
{
    QWidget root;
    studioAppearance(&root, paper);
    auto* row = new StudioRow(&root);
    auto* content = new QLabel("Drafts");
    content->setContentsMargins(9, 6, 9, 6);
    row->setContent(content);
    row->setGeometry(0, 0, 200, 32);
    root.resize(220, 60);
    root.show();
    // An empty optional means no highlight at all; it is not a transparent colour.
    EXPECT_EQ(row->fill(paper), std::nullopt);
    // The enter event is sent by hand so that hover does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    EXPECT_EQ(row->fill(paper), paper.pressed());
    row->setSelected(true);
    EXPECT_EQ(row->fill(paper), paper.selection()); // selected wins over hover
    // y 2 lies above the label's text, which starts below a top margin of 6, so this reads the
    // highlight alone.
    EXPECT_EQ(pixel(*row, 100, 2).rgb(), paper.selection().rgb());
    // The left edge is read halfway down the 32 high row. Checking it before setIndicator() shows
    // that the call is what brings the accent.
    EXPECT_NE(pixel(*row, 0, 16).rgb(), paper.accent().rgb()); // no indicator asked
    row->setIndicator(true);
    EXPECT_EQ(pixel(*row, 1, 16).rgb(), paper.accent().rgb());
    QEvent leave(QEvent::Leave);
    // Both causes of a fill have to go: with hover left on, the deselected row would return
    // pressed() as it did before.
    QApplication::sendEvent(row, &leave);
    row->setSelected(false);
    EXPECT_EQ(row->fill(paper), std::nullopt);

    // Clicks on the content reach the row.
    QSignalSpy clicks(row, &QPushButton::clicked);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 16));
    EXPECT_EQ(clicks.count(), 1);
}

TEST(StudioGroupBox, TitledCard)
{
    QWidget root;
    studioAppearance(&root, graphite);
    auto* group = new StudioGroupBox("Posting hours", &root);
    auto* inside = new QLabel("inside");
    group->contentLayout()->addWidget(inside);
    group->resize(300, 120);
    root.show();
    // Layout work still posted runs here, so the geometries read below are final.
    QApplication::processEvents();
    EXPECT_EQ(group->titleLabel()->font().pixelSize(), 14);
    EXPECT_EQ(group->titleLabel()->font().weight(), QFont::DemiBold);
    EXPECT_EQ(group->titleLabel()->geometry().topLeft(), QPoint(16, 16));
    EXPECT_EQ(inside->geometry().left(), 16);
    // QRect::bottom() is top + height - 1, so + 1 gives the first row under the title and 12 is
    // the gap. A title 20 high at y 16 has its bottom at 35, and the content starts at 48.
    EXPECT_EQ(inside->geometry().top(), group->titleLabel()->geometry().bottom() + 1 + 12);
    // The middle of the top edge is clear of the corners, so it shows the border line; y 110 below
    // is inside the card and shows its fill.
    EXPECT_EQ(pixel(*group, 150, 0).rgb(), graphite.rule().rgb());
    EXPECT_EQ(pixel(*group, 150, 110).rgb(), graphite.surface().rgb());
}

// Building a group box never opens its title as a window of its own, which would take the
// window's activation and with it the keyboard focus.
TEST(StudioGroupBox, ItsTitleNeverShowsAsAWindow)
{
    // Installed on the application, this filter sees events before their receivers do and counts
    // each Show that reaches a widget which is a window at that moment.
    struct WindowShows final : QObject {
        int count = 0;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // The type is tested before the cast because an application filter also sees events of
            // objects that are not widgets.
            if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
                ++count;
            // Returning false lets the event go on, so counting does not change what the widgets
            // do.
            return false;
        }
    } shows;
    // The filter is on only while the two boxes are built. Neither is shown by the test, so a
    // counted Show comes from construction itself.
    qApp->installEventFilter(&shows);
    StudioGroupBox titled("Posting hours");
    StudioGroupBox untitled;
    qApp->removeEventFilter(&shows);
    EXPECT_EQ(shows.count, 0);
}

TEST(StudioIconLabel, ColoursFollowTheFlags)
{
    QWidget root;
    studioAppearance(&root, paper);
    auto* label = new StudioIconLabel(StudioImage::symbol("sparkles"), "Post idea", &root);
    EXPECT_EQ(label->colors().icon, paper.icon());
    EXPECT_EQ(label->colors().title, paper.ink());
    // This flag stays on for the next step, so the last checks run with both flags set.
    label->setInverted(true);
    EXPECT_EQ(label->colors().title, paper.onAccent());
    label->setMuted(true); // muted wins
    EXPECT_EQ(label->colors().icon, paper.disabled());
    EXPECT_EQ(label->colors().title, paper.disabled());
}

TEST(StudioIconLabel, PaddingComesFromTheContentsMargins)
{
    QWidget root;
    studioAppearance(&root, paper);
    auto* label = new StudioIconLabel(StudioImage::symbol("calendar"), "Schedule", &root);
    const QSize bare = label->sizeHint();
    label->setContentsMargins(10, 6, 10, 6);
    // Left and right margins add 10 + 10 to the width, top and bottom 6 + 6 to the height.
    EXPECT_EQ(label->sizeHint(), bare + QSize(20, 12));
    label->resize(label->sizeHint());
    const QImage image = label->grab().toImage();
    // The icon starts after the leading margin: nothing is drawn in it.
    int leftmost = image.width();
    // A pixel counts as drawn when it is neither transparent nor the canvas colour. If none is
    // found, leftmost keeps the image's width and the upper bound below fails.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 0 && image.pixelColor(x, y) != paper.canvas())
                leftmost = std::min(leftmost, x);
    EXPECT_GE(leftmost, 10);
    // A first drawn column of 10 to 13 passes, leaving the symbol up to three blank columns of its
    // own.
    EXPECT_LT(leftmost, 14);
}

// An "&" is drawn as written, so it must not be a hidden Alt shortcut either: not from the
// constructor, not from setText, nor from a text set through the base class.
TEST(StudioButton, AmpersandMarksNoAltShortcut)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* built = new StudioButton("Q&A");
    auto* renamed = new StudioButton("Plain");
    renamed->setText("R&D");
    auto* viaBase = new StudioButton("Plain");
    // QAbstractButton::setText() is not virtual, so a setText() of the button's own cannot step in
    // on this call.
    static_cast<QAbstractButton*>(viaBase)->setText("Save &Go");
    for (QWidget* button : {built, renamed, viaBase})
        layout->addWidget(button);
    EXPECT_TRUE(built->shortcut().isEmpty());
    EXPECT_TRUE(renamed->shortcut().isEmpty());
    // The text reads back as it was given, with no doubled "&" showing to callers.
    EXPECT_EQ(renamed->text(), "R&D");

    QSignalSpy builtClicks(built, &QPushButton::clicked);
    QSignalSpy renamedClicks(renamed, &QPushButton::clicked);
    QSignalSpy baseClicks(viaBase, &QPushButton::clicked);
    // The keys are the letters after each "&": A, D and G. ASSERT stops the test when a press
    // fails, since the zero counts would then prove nothing.
    ASSERT_TRUE(test::pressAlt(window, Qt::Key_A));
    ASSERT_TRUE(test::pressAlt(window, Qt::Key_D));
    ASSERT_TRUE(test::pressAlt(window, Qt::Key_G));
    EXPECT_EQ(builtClicks.count(), 0);
    EXPECT_EQ(renamedClicks.count(), 0);
    EXPECT_EQ(baseClicks.count(), 0);
    EXPECT_TRUE(viaBase->shortcut().isEmpty());

    // A shortcut given on purpose still works.
    viaBase->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    // The count was 0 until now, so reaching 1 can only come from this press.
    ASSERT_TRUE(test::pressKey(&window, Qt::Key_G, Qt::ControlModifier));
    EXPECT_TRUE(test::waitUntil([&] { return baseClicks.count() == 1; }));
}
