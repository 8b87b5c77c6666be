// Keys and clicks go to the control under test through QTest: its own handling of them is the point.
#include "design/controls/StudioChoiceList.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioChoiceSupport.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/controls/StudioLabeledChoice.h"
#include "design/controls/StudioRow.h"
#include "design/controls/StudioSegmentedControl.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioImage.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"

#include "support/MenuClicks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "MnemonicFixture.h"

using namespace quillmere;

namespace {
// The controls take their options as variants, so each string is wrapped in one.
QVariantList strings(const QStringList& list)
{
    QVariantList values;
    for (const QString& s : list)
        values.append(s);
    return values;
}

// The controls get their display text by calling this for an option; here an option's text is the
// string itself.
const StudioChoiceLabel asText = [](const QVariant& v) { return v.toString(); };
// Passing an icon function also settles the picker's form: the pickers below that get this one
// open a popover, those without icons use a menu.
const StudioChoiceIcon platformIcons = [](const QVariant& v) -> std::optional<StudioImage> {
    // An empty optional stands for an option that has no icon.
    if (v.toString() == "none")
        return std::nullopt;
    return StudioImage::mark(v.toString());
};
} // namespace

TEST(StudioLabeledChoice, ButtonsOrPicker)
{
    // The limit is on the length of all labels together: four of 11 make 44 and still give
    // buttons, while one more letter in the last makes 45 and does not.
    EXPECT_TRUE(studioShowsButtons(strings({"aaaaaaaaaaa", "bbbbbbbbbbb", "ccccccccccc", "ddddddddddd"}), asText)); // 44
    EXPECT_FALSE(studioShowsButtons(strings({"aaaaaaaaaaa", "bbbbbbbbbbb", "ccccccccccc", "dddddddddddd"}), asText)); // 45
    // The number of options is limited too: these labels add up to only 5 characters, but five
    // options are too many where four passed.
    EXPECT_FALSE(studioShowsButtons(strings({"a", "b", "c", "d", "e"}), asText));
    EXPECT_TRUE(studioShowsButtons(strings({"Post", "Up", "New"}), asText));
    EXPECT_TRUE(studioShowsButtons({}, asText));
    // A base emoji with a skin tone is two code points and four UTF-16 units, so QString::size()
    // would give 4 here.
    EXPECT_EQ(graphemeCount(QString::fromUtf8("👍🏽")), 1);
    // The letter and its combining accent are two code points that read as one character.
    EXPECT_EQ(graphemeCount(QString::fromUtf8("e\u0301")), 1);
    // A flag is a pair of regional indicators that counts as one, so with "a" and "b" the result
    // is 3.
    EXPECT_EQ(graphemeCount(QString::fromUtf8("🇫🇷ab")), 3);
    // 44 characters only when each emoji counts as one.
    const QString emoji = QString::fromUtf8("👩‍💻");
    // The emoji is five UTF-16 units, so QString::size() would add up to 15 + 33 = 48 and wrongly
    // refuse buttons. By graphemes it is 11 + 33 = 44.
    EXPECT_TRUE(studioShowsButtons(strings({emoji + QString(10, 'a'), QString(11, 'b'), QString(11, 'c'), QString(11, 'd')}), asText));

    StudioLabeledChoice few("Theme", strings({"Graphite", "Paper"}), asText);
    EXPECT_TRUE(few.showsButtons());
    EXPECT_EQ(few.segmentedControl()->accessibleName(), "Theme");
    // Five options of two characters make only 10, so it is their number that leads to the picker.
    StudioLabeledChoice many("Minute", strings({"00", "15", "30", "45", "50"}), asText);
    EXPECT_FALSE(many.showsButtons());
    ASSERT_TRUE(many.picker());
    EXPECT_FALSE(many.picker()->usesPopover());
}

