#include "design/controls/StudioFilterMenu.h"
#include "design/controls/StudioSymbolButton.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "design/writing/MacDocumentTextView.h"
#include "design/writing/MacReplyWritingField.h"
#include "design/writing/MacWritingTextView.h"
#include "design/writing/StudioXPostEditor.h"

#include "model/XThreadText.h"
#include "support/TestSupport.h"

#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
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
    MacWritingTextView* reply = editor.fields()[1]->textView();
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
    menuItem(editor.formatChoice()->choices(), "Thread")->trigger();
    EXPECT_EQ(owner.text, "Just one post" + sep + sep);
    EXPECT_EQ(owner.format, "thread");
    EXPECT_EQ(owner.order, (QStringList{"text", "format"}));
    EXPECT_EQ(editor.fields().size(), 3);

    // The same option again changes nothing.
    menuItem(editor.formatChoice()->choices(), "Thread")->trigger();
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
    menuItem(menu->menu(), "Long read · PRA-001")->trigger();
    EXPECT_EQ(owner.text, "a" + sep + "b\n[[X article: PRA-001]]" + sep + "c");
    EXPECT_EQ(editor.articleMenu(1)->text(), "Long read");
    EXPECT_FALSE(menuItem(editor.formatChoice()->choices(), "Single post")->isEnabled());
    EXPECT_FALSE(menuItem(editor.formatChoice()->choices(), "Post with reply")->isEnabled());
    EXPECT_TRUE(menuItem(editor.formatChoice()->choices(), "Thread")->isEnabled());
    menuItem(editor.articleMenu(1)->menu(), "Unlink article")->trigger();
    EXPECT_EQ(owner.text, "a" + sep + "b" + sep + "c");

    // Titles read as written in the menu.
    editor.setArticles({{"PRA-002", "Q&A night"}});
    ASSERT_TRUE(menuItem(editor.articleMenu(1)->menu(), "Q&A night · PRA-002"));
    menuItem(editor.articleMenu(1)->menu(), "Q&A night · PRA-002")->trigger();
    EXPECT_EQ(editor.articleMenu(1)->text(), "Q&A night");
    EXPECT_TRUE(editor.articleMenu(1)->shortcut().isEmpty());
    menuItem(editor.articleMenu(1)->menu(), "Unlink article")->trigger();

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
    EXPECT_EQ(editor.findChildren<MacReplyWritingField*>().size(), 1);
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
