// Keys and clicks go to the control under test through QTest: its own handling of them is the point.
#include "design/controls/StudioTabButton.h"
#include "design/controls/StudioTabs.h"

#include "support/PersonInput.h"
#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "MnemonicFixture.h"

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// The tab values are plain identifiers. What a tab shows comes from the title function passed
// beside them, so selection is compared by value and not by caption.
const QVariantList pages{QStringLiteral("ready"), QStringLiteral("scheduled"), QStringLiteral("published")};

// Raises the first letter and keeps the rest, so "ready" becomes "Ready". An empty value gives an
// empty title.
QString title(const QVariant& v)
{
    const QString s = v.toString();
    return s.left(1).toUpper() + s.mid(1);
}

} // namespace

// Follows one click from the button to the strip's selection, its signal and the current mark on
// the tabs.
TEST(StudioTabs, PressingATabWritesTheSelection)
{
    StudioTabs tabs;
    tabs.setTabs(pages, title);
    tabs.setSelection(QStringLiteral("ready"));
    tabs.resize(500, tabs.sizeHint().height());
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    // A list taken before any swap. After setTabs runs again, the test asks for the buttons anew
    // instead of using these pointers.
    const auto buttons = tabs.buttons();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_TRUE(buttons[0]->isCurrent());
    EXPECT_TRUE(buttons[0]->isChecked());
    EXPECT_GE(buttons[0]->height(), 29);
    // The strip is 48 tall: the 29 checked above as a tab's least height, plus 5 and 14 more.
    EXPECT_EQ(tabs.height(), 5 + 29 + 14);

    // Connected after the first setSelection, so the one signal counted below can only come from
    // the click.
    QSignalSpy edited(&tabs, &StudioTabs::selectionEdited);
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(edited.last().first().toString(), "published");
    EXPECT_EQ(tabs.selection().toString(), "published");
    EXPECT_FALSE(buttons[0]->isCurrent());
    EXPECT_TRUE(buttons[2]->isCurrent());

    // An owner that swaps the tabs from the press itself.
    QObject::connect(&tabs, &StudioTabs::selectionEdited, &tabs, [&tabs] { tabs.setTabs(pages, title); });
    // The handler replaces the tabs while the pressed button is still handling its click, so the
    // old button has to outlive that call.
    QTest::mouseClick(tabs.buttons()[1], Qt::LeftButton);
    // Deferred deletes normally wait for the event loop, so they are delivered by hand. The checks
    // after it then see only what is left once the old buttons are gone: three tabs, with the
    // pressed one still current.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(tabs.buttons().size(), 3);
    EXPECT_TRUE(tabs.buttons()[1]->isCurrent());

    // A selection that matches no tab is accepted and simply leaves every tab unmarked.
    tabs.setSelection(QStringLiteral("archived"));
    for (auto* button : tabs.buttons())
        EXPECT_FALSE(button->isCurrent());
}

TEST(StudioTabs, CountsAndMarksOnlyWhenAsked)
{
    // Grouping follows the default locale, so it is fixed here for 1234 to read "1,234" on every
    // machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    StudioTabs tabs;
    // The optional third and fourth arguments supply a count and a mark for each value. A count of
    // 0 is still a count and shows as "0"; only leaving out the function leaves the text empty.
    tabs.setTabs(pages, title, [](const QVariant& v) { return v.toString() == "ready" ? 0 : 1234; },
                 [](const QVariant& v) { return v.toString() == "ready" ? QString("x") : QString("unknown"); });
    EXPECT_EQ(tabs.buttons()[0]->countText(), "0");
    EXPECT_EQ(tabs.buttons()[1]->countText(), "1,234");
    EXPECT_EQ(tabs.buttons()[0]->platform(), "x");

    StudioTabs plain;
    plain.setTabs(pages, title);
    EXPECT_TRUE(plain.buttons()[1]->countText().isEmpty());
    EXPECT_FALSE(plain.buttons()[1]->platform());
    // A count widens the tab.
    EXPECT_GT(tabs.buttons()[1]->sizeHint().width(), plain.buttons()[1]->sizeHint().width());
    // The default locale belongs to the whole process, so later tests should not inherit the one
    // set above.
    QLocale::setDefault(QLocale::system());
}

