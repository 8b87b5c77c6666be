// Keys and clicks go to the control under test through QTest: its own handling of them is the point.
#include "design/controls/StudioFilterMenu.h"
#include "design/controls/StudioSymbolButton.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "design/writing/WritingTextEdit.h"
#include "design/writing/ReplyWritingField.h"
#include "design/writing/WritingTextView.h"
#include "design/writing/StudioXPostEditor.h"

#include "model/XThreadText.h"
#include "support/MenuClicks.h"
#include "support/TestSupport.h"

#include <QAbstractEventDispatcher>
#include <QKeyEvent>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

const QString sep = XThreadText::separator;

// The item whose text reads as `text` in the menu.
QAction* menuItem(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->iconText() == text)
            return action;
    return nullptr;
}

// Follows the editor's reports back into its inputs, as an owner holding the text would.
struct Owner {
    explicit Owner(StudioXPostEditor& editor)
        : editor(editor)
    {
        QObject::connect(&editor, &StudioXPostEditor::textEdited, [this](const QString& t) {
            text = t;
            order << "text";
        });
        QObject::connect(&editor, &StudioXPostEditor::formatEdited, [this](const QString& f) {
            format = f;
            order << "format";
        });
    }
    StudioXPostEditor& editor;
    QString text;
    QString format;
    QStringList order;
};

// Runs the event loop until a pass finds nothing to do; false when it is still busy after
// `passes` passes, as a layout that keeps asking for itself would be.
bool settles(int passes = 300)
{
    for (int i = 0; i < passes; ++i)
        if (!QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents))
            return true;
    return false;
}

// Types `text` as one keystroke, as an input method or a compose key would.
void typeText(QWidget* target, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
}

// The editor in a scrolling page, as the draft studio shows it.
struct Page {
    Page()
    {
        area.setWidgetResizable(true);
        area.setWidget(editor);
        area.resize(900, 700);
    }
    QScrollArea area;
    StudioXPostEditor* editor = new StudioXPostEditor;
};

} // namespace

TEST(StudioXPostEditor, ShowsOneFieldPerPartWithTitlesIdentifiersAndCounters)
{
    StudioXPostEditor editor;
    editor.setOpeningLimit(25000);
    editor.setDraft("First.\n\nSecond.\n\nThird.", "thread");
    const auto fields = editor.fields();
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields[0]->title(), "Opening post");
    EXPECT_EQ(fields[2]->title(), "Follow-up reply 2");
    EXPECT_EQ(fields[1]->textView()->objectName(), "x.postText.1");
    EXPECT_EQ(fields[1]->text(), "Second.");
    EXPECT_EQ(editor.counter(0)->text(), "6/25000");
    EXPECT_EQ(editor.counter(1)->text(), "7/280");
    EXPECT_EQ(fields[0]->findButton()->toolTip(), "Find in opening post");
    EXPECT_EQ(editor.formatChoice()->objectName(), "x.postType");
    EXPECT_EQ(editor.formatChoice()->value(), "Thread");
    EXPECT_FALSE(editor.removeButton(0));
    EXPECT_TRUE(editor.removeButton(1));
}

TEST(StudioXPostEditor, TypingRewritesTheThreadWithSeparatorsAndKeepsArticles)
{
    StudioXPostEditor editor;
    Owner owner(editor);
    editor.setDraft("First.\n\nSecond\n[[X article: PRA-001]]", "followup");
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    WritingTextView* reply = editor.fields()[1]->textView();
    EXPECT_EQ(reply->text(), "Second");
    reply->setFocusRequest(1);
    reply->editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(reply->editor(), "!");
    EXPECT_EQ(owner.text, "First." + sep + "Second!\n[[X article: PRA-001]]");
    EXPECT_EQ(owner.order, QStringList{"text"});
    EXPECT_EQ(editor.counter(1)->text(), QString("%1/280").arg(7 + 1 + 23));
    // Each keystroke refreshes the format menu; it keeps one group of items, not one per refresh.
    QTest::keyClicks(reply->editor(), "abc");
    EXPECT_EQ(editor.formatChoice()->choices()->findChildren<QActionGroup*>().size(), 1);
}

TEST(StudioXPostEditor, FormatMenuRewritesTextBeforeFormat)
{
    StudioXPostEditor editor;
    Owner owner(editor);
    editor.setDraft("\n Just one post \n", "post");
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    ASSERT_TRUE(test::clickMenuItem(editor.formatChoice(), "Thread"));
    EXPECT_EQ(owner.text, "Just one post" + sep + sep);
    EXPECT_EQ(owner.format, "thread");
    EXPECT_EQ(owner.order, (QStringList{"text", "format"}));
    EXPECT_EQ(editor.fields().size(), 3);

    // The same option again changes nothing.
    ASSERT_TRUE(test::clickMenuItem(editor.formatChoice(), "Thread"));
    EXPECT_EQ(owner.order.size(), 2);
}