TEST(StudioSegmentedControl, PicksAndSlidesTheHighlight)
{
    QWidget root;
    studioAppearance(&root, StudioPalette{StudioTheme::paper});
    auto* control = new StudioSegmentedControl(strings({"Queue", "Calendar", "History"}), asText, {}, &root);
    QSignalSpy picks(control, &StudioSegmentedControl::selectionChanged);
    control->setSelection("Queue");
    root.show();
    control->resize(control->sizeHint());
    EXPECT_GE(control->height(), 34);
    EXPECT_TRUE(control->segments()[0]->isChecked());
    // The highlight must sit exactly on the selected segment once the control has its size, with
    // no slide to wait for.
    EXPECT_EQ(control->highlightRect(), QRectF(control->segments()[0]->geometry()));
    for (QAbstractButton* segment : control->segments())
        EXPECT_GE(segment->height(), 28);

    QTest::mouseClick(control->segments()[2], Qt::LeftButton, {}, control->segments()[2]->rect().center());
    EXPECT_EQ(control->selection(), "History");
    // The spy was already attached when setSelection() ran, so a count of 1 also shows that a
    // selection set from code emits nothing.
    ASSERT_EQ(picks.count(), 1);
    EXPECT_EQ(picks.last().first(), "History");
    // Selection and signal are final right after the click while the highlight is still sliding,
    // so its rectangle is compared only once the animation has ended.
    EXPECT_TRUE(control->isAnimating());
    EXPECT_TRUE(test::waitUntil([&] { return !control->isAnimating(); }, 2000));
    EXPECT_EQ(control->highlightRect(), QRectF(control->segments()[2]->geometry()));
    EXPECT_FALSE(control->segments()[0]->isChecked());

    // Picking the current segment writes it again.
    QTest::mouseClick(control->segments()[2], Qt::LeftButton, {}, control->segments()[2]->rect().center());
    EXPECT_EQ(picks.count(), 2);
    // A second click must not switch the segment off, as it would on an ordinary checkable button.
    EXPECT_TRUE(control->segments()[2]->isChecked());

    // The setting belongs to no single control, so it is put back right after the click; later
    // tests would otherwise run without animation.
    setStudioReduceMotion(true);
    QTest::mouseClick(control->segments()[1], Qt::LeftButton, {}, control->segments()[1]->rect().center());
    setStudioReduceMotion(false);
    EXPECT_FALSE(control->isAnimating());
    // With reduced motion the highlight is on the new segment at once, without waiting.
    EXPECT_EQ(control->highlightRect(), QRectF(control->segments()[1]->geometry()));

    // No segment matches this value, so the highlight becomes empty and the segment checked before
    // is cleared as well.
    control->setSelection("Nothing of these");
    EXPECT_TRUE(control->highlightRect().isEmpty());
    for (QAbstractButton* segment : control->segments())
        EXPECT_FALSE(segment->isChecked());
}

TEST(StudioSegmentedControl, AnAmpersandInALabelMarksNoAltShortcut)
{
    QWidget window;
    auto* control = new StudioSegmentedControl(strings({"Q&A", "Notes"}), asText, {}, &window);
    // Starting on the other segment makes a wrongly triggered "Q&A" show up as a changed selection
    // as well as a signal.
    control->setSelection("Notes");
    QSignalSpy picks(control, &StudioSegmentedControl::selectionChanged);
    ASSERT_TRUE(test::pressAlt(window, Qt::Key_A));
    EXPECT_EQ(picks.count(), 0);
    EXPECT_EQ(control->selection(), "Notes");
}

TEST(StudioChoicePicker, MenuVariant)
{
    QWidget root;
    studioAppearance(&root, StudioPalette{StudioTheme::light});
    auto* picker = new StudioChoicePicker("Sort", strings({"Newest", "Oldest", "Title"}), asText, {}, &root);
    picker->setSelection("Oldest");
    ASSERT_TRUE(picker->menuButton());
    EXPECT_EQ(picker->menuButton()->value(), "Oldest");
    EXPECT_EQ(picker->menuButton()->accessibleName(), "Sort");
    // The accessible name says what is being chosen and the description says the current choice.
    EXPECT_EQ(picker->menuButton()->accessibleDescription(), "Oldest");
    const QList<QAction*> actions = picker->menuButton()->choices()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_TRUE(actions[1]->isChecked());
    EXPECT_FALSE(actions[0]->isChecked());
    QSignalSpy picks(picker, &StudioChoicePicker::selectionChanged);
    root.show();
    // The menu is worked through clicks next, so the window has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    ASSERT_TRUE(test::clickMenuItem(picker->menuButton(), "Title"));
    EXPECT_EQ(picker->selection(), "Title");
    EXPECT_EQ(picks.count(), 1);
    EXPECT_EQ(picker->menuButton()->value(), "Title");
    // The actions are asked for again because the menu is refilled for each selection, so pointers
    // from the list above may no longer be valid.
    EXPECT_TRUE(picker->menuButton()->choices()->actions()[2]->isChecked());

    // A selection outside the options still shows its label and checks nothing.
    picker->setSelection("Custom");
    EXPECT_EQ(picker->menuButton()->value(), "Custom");
    for (QAction* action : picker->menuButton()->choices()->actions())
        EXPECT_FALSE(action->isChecked());
    EXPECT_GE(picker->menuButton()->sizeHint().height(), 30);
    // Refilling the menu for each selection leaves nothing of the earlier fillings behind.
    for (int i = 0; i < 20; ++i)
        picker->setSelection(i % 2 ? "Newest" : "Title");
    // Kept groups would add up over the 20 rounds. findChildren() would also find old ones still
    // waiting for a deferred delete, so these must be gone at once.
    EXPECT_EQ(picker->menuButton()->choices()->findChildren<QActionGroup*>().size(), 1);
    EXPECT_EQ(picker->menuButton()->choices()->actions().size(), 3);

    // The menu draws in the tree's palette, and follows a change of theme.
    root.show();
    QMenu* menu = picker->menuButton()->choices();
    // Polishing is forced so that the palette can be read without opening the menu.
    menu->ensurePolished();
    EXPECT_EQ(menu->palette().color(QPalette::Window), StudioPalette{StudioTheme::light}.canvas());
    // Only the root's appearance changes here; the menu has to follow without being polished or
    // opened again.
    studioAppearance(&root, StudioPalette{StudioTheme::graphite});
    EXPECT_EQ(menu->palette().color(QPalette::Window), StudioPalette{StudioTheme::graphite}.canvas());
    EXPECT_EQ(menu->font().pixelSize(), 14);

    // A label with "&" reads as written, not as a keyboard mnemonic.
    StudioChoicePicker ampersand("Topic", strings({"R&D", "Q&A"}), asText);
    // iconText() falls back to the action's text with mnemonic marks stripped: an escaped "R&&D"
    // gives "R&D", while a bare "R&D" would give "RD".
    EXPECT_EQ(ampersand.menuButton()->choices()->actions()[0]->iconText(), "R&D");
}