TEST(StudioTabs, ManyTabsScrollSidewaysAndKeepTheirWidth)
{
    QVariantList many;
    for (int i = 0; i < 12; ++i)
        many << QString("Tab number %1").arg(i);
    StudioTabs tabs;
    tabs.setTabs(many, [](const QVariant& v) { return v.toString(); });
    tabs.resize(300, tabs.sizeHint().height());
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    const auto* last = tabs.buttons().last();
    // Twelve tabs cannot fit in 300, and the last one would be the first to suffer if the row were
    // squeezed instead of scrolled.
    EXPECT_EQ(last->width(), last->sizeHint().width());
    QScrollBar* bar = tabs.scrollArea()->horizontalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    // The bar is hidden but keeps its range and value, which is how the test reads and sets the
    // scroll position.
    EXPECT_FALSE(bar->isVisible());
    // Accepted means handled here; ignored means it goes on to the widgets around the strip.
    const auto turn = [&](StudioTabs& strip) {
        // One notch of a vertical wheel, with no sideways part, so any movement of the row comes
        // from the strip turning it sideways. Sending the event straight to the viewport lets the
        // caller read afterwards whether it was accepted.
        QWheelEvent wheel(QPointF(50, 20), strip.mapToGlobal(QPointF(50, 20)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(strip.scrollArea()->viewport(), &wheel);
        return wheel.isAccepted();
    };
    EXPECT_TRUE(turn(tabs));
    EXPECT_GT(bar->value(), 0);

    // At the end of the row, and on a strip whose tabs fit, the wheel goes on to the page.
    bar->setValue(bar->maximum());
    EXPECT_FALSE(turn(tabs));
    StudioTabs few;
    few.setTabs(pages, title);
    few.resize(600, few.sizeHint().height());
    few.show();
    EXPECT_FALSE(turn(few));
}

// Tab walks from the control before the strip through each tab to the control after it; the strip
// itself is no stop, and a tab scrolled out of sight comes into view when Tab reaches it.
TEST(StudioTabs, TabStopsOnEachTabAndNeverOnTheStrip)
{
    // Eight tabs in a window 300 wide leave the later ones out of sight at first.
    QVariantList many;
    for (int i = 0; i < 8; ++i)
        many << QString("Tab number %1").arg(i);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("Before"));
    auto* tabs = new StudioTabs;
    tabs->setTabs(many, [](const QVariant& v) { return v.toString(); });
    auto* after = new QPushButton(QStringLiteral("After"));
    column->addWidget(before);
    column->addWidget(tabs);
    column->addWidget(after);
    window.resize(300, 200);
    window.show();
    // Qt reports a focus widget only for the active window, so the focus checks need this one to
    // be active.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    before->setFocus(Qt::TabFocusReason);
    QList<QWidget*> reached;
    // Nine presses: one for each of the eight tabs and one to leave for the button after them. If
    // the strip or its scroll area took focus, it would appear in the list and push the rest
    // along.
    for (int press = 0; press < many.size() + 1; ++press) {
        ASSERT_TRUE(test::pressKey(&window, Qt::Key_Tab));
        reached.append(QApplication::focusWidget());
    }
    QList<QWidget*> expected;
    for (StudioTabButton* button : tabs->buttons())
        expected.append(button);
    expected.append(after);
    EXPECT_EQ(reached, expected);
    EXPECT_GT(tabs->scrollArea()->horizontalScrollBar()->value(), 0) << "the last tab was scrolled into view";
}

TEST(StudioTabs, AnAmpersandInATitleMarksNoAltShortcut)
{
    QWidget window;
    auto* tabs = new StudioTabs(&window);
    // In a Qt button's text, a bare ampersand marks the next letter as an Alt shortcut, so an
    // unescaped "Q&A" would answer to Alt+A.
    tabs->setTabs({QString("Q&A"), QString("Notes")}, [](const QVariant& v) { return v.toString(); });
    // Starts on the other tab, so a shortcut that did fire would change the selection and be
    // counted by the spy.
    tabs->setSelection(QString("Notes"));
    tabs->resize(tabs->sizeHint());
    QSignalSpy edits(tabs, &StudioTabs::selectionEdited);
    ASSERT_TRUE(test::pressAlt(window, Qt::Key_A));
    EXPECT_EQ(edits.count(), 0);
    EXPECT_EQ(tabs->selection(), "Notes");
}