TEST(StudioXPostEditor, LinkedArticleDisablesFormatsAndShowsItsTitle)
{
    StudioXPostEditor editor;
    Owner owner(editor);
    editor.setArticles({{"PRA-001", "Long read"}});
    editor.setDraft("a" + sep + "b" + sep + "c", "thread");
    QPushButton* menu = editor.articleMenu(1);
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->isHidden());
    EXPECT_EQ(menu->text(), "Link X article");
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    ASSERT_TRUE(test::clickMenuItem(menu, "Long read · PRA-001"));
    EXPECT_EQ(owner.text, "a" + sep + "b\n[[X article: PRA-001]]" + sep + "c");
    EXPECT_EQ(editor.articleMenu(1)->text(), "Long read");
    EXPECT_FALSE(menuItem(editor.formatChoice()->choices(), "Single post")->isEnabled());
    EXPECT_FALSE(menuItem(editor.formatChoice()->choices(), "Post with reply")->isEnabled());
    EXPECT_TRUE(menuItem(editor.formatChoice()->choices(), "Thread")->isEnabled());
    ASSERT_TRUE(test::clickMenuItem(editor.articleMenu(1), "Unlink article"));
    EXPECT_EQ(owner.text, "a" + sep + "b" + sep + "c");

    // Titles read as written in the menu.
    editor.setArticles({{"PRA-002", "Q&A night"}});
    ASSERT_TRUE(menuItem(editor.articleMenu(1)->menu(), "Q&A night · PRA-002"));
    ASSERT_TRUE(test::clickMenuItem(editor.articleMenu(1), "Q&A night · PRA-002"));
    EXPECT_EQ(editor.articleMenu(1)->text(), "Q&A night");
    EXPECT_TRUE(editor.articleMenu(1)->shortcut().isEmpty());
    ASSERT_TRUE(test::clickMenuItem(editor.articleMenu(1), "Unlink article"));

    editor.setArticles({});
    EXPECT_TRUE(editor.articleMenu(1)->isHidden());
}

TEST(StudioXPostEditor, AddAndRemoveReplies)
{
    StudioXPostEditor editor;
    Owner owner(editor);
    editor.setDraft("Opening", "post");
    ASSERT_TRUE(editor.addReplyButton()->isEnabled());
    EXPECT_EQ(editor.addReplyButton()->objectName(), "x.addReply");
    editor.addReplyButton()->click();
    EXPECT_EQ(owner.text, "Opening" + sep);
    EXPECT_EQ(owner.format, "followup");
    EXPECT_EQ(editor.fields().size(), 2);
    EXPECT_FALSE(editor.addReplyButton()->isEnabled()); // the new reply is empty

    editor.removeButton(1)->click();
    EXPECT_EQ(owner.text, "Opening");
    EXPECT_EQ(owner.format, "post");
    EXPECT_EQ(editor.fields().size(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(editor.findChildren<ReplyWritingField*>().size(), 1);
}

TEST(StudioXPostEditor, CounterTurnsDangerOverTheLimit)
{
    StudioXPostEditor editor;
    editor.setDraft(QString(281, 'a'), "post");
    const QColor over = editor.counter(0)->palette().color(QPalette::WindowText);
    editor.setDraft(QString(280, 'a'), "post");
    const QColor within = editor.counter(0)->palette().color(QPalette::WindowText);
    const StudioPalette palette = studioPaletteOf(&editor);
    EXPECT_EQ(over, palette.danger());
    EXPECT_EQ(within, palette.muted());
}

TEST(StudioXPostEditor, FollowsAThemeChangeOfTheTreeAroundIt)
{
    QWidget window;
    studioAppearance(&window, StudioPalette{StudioTheme::graphite});
    auto* layout = new QVBoxLayout(&window);
    auto* editor = new StudioXPostEditor;
    layout->addWidget(editor);
    editor->setDraft("Hello", "post");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(editor->counter(0)->palette().color(QPalette::WindowText), StudioPalette{StudioTheme::graphite}.muted());
    studioAppearance(&window, StudioPalette{StudioTheme::paper});
    EXPECT_EQ(editor->counter(0)->palette().color(QPalette::WindowText), StudioPalette{StudioTheme::paper}.muted());
}

TEST(StudioXPostEditor, LongPostSettlesAndCountsEveryKeystroke)
{
    // 25,000 UTF-16 units in paragraphs; one emoji (two units, weight 2) and one CJK letter
    // (one unit, weight 2) make the weight one more than the length.
    QString text;
    for (int i = 0; text.size() < 24997; ++i)
        text += QString("Paragraph %1 of a long post, written to fill the opening.\n\n").arg(i);
    text = text.left(24997) + QString::fromUtf8("\U0001F600\u8A9E");
    ASSERT_EQ(text.size(), 25000);

    Page page;
    Owner owner(*page.editor);
    page.editor->setOpeningLimit(25000);
    page.editor->setDraft(text, "post");
    page.area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page.area));
    ASSERT_TRUE(settles());
    EXPECT_EQ(page.editor->counter(0)->text(), "25001/25000");

    // A resize lays the whole text out again, once.
    page.area.resize(700, 700);
    ASSERT_TRUE(settles());

    WritingTextView* view = page.editor->fields()[0]->textView();
    view->setFocusRequest(1);
    view->editor()->moveCursor(QTextCursor::End);
    QTest::keyClick(view->editor(), Qt::Key_Backspace);
    ASSERT_TRUE(settles());
    EXPECT_EQ(page.editor->counter(0)->text(), "24999/25000");
    EXPECT_EQ(page.editor->counter(0)->palette().color(QPalette::WindowText), studioPaletteOf(page.editor).muted());
    QTest::keyClicks(view->editor(), "ab");
    ASSERT_TRUE(settles());
    EXPECT_EQ(owner.text, text.chopped(1) + "ab");
    EXPECT_EQ(page.editor->counter(0)->text(), "25001/25000");
    EXPECT_EQ(page.editor->counter(0)->palette().color(QPalette::WindowText), studioPaletteOf(page.editor).danger());
    // The field grew with the text; its height is the one its own layout gives.
    EXPECT_EQ(view->height(), view->heightForWidth(view->width()));
}