TEST(StudioChoicePicker, PopoverVariant)
{
    QWidget root;
    studioAppearance(&root, StudioPalette{StudioTheme::graphite});
    // Values and labels differ here: the option "none" is shown as "All platforms", while the
    // selection remains the plain value.
    auto* picker = new StudioChoicePicker("Filter by platform", strings({"none", "x", "linkedin", "reddit"}),
        [](const QVariant& v) { return v.toString() == "none" ? QString("All platforms") : v.toString(); }, platformIcons, &root);
    picker->setSelection("x");
    QSignalSpy picks(picker, &StudioChoicePicker::selectionChanged);
    root.show();
    EXPECT_TRUE(picker->usesPopover());
    EXPECT_FALSE(picker->isShowingChoices());
    EXPECT_EQ(picker->opener()->accessibleName(), "Filter by platform");
    EXPECT_EQ(picker->opener()->accessibleDescription(), "x");

    QTest::mouseClick(picker->opener(), Qt::LeftButton, {}, picker->opener()->rect().center());
    ASSERT_TRUE(picker->isShowingChoices());
    StudioChoiceList* list = picker->choiceList();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isVisible());
    // The list opens as a popup, yet it has to find the palette that was set on the picker's root.
    EXPECT_EQ(studioPaletteOf(list).theme, StudioTheme::graphite);
    // The minimum width applies to the list itself, so the padding on its two sides comes on top.
    EXPECT_GE(list->width(), StudioChoiceList::minimumListWidth + 2 * StudioChoiceList::outerPadding);
    ASSERT_EQ(list->rows().size(), 4);
    // Rows keep the order of the options, so "x" is row 1. Its selection shows as a highlight
    // only, without the row's indicator.
    EXPECT_TRUE(list->rows()[1]->isSelected());
    EXPECT_FALSE(list->rows()[1]->hasIndicator());
    EXPECT_FALSE(list->rows()[0]->isSelected());
    // It opens below the trigger.
    EXPECT_GE(list->geometry().top(), picker->opener()->mapToGlobal(QPoint(0, picker->opener()->height())).y());

    // One click on a row does three things: it sets the selection, emits once and closes the list.
    QTest::mouseClick(list->rows()[2], Qt::LeftButton, {}, list->rows()[2]->rect().center());
    EXPECT_EQ(picker->selection(), "linkedin");
    EXPECT_EQ(picks.count(), 1);
    EXPECT_FALSE(picker->isShowingChoices());
    EXPECT_EQ(picker->opener()->accessibleDescription(), "linkedin");

    // Pressing the trigger again closes the list, and the press does not reopen it.
    QTest::mouseClick(picker->opener(), Qt::LeftButton, {}, picker->opener()->rect().center());
    EXPECT_TRUE(picker->isShowingChoices());
    list = picker->choiceList();
    // An open popup receives presses made outside it, so the press goes to the list in the list's
    // own coordinates. As the list opens below the trigger, y is negative here.
    const QPoint onTrigger = list->mapFromGlobal(picker->opener()->mapToGlobal(picker->opener()->rect().center()));
    QTest::mousePress(list, Qt::LeftButton, {}, onTrigger);
    EXPECT_FALSE(picker->isShowingChoices());
    // This attribute keeps Qt from replaying the closing press to the widget underneath. Without
    // it the trigger would get that press and open the list again.
    EXPECT_TRUE(list->testAttribute(Qt::WA_NoMouseReplay));
    picker->toggleChoices();
    EXPECT_TRUE(picker->isShowingChoices());
    picker->toggleChoices();
    EXPECT_FALSE(picker->isShowingChoices());

    EXPECT_DOUBLE_EQ(StudioChoiceList::shadowOpacity(StudioPalette{StudioTheme::graphite}), 0.50);
    EXPECT_DOUBLE_EQ(StudioChoiceList::shadowOpacity(StudioPalette{StudioTheme::paper}), 0.24);
    EXPECT_DOUBLE_EQ(StudioChoiceList::shadowOpacity(StudioPalette{StudioTheme::light}), 0.24);
}

