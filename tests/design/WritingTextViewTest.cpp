// Keys and clicks go to the control under test through QTest: its own handling of them is the point.
#include "support/QtWaits.h"
#include "design/theme/StudioPalette.h"
#include "design/writing/WritingTextEdit.h"
#include "design/writing/WritingTextView.h"
#include "design/writing/WritingFindBar.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

using namespace quillmere;

namespace {

WritingTextView::Options documentOptions()
{
    return {.documentMinimumHeight = 41, .textInsets = QSizeF(14, 10), .lineSpacing = 4, .monospaced = false};
}

// Shows the view with `text` and asks for its find bar, which opens on the next turn.
bool showAndRequestFind(WritingTextView& view, const QString& text)
{
    view.resize(400, 300);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return false;
    view.setText(text);
    view.setFindRequest(1);
    return true;
}

} // namespace

TEST(WritingTextView, TypingReportsEveryChangeAndTabLeavesWithOneFocusLoss)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new WritingTextView({.documentMinimumHeight = std::nullopt, .textInsets = QSizeF(8, 8)}, &window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(view);
    layout->addWidget(other);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QSignalSpy edited(view, &WritingTextView::textEdited);
    QSignalSpy lost(view, &WritingTextView::focusLost);
    view->setFocusRequest(1);
    EXPECT_TRUE(view->editor()->hasFocus());
    QTest::keyClicks(view->editor(), "abc");
    ASSERT_EQ(edited.size(), 3);
    EXPECT_EQ(edited.last().first().toString(), "abc");
    // Tab moves on to the next control and types nothing.
    QTest::keyClick(view->editor(), Qt::Key_Tab);
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(view->text(), "abc");
    EXPECT_EQ(edited.size(), 3);
    EXPECT_EQ(lost.size(), 1);

    // An outside change is not reported back as an edit.
    view->setText("replaced");
    EXPECT_EQ(edited.size(), 3);
    EXPECT_EQ(view->text(), "replaced");
}

TEST(WritingTextView, OutsideChangeKeepsTheCaretOffsetClamped)
{
    WritingTextView view({.documentMinimumHeight = std::nullopt, .textInsets = QSizeF(8, 8)});
    view.setText("Hello, wide world");
    QTextCursor cursor = view.editor()->textCursor();
    cursor.setPosition(12);
    view.editor()->setTextCursor(cursor);
    view.setText("Hello, wide planet");
    EXPECT_EQ(view.editor()->textCursor().position(), 12);
    EXPECT_FALSE(view.editor()->textCursor().hasSelection());
    view.setText("Hi");
    EXPECT_EQ(view.editor()->textCursor().position(), 2);
}

TEST(WritingTextView, OutsideChangeKeepsTheScrollPositionInScrollingMode)
{
    WritingTextView view({.documentMinimumHeight = std::nullopt, .textInsets = QSizeF(8, 8)});
    view.resize(300, 120);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QStringList lines;
    for (int i = 0; i < 80; ++i)
        lines << QString("line %1").arg(i);
    view.setText(lines.join('\n'));
    QScrollBar* bar = view.editor()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200);
    bar->setValue(200);
    lines[0] = "changed elsewhere";
    view.setText(lines.join('\n'));
    EXPECT_EQ(bar->value(), 200);
}

TEST(WritingTextView, NeverReplacesTextDuringInputMethodComposition)
{
    WritingTextView view({.documentMinimumHeight = std::nullopt, .textInsets = QSizeF(8, 8)});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setText("draft");
    QInputMethodEvent compose(QStringLiteral("ka"), {});
    QApplication::sendEvent(view.editor(), &compose);
    view.setText("changed elsewhere");
    EXPECT_EQ(view.text(), "draft");
    QInputMethodEvent commit;
    commit.setCommitString(QString());
    QApplication::sendEvent(view.editor(), &commit);
    view.setText("changed elsewhere");
    EXPECT_EQ(view.text(), "changed elsewhere");
}

TEST(WritingTextView, FocusRequestActsOnChangeAndOnlyInAWindow)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new WritingTextView({}, &window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(view);
    layout->addWidget(other);

    view->setFocusRequest(1); // not shown yet: nothing to focus, but the request is used up
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    other->setFocus();
    view->setFocusRequest(1);
    EXPECT_FALSE(view->editor()->hasFocus());
    view->setFocusRequest(2);
    EXPECT_TRUE(view->editor()->hasFocus());
}