TEST(StudioXPostEditor, KeystrokeInAThreadTouchesOnlyItsOwnRow)
{
    QStringList posts;
    for (int i = 0; i < 25; ++i)
        posts << QString("Post %1 of the thread.").arg(i);
    Page page;
    Owner owner(*page.editor);
    page.editor->setDraft(posts.join(sep), "thread");
    page.area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page.area));
    ASSERT_EQ(page.editor->fields().size(), 25);
    // Marks on the rows that must stay as they are.
    for (int i : {0, 11, 13, 24})
        page.editor->counter(i)->setText("untouched");

    WritingTextView* view = page.editor->fields()[12]->textView();
    view->setFocusRequest(1);
    view->editor()->moveCursor(QTextCursor::End);
    typeText(view->editor(), QString::fromUtf8("\u00E9"));
    typeText(view->editor(), QString::fromUtf8("\U0001F600"));
    posts[12] += QString::fromUtf8("\u00E9\U0001F600");
    EXPECT_EQ(owner.text, posts.join(sep));
    // 22 letters, "é" weighing 1 and the emoji (two UTF-16 units) weighing 2.
    EXPECT_EQ(page.editor->counter(12)->text(), "25/280");
    for (int i : {0, 11, 13, 24})
        EXPECT_EQ(page.editor->counter(i)->text(), "untouched") << i;

    // A change from outside that moves words from one post to the next recounts both.
    posts[3] += " More";
    posts[4].remove(0, 5);
    page.editor->setDraft(posts.join(sep), "thread");
    EXPECT_EQ(page.editor->counter(3)->text(), QString("%1/280").arg(posts[3].size()));
    EXPECT_EQ(page.editor->counter(4)->text(), QString("%1/280").arg(posts[4].size()));
    EXPECT_EQ(page.editor->fields()[4]->text(), posts[4]);
    EXPECT_EQ(page.editor->counter(0)->text(), "untouched");

    // Pasting a separator splits the post: every row after it shifts and is counted afresh.
    QStringList three{"One", "Two", "Three"};
    page.editor->setDraft(three.join(sep), "thread");
    page.editor->fields()[1]->textView()->editor()->moveCursor(QTextCursor::End);
    page.editor->fields()[1]->textView()->editor()->insertPlainText(sep + "Two and a half");
    ASSERT_EQ(page.editor->fields().size(), 4);
    EXPECT_EQ(owner.text, QStringList({"One", "Two", "Two and a half", "Three"}).join(sep));
    EXPECT_EQ(page.editor->fields()[3]->text(), "Three");
    EXPECT_EQ(page.editor->counter(2)->text(), "14/280");
    EXPECT_EQ(page.editor->counter(3)->text(), "5/280");
}