// From the keyboard: Space on the trigger opens the list on the option shown, the arrows move
// from row to row without leaving the list, Return picks, and Escape closes without picking.
TEST(StudioChoicePicker, PopoverVariantWithTheKeyboard)
{
    QWidget root;
    auto* picker = new StudioChoicePicker("Filter by platform", strings({"none", "x", "linkedin", "reddit"}), asText,
        platformIcons, &root);
    picker->setSelection("x");
    root.show();
    // Focus counts only in the active window; otherwise focusWidget() would not return the trigger
    // and the first Space would not reach it.
    QApplication::setActiveWindow(&root);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    QSignalSpy picks(picker, &StudioChoicePicker::selectionChanged);
    // Keys go where the desktop sends them: to the open popup's focus.
    const auto press = [](Qt::Key key) {
        // The popup's focus widget comes first, then the application's, then the popup itself.
        // With no list open the key goes to the focused trigger, which is how Space opens it.
        QWidget* popup = QApplication::activePopupWidget();
        QWidget* target = popup && popup->focusWidget() ? popup->focusWidget() : QApplication::focusWidget();
        QTest::keyClick(target ? target : popup, key);
    };
    picker->opener()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    ASSERT_TRUE(picker->isShowingChoices());
    const QList<StudioRow*> rows = picker->choiceList()->rows();
    // Focus starts on the option shown, "x" at index 1, and not on the first row.
    EXPECT_EQ(QApplication::focusWidget(), rows[1]);
    // Three presses from row 1 go to 2, then 3, then stay at 3 instead of wrapping to the top.
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), rows[3]) << "the last row stays the last";
    // One Up leads straight to row 2, so the extra Down at the end was not remembered.
    press(Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), rows[2]);
    EXPECT_EQ(picks.count(), 0) << "moving picks nothing";
    press(Qt::Key_Return);
    EXPECT_EQ(picker->selection(), "linkedin");
    EXPECT_EQ(picks.count(), 1);
    EXPECT_FALSE(picker->isShowingChoices());

    // The trigger is focused again so that Space reaches it wherever focus went when the list
    // closed.
    picker->opener()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    ASSERT_TRUE(picker->isShowingChoices());
    // On reopening, focus starts from the new selection, "linkedin" at index 2.
    EXPECT_EQ(QApplication::focusWidget(), picker->choiceList()->rows()[2]);
    // Focus moves to row 3 first, so Escape has a move to discard: the selection stays and the
    // count is still the 1 from before.
    press(Qt::Key_Down);
    press(Qt::Key_Escape);
    EXPECT_FALSE(picker->isShowingChoices());
    EXPECT_EQ(picker->selection(), "linkedin");
    EXPECT_EQ(picks.count(), 1);
}

TEST(StudioChoicePicker, EmptyOptions)
{
    QWidget root;
    studioAppearance(&root, StudioPalette{StudioTheme::paper});
    // The icon function alone makes this the popover form, even with no options to show icons for.
    auto* picker = new StudioChoicePicker("Nothing", {}, asText, platformIcons, &root);
    auto* segments = new StudioSegmentedControl({}, asText, {}, &root);
    root.show();
    // Opening with nothing to offer must still produce a list, with no rows and at least the
    // minimum width.
    picker->toggleChoices();
    ASSERT_TRUE(picker->choiceList());
    EXPECT_TRUE(picker->choiceList()->rows().isEmpty());
    EXPECT_GE(picker->choiceList()->width(), StudioChoiceList::minimumListWidth);
    // Without segments the width hint shrinks to 6, but the height stays at 34, the least asked of
    // a filled control above.
    EXPECT_EQ(segments->sizeHint(), QSize(6, 34));
}
