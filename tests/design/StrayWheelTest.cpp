/*
 * Checks what a turn of the mouse wheel changes: the page's scroll position or the value of the
 * control under the pointer. Each test hands a check to forEachKind, which builds a WheelPage for
 * every entry of kinds and waits until the start button has the focus. While the focus is
 * elsewhere, the value must stay and the page must move. Once Tab has brought the focus to the
 * control, the value must change.
 */
#include "design/controls/StudioScrollView.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "support/PersonInput.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <functional>

using namespace quillmere;
using namespace quillmere::test;

namespace {
// A page taller than its window holding one control of each kind the wheel could change, in the
// middle, and a button to start the Tab order from.
struct WheelPage {
    QWidget window;
    StudioScrollView* page;
    QPushButton* start;
    QComboBox* choice;
    QSpinBox* count;
    QSlider* level;

    WheelPage()
    {
        studioAppearance(&window, StudioPalette{StudioTheme::light});
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        start = new QPushButton(QStringLiteral("Start"));
        column->addWidget(start);
        // With 500 points above the controls and 800 below in a window 300 high, they start out of
        // view and the page can still scroll on once they have come into it.
        column->addSpacing(500);
        choice = new QComboBox;
        choice->addItems({QStringLiteral("Everyone"), QStringLiteral("Paid subscribers"), QStringLiteral("Founding members")});
        // Each control starts away from both ends of its range (1 of 0 to 2, 50 of 0 to 100), so a
        // step in either direction would show.
        choice->setCurrentIndex(1);
        column->addWidget(choice);
        count = new QSpinBox;
        count->setRange(0, 100);
        count->setValue(50);
        column->addWidget(count);
        level = new QSlider(Qt::Horizontal);
        level->setRange(0, 100);
        level->setValue(50);
        column->addWidget(level);
        column->addSpacing(800);
        page = new StudioScrollView(Qt::Vertical);
        page->setContent(content);
        (new QVBoxLayout(&window))->addWidget(page);
        window.resize(400, 300);
        window.show();
        window.activateWindow();
    }
};

// The functions take the page as an argument, so one constant table serves every page built from
// it.
struct Kind {
    const char* name;
    std::function<QWidget*(WheelPage&)> control;
    std::function<int(WheelPage&)> value;
};

const Kind kinds[] = {
    {"choice box", [](WheelPage& p) -> QWidget* { return p.choice; }, [](WheelPage& p) { return p.choice->currentIndex(); }},
    {"spin box", [](WheelPage& p) -> QWidget* { return p.count; }, [](WheelPage& p) { return p.count->value(); }},
    {"slider", [](WheelPage& p) -> QWidget* { return p.level; }, [](WheelPage& p) { return p.level->value(); }},
};
} // namespace

// Runs `check` over a fresh page for each kind of control, the page's first button holding the focus.
static void forEachKind(const std::function<void(WheelPage&, QWidget* control, const Kind& kind)>& check)
{
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        WheelPage p;
        // A failure here leaves forEachKind and skips the remaining kinds, while a failed
        // assertion inside `check` leaves only that call and the loop goes on.
        ASSERT_TRUE(waitForFocus(p.start));
        check(p, kind.control(p), kind);
    }
}

TEST(StrayWheel, AWheelOverAControlWithoutTheFocusScrollsThePage)
{
    forEachKind([](WheelPage& p, QWidget* control, const Kind& kind) {
        const int before = kind.value(p);
        // The page first comes round to the control; a further turn over it goes on scrolling the page.
        ASSERT_TRUE(wheelOver(control, -1));
        const int scrolled = p.page->verticalScrollBar()->value();
        ASSERT_TRUE(wheelOver(control, -1));
        EXPECT_EQ(kind.value(p), before);
        EXPECT_FALSE(control->hasFocus());
        EXPECT_GT(p.page->verticalScrollBar()->value(), scrolled);
    });
}

TEST(StrayWheel, AControlTheWriterFocusedTakesTheWheel)
{
    forEachKind([](WheelPage& p, QWidget* control, const Kind& kind) {
        ASSERT_TRUE(tabUntil(control, [control](QWidget*) { return control->hasFocus(); }));
        // Read after the Tab walk, so only the wheel can account for the difference.
        const int before = kind.value(p);
        ASSERT_TRUE(wheelOver(control, -1));
        EXPECT_NE(kind.value(p), before);
    });
}