TEST(WritingTextView, DocumentModeGrowsWithItsTextFromTheMinimum)
{
    WritingTextView view(documentOptions());
    const int empty = view.heightForWidth(400);
    EXPECT_GE(empty, 41);
    WritingTextView tall({.documentMinimumHeight = 100, .textInsets = QSizeF(14, 10), .lineSpacing = 4});
    EXPECT_EQ(tall.heightForWidth(400), 100);

    view.setText("one");
    const int one = view.heightForWidth(400);
    view.setText("one\n");
    const int trailing = view.heightForWidth(400);
    EXPECT_GT(trailing, one); // the empty last line counts
    view.setText("one\ntwo\nthree");
    EXPECT_GT(view.heightForWidth(400), trailing);

    EXPECT_EQ(view.heightForWidth(0), -1);
    WritingTextView scrolling({.documentMinimumHeight = std::nullopt, .textInsets = QSizeF(8, 8)});
    EXPECT_FALSE(scrolling.hasHeightForWidth());
    EXPECT_FALSE(scrolling.measuredHeight(400));

    EXPECT_EQ(WritingTextView::documentHeight(41, 10, 12), 41);
    EXPECT_EQ(WritingTextView::documentHeight(41, 10, 30.2), 51);
}

TEST(WritingTextView, MeasuresOtherWidthsAsItsOwnLayoutWouldAndFollowsEdits)
{
    WritingTextView view(documentOptions());
    view.setText(QString("A sentence that wraps over a few lines at narrow widths. ").repeated(12));
    view.resize(500, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Measured away from the editor's own width, then by the editor's layout at that width.
    const int narrow = view.heightForWidth(260);
    const int wide = view.heightForWidth(500);
    EXPECT_GT(narrow, wide);
    view.resize(260, narrow);
    EXPECT_EQ(view.heightForWidth(260), narrow);
    EXPECT_EQ(view.heightForWidth(500), wide);

    // A typed paragraph and a new font both outdate what was measured.
    view.editor()->moveCursor(QTextCursor::End);
    QTest::keyClick(view.editor(), Qt::Key_Return);
    QTest::keyClicks(view.editor(), "More");
    EXPECT_GT(view.heightForWidth(500), wide);
    const int typed = view.heightForWidth(500);
    view.setMonospaced(true);
    EXPECT_NE(view.heightForWidth(500), typed);
}

TEST(WritingTextView, LineSpacingAppliesToLoadedAndTypedText)
{
    WritingTextView view(documentOptions());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setText("first");
    QTextBlock block = view.editor()->document()->firstBlock();
    EXPECT_EQ(block.blockFormat().lineHeightType(), int(QTextBlockFormat::LineDistanceHeight));
    EXPECT_EQ(block.blockFormat().lineHeight(), 4);
    view.setFocusRequest(1);
    view.editor()->moveCursor(QTextCursor::End);
    QTest::keyClick(view.editor(), Qt::Key_Return);
    QTest::keyClicks(view.editor(), "second");
    block = view.editor()->document()->lastBlock();
    EXPECT_EQ(block.text(), "second");
    EXPECT_EQ(block.blockFormat().lineHeight(), 4);

    WritingTextView plain({.documentMinimumHeight = std::nullopt, .textInsets = QSizeF(8, 8)});
    plain.setText("first");
    EXPECT_EQ(plain.editor()->document()->firstBlock().blockFormat().lineHeightType(),
              int(QTextBlockFormat::SingleHeight));
}

TEST(WritingTextView, FindRequestOpensTheFindBarAndStepsThroughMatches)
{
    WritingTextView view({.documentMinimumHeight = std::nullopt, .textInsets = QSizeF(8, 8)});
    ASSERT_TRUE(showAndRequestFind(view, "Draft one. draft two. DRAFT three."));
    EXPECT_FALSE(view.findBar()->isVisible()); // opens on the next turn of the event loop
    ASSERT_TRUE(test::waitUntil([&] { return view.findBar()->isVisible(); }));
    EXPECT_TRUE(view.findBar()->field()->hasFocus());

    QTest::keyClicks(view.findBar()->field(), "draft");
    EXPECT_EQ(view.editor()->textCursor().selectionStart(), 0);
    EXPECT_EQ(view.findBar()->status(), "1 of 3");
    QTest::keyClick(view.findBar()->field(), Qt::Key_Return);
    EXPECT_EQ(view.editor()->textCursor().selectionStart(), 11);
    QTest::keyClick(view.findBar()->field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(view.editor()->textCursor().selectionStart(), 0);
    QTest::keyClick(view.findBar()->field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(view.findBar()->status(), "3 of 3"); // wraps to the last match

    QTest::keyClick(view.findBar()->field(), Qt::Key_Escape);
    EXPECT_FALSE(view.findBar()->isVisible());
    EXPECT_TRUE(view.editor()->hasFocus());

    // The same request again does nothing; a new one opens the bar again.
    view.setFindRequest(1);
    QTest::qWait(20);
    EXPECT_FALSE(view.findBar()->isVisible());
    view.setFindRequest(2);
    ASSERT_TRUE(test::waitUntil([&] { return view.findBar()->isVisible(); }));
}

TEST(WritingTextView, TheCurrentFindMatchStandsOutFromTheOthers)
{
    // Under the paper theme the selection tint is close to the mark of a match.
    WritingTextView view({.documentMinimumHeight = std::nullopt, .textInsets = QSizeF(8, 8)});
    ASSERT_TRUE(showAndRequestFind(view, "oo xx oo xx oo"));
    ASSERT_TRUE(test::waitUntil([&] { return view.findBar()->isVisible(); }));
    QTest::keyClicks(view.findBar()->field(), "oo");
    QTest::keyClick(view.findBar()->field(), Qt::Key_Return);
    ASSERT_EQ(view.findBar()->status(), "2 of 3");

    // The top edge of each match's box, above the letters, shows only its background.
    const auto shade = [&](int position) {
        QTextCursor cursor(view.editor()->document());
        cursor.setPosition(position);
        const QRect box = view.editor()->cursorRect(cursor);
        return view.editor()->viewport()->grab().toImage().pixelColor(box.left() + 4, box.top() + 1);
    };
    const QColor current = shade(6);
    const QColor other = shade(0);
    const int distance = std::abs(current.red() - other.red()) + std::abs(current.green() - other.green())
        + std::abs(current.blue() - other.blue());
    EXPECT_GT(distance, 60) << current.name().toStdString() << " " << other.name().toStdString();

    // Closed, the selection is the plain selection tint again.
    QTest::keyClick(view.findBar()->field(), Qt::Key_Escape);
    EXPECT_EQ(view.editor()->palette().color(QPalette::Highlight), StudioPalette{StudioTheme::paper}.selection());
}

TEST(WritingTextView, DocumentModeCentresAFindMatchBelowTheVisiblePage)
{
    QScrollArea page;
    page.setWidgetResizable(true);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* view = new WritingTextView(documentOptions());
    layout->addWidget(view);
    layout->addSpacing(600); // room below, so that the last line can be centred
    layout->addStretch();
    page.setWidget(content);
    page.resize(400, 200);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    QStringList lines;
    for (int i = 0; i < 60; ++i)
        lines << QString("line %1").arg(i);
    lines << "needle";
    view->setText(lines.join('\n'));
    ASSERT_TRUE(test::waitUntil([&] { return view->height() > 600; }, 2000));
    EXPECT_EQ(page.verticalScrollBar()->value(), 0);

    view->setFindRequest(1);
    ASSERT_TRUE(test::waitUntil([&] { return view->findBar()->isVisible(); }));
    QTest::keyClicks(view->findBar()->field(), "needle");
    const int value = page.verticalScrollBar()->value();
    EXPECT_GT(value, 0);
    const QRect match = view->editor()->cursorRect();
    const int matchInPage = view->editor()->viewport()->mapTo(content, match.center()).y();
    EXPECT_NEAR(matchInPage - value, page.viewport()->height() / 2, match.height() + 2);
}

namespace {

// The columns of the window as it is on screen (the backing store, not a fresh render) that hold
// the colour, within the rows of `area`.
QList<int> columnsWith(QWidget& window, const QRect& area, QRgb colour)
{
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
    QList<int> columns;
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (shown.pixel(x, y) == colour) {
                columns << x;
                break;
            }
        }
    }
    return columns;
}

} // namespace

// Typing repaints only the caret's old and new places and the changed text: on screen the caret
// stands after the last letter typed, and nowhere else.
TEST(WritingTextEdit, TheCaretMovesOnScreenWithTheTypingAndLeavesNoTrace)
{
    QWidget window;
    auto* edit = new WritingTextEdit(&window);
    edit->setGeometry(0, 0, 300, 60);
    edit->setCaretColor(QColor(255, 0, 0));
    window.resize(300, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    const QRgb red = qRgb(255, 0, 0);
    // Letters move the caret with new text; arrows and Home move it over text that stays.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"a", [&] { QTest::keyClicks(edit, QStringLiteral("a")); }},
        {"bcdefgh", [&] { QTest::keyClicks(edit, QStringLiteral("bcdefgh")); }},
        {"Left", [&] { QTest::keyClick(edit, Qt::Key_Left); }},
        {"Left again", [&] { QTest::keyClick(edit, Qt::Key_Left); }},
        {"Home", [&] { QTest::keyClick(edit, Qt::Key_Home); }},
        {"End", [&] { QTest::keyClick(edit, Qt::Key_End); }},
    };
    for (const auto& [what, step] : steps) {
        step();
        QApplication::processEvents();
        const QRect caret = edit->cursorRect();
        const QRect row(0, caret.top(), window.width(), caret.height());
        const QList<int> columns = columnsWith(window, row, red);
        ASSERT_FALSE(columns.isEmpty()) << what;
        // One bar two pixels wide, where the cursor is: none left behind where it was.
        EXPECT_LE(columns.last() - columns.first(), 1) << what;
        EXPECT_LE(std::abs(columns.first() - caret.left()), 1) << what;
    }
}
