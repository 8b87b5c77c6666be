// The newsletter preview driven as a writer would: the page it draws from the block document, the
// pause before a changed body is parsed, links followed by mouse and keyboard (only https and
// mailto open), pictures of the body never fetched; and the preview reached from the newsletter
// editor's own "Preview" segment. Pictures of each state go to test-output/newsletters/.
#include "design/controls/StudioSegmentedControl.h"
#include "editors/ui/LongFormEditorPage.h"
#include "newsletters/ui/NewsletterPreview.h"
#include "platform/preferences/Preferences.h"
#include "platform/preferences/RecoveryCopies.h"
#include "support/MenuClicks.h"
#include "support/PersonInput.h"
#include "support/TestSupport.h"
#include "support/WorkspaceFiles.h"
#include "support/WorkspaceFixture.h"

#include <QAbstractButton>
#include <QDir>
#include <QJsonObject>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

using namespace quillmere;
using newsletters::NewsletterPreview;

namespace {

void picture(QWidget& widget, const QString& name)
{
    test::settleEvents();
    widget.grab().save(QDir(test::outputFolder("newsletters")).filePath("preview-" + name + ".png"));
}

std::unique_ptr<NewsletterPreview> shown()
{
    auto preview = std::make_unique<NewsletterPreview>();
    preview->resize(720, 700);
    preview->show();
    preview->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(preview.get()));
    return preview;
}

QString pageText(const NewsletterPreview& preview) { return preview.page()->document()->toPlainText(); }

// Every link on the page: its text and its address.
QList<QPair<QString, QString>> links(const NewsletterPreview& preview)
{
    QList<QPair<QString, QString>> found;
    for (QTextBlock block = preview.page()->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isAnchor())
                found.append({fragment.text(), fragment.charFormat().anchorHref()});
        }
    }
    return found;
}

// The page's first fragment holding `words`, for its format and where to click it.
QTextFragment fragmentOf(const NewsletterPreview& preview, const QString& words)
{
    for (QTextBlock block = preview.page()->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text().contains(words))
                return it.fragment();
        }
    }
    return {};
}

void click(NewsletterPreview& preview, const QString& words)
{
    const QTextFragment fragment = fragmentOf(preview, words);
    ASSERT_TRUE(fragment.isValid()) << words.toStdString();
    QTextCursor cursor(preview.page()->document());
    cursor.setPosition(fragment.position() + 1);
    // Scrolled into view first, as a reader would.
    preview.page()->setTextCursor(cursor);
    preview.page()->ensureCursorVisible();
    const QRect place = preview.page()->cursorRect(cursor);
    ASSERT_TRUE(test::clickOn(preview.page()->viewport(), Qt::LeftButton, {}, place.center())) << words.toStdString();
}

const QString body = "## What changed\n\n"
                     "Plain words with **strong *and emphasised*** text, `code`, ~~gone~~ and a "
                     "[web link](https://example.com/read), a [mail link](mailto:editor@example.com) and "
                     "[a plain one](http://example.com/insecure).\n\n"
                     "> A quoted line\n> > and a quote inside it\n\n"
                     "3. third\n4. fourth\n5. fifth\n\n"
                     "- one\n- two\n\n"
                     "```swift\nlet veryLongLine = \"" + QString(160, 'x') + "\"\n```\n\n"
                     "```\nno language\n```\n\n"
                     "---\n\n"
                     "![The harbour](https://images.example.com/harbour.png)\n\n"
                     "![](https://images.example.com/untitled.png)\n\n"
                     "![Mail picture](mailto:a@example.com)\n\n"
                     "<script>alert('no')</script>\n\n"
                     "#### Fourth level\n";

} // namespace

TEST(NewsletterPreview, DrawsTheBlocksSendingWouldSend)
{
    auto preview = shown();
    preview->setTitle("");
    preview->setSubtitle("");
    preview->setMarkdown(body);
    const QString text = pageText(*preview);
    EXPECT_TRUE(text.startsWith("Preview\nYour newsletter title\nWhat changed")) << text.toStdString();
    // Ordered markers count from the list's start; bullets are dots.
    for (const char* marker : {"3.", "4.", "5.", "•"})
        EXPECT_TRUE(text.contains(marker)) << marker;
    EXPECT_FALSE(text.contains("6."));
    EXPECT_TRUE(text.contains("swift"));
    EXPECT_TRUE(text.contains("Code\nno language"));
    // Raw HTML is words on the page.
    EXPECT_TRUE(text.contains("<script>alert('no')</script>"));
    // Strong inside emphasis shows both at once; a code span is monospaced in its line.
    const QTextCharFormat both = fragmentOf(*preview, "and emphasised").charFormat();
    EXPECT_EQ(both.fontWeight(), QFont::Bold);
    EXPECT_TRUE(both.fontItalic());
    EXPECT_TRUE(fragmentOf(*preview, "gone").charFormat().fontStrikeOut());
    EXPECT_TRUE(fragmentOf(*preview, "code").charFormat().fontFixedPitch());
    // A level-4 heading is as large as a level-3 one, smaller than the level-2 heading.
    const QFont fourth = fragmentOf(*preview, "Fourth level").charFormat().font();
    const QFont second = fragmentOf(*preview, "What changed").charFormat().font();
    EXPECT_EQ(fourth.pixelSize(), 19);
    EXPECT_EQ(second.pixelSize(), 23);
    // Links: the web and mail links, the pictures with https addresses as links with their text;
    // the plain http link is words only, the mailto picture nothing at all.
    const auto found = links(*preview);
    const QList<QPair<QString, QString>> expected{{"web link", "https://example.com/read"},
                                                  {"mail link", "mailto:editor@example.com"},
                                                  {"🖼 The harbour ↗", "https://images.example.com/harbour.png"},
                                                  {"🖼 Newsletter image ↗", "https://images.example.com/untitled.png"}};
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(text.contains("a plain one"));
    EXPECT_FALSE(text.contains("Mail picture"));
    // A long code line scrolls sideways instead of wrapping.
    EXPECT_TRUE(preview->page()->horizontalScrollBar()->maximum() > 0);
    picture(*preview, "blocks");

    preview->setTitle("Harbour notes");
    preview->setSubtitle("Letters from the quay");
    QImage cover(640, 200, QImage::Format_RGB32);
    cover.fill(QColor(0x2f6f8f));
    preview->setCover(cover);
    EXPECT_TRUE(pageText(*preview).startsWith(QString("Preview\n") + QChar(QChar::ObjectReplacementCharacter)
                                              + "\nHarbour notes\nLetters from the quay\n"));
    picture(*preview, "cover-title-subtitle");
}

// Body pictures are never requested: the page asks nothing of the network or the disk, the cover
// being the one picture, handed over in memory.
TEST(NewsletterPreview, NeverFetchesBodyPictures)
{
    auto preview = shown();
    preview->setMarkdown("![x](https://images.example.com/a.png)\n\n<img src=\"https://images.example.com/b.png\">");
    QTextDocument* document = preview->page()->document();
    for (const char* address : {"https://images.example.com/a.png", "https://images.example.com/b.png"})
        EXPECT_FALSE(document->resource(QTextDocument::ImageResource, QUrl(address)).isValid()) << address;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            EXPECT_FALSE(it.fragment().charFormat().isImageFormat());
    }
}

TEST(NewsletterPreview, FollowsOnlyHttpsAndMailLinks)
{
    auto preview = shown();
    QList<QUrl> opened;
    preview->setLinkOpener([&](const QUrl& link) { opened << link; });
    preview->setMarkdown(body);
    click(*preview, "web link");
    click(*preview, "mail link");
    click(*preview, "a plain one");
    click(*preview, "The harbour");
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://example.com/read"), QUrl("mailto:editor@example.com"),
                                   QUrl("https://images.example.com/harbour.png")}));

    // From the keyboard, on a page read from its top: Tab reaches the first link, Return follows it.
    opened.clear();
    preview->page()->moveCursor(QTextCursor::Start);
    ASSERT_TRUE(test::waitForFocus(preview->page()));
    ASSERT_TRUE(test::pressKey(preview->page(), Qt::Key_Tab));
    ASSERT_TRUE(test::pressKey(preview->page(), Qt::Key_Return));
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.com/read")});
    // Text can be selected across the whole page.
    ASSERT_TRUE(test::pressKey(preview->page(), Qt::Key_A, Qt::ControlModifier));
    EXPECT_TRUE(preview->page()->textCursor().selectedText().contains("fourth"));
}

TEST(NewsletterPreview, ParsesAfterThePauseAndShowsWhyABodyCannotBeSent)
{
    auto preview = shown();
    preview->setTitle("Issue");
    preview->setMarkdown("First");
    EXPECT_TRUE(pageText(*preview).contains("First"));

    // Typing faster than the pause parses only the last text; the old page stays meanwhile.
    int parses = 0;
    QObject::connect(preview.get(), &NewsletterPreview::bodyParsed, [&] { ++parses; });
    preview->setMarkdown("Second");
    preview->setMarkdown("Third");
    EXPECT_TRUE(pageText(*preview).contains("First"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return parses > 0; }));
    QTest::qWait(NewsletterPreview::parsePauseMs + 50);
    EXPECT_EQ(parses, 1);
    EXPECT_TRUE(pageText(*preview).contains("Third"));

    // Too long: the sentence in place of the blocks, title kept; shorter again, the blocks return.
    preview->setMarkdown(QString(200'001, 'a'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview->error().isEmpty(); }));
    EXPECT_EQ(pageText(*preview), "Preview\nIssue\nUse Markdown with up to 200,000 characters.");
    picture(*preview, "too-long");
    preview->setMarkdown("Back again");
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->error().isEmpty(); }));
    EXPECT_EQ(pageText(*preview), "Preview\nIssue\nBack again");
}

class NewsletterEditorPreview : public test::WorkspaceFixture {
protected:
    WorkspaceRecord saved(const QString& body, const QJsonObject& extra = {})
    {
        WorkspaceRecord record = WorkspaceRecord::newRecord("newsletter", projectID, workspace->now());
        record.setText("title", "Harbour notes");
        record.setText("subtitle", "Letters from the quay");
        record.setText("body", body);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            record.fields.insert(it.key(), it.value());
        return workspace->save(record);
    }

    // The newsletter's editor at 1280x720, switched to its preview by a click on "Preview".
    NewsletterPreview* openPreview(const WorkspaceRecord& record)
    {
        editors::LongFormHooks hooks;
        hooks.preferences = preferences.get();
        hooks.recoveryCopies = &copies;
        hooks.onDirty = [](bool) {};
        hooks.close = [] {};
        hooks.notice = [](const QString&) {};
        hooks.openLink = [this](const QUrl& link) { opened << link; };
        page = std::make_unique<editors::LongFormEditorPage>(*workspace, record, hooks);
        page->resize(1280, 720);
        page->show();
        page->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        auto* mode = page->findChild<StudioSegmentedControl*>("longform.mode");
        EXPECT_TRUE(mode);
        QAbstractButton* previewSegment = nullptr;
        for (QAbstractButton* segment : mode ? mode->segments() : QList<QAbstractButton*>())
            if (segment->text() == "Preview")
                previewSegment = segment;
        EXPECT_TRUE(previewSegment);
        if (!previewSegment)
            return nullptr;
        EXPECT_TRUE(test::clickOn(previewSegment));
        auto* preview = page->findChild<NewsletterPreview*>("longform.preview");
        EXPECT_TRUE(preview && QTest::qWaitFor([&] { return preview->isVisible(); }));
        return preview;
    }

    test::TempFolder copiesFolder;
    RecoveryCopies copies{copiesFolder.file("recovery.json")};
    std::unique_ptr<Preferences> preferences = Preferences::temporary();
    QList<QUrl> opened;
    std::unique_ptr<editors::LongFormEditorPage> page;
};

// The editor's "Preview" segment shows the newsletter's blocks on the block document's preview.
TEST_F(NewsletterEditorPreview, TheEditorsPreviewSegmentShowsTheBlocks)
{
    NewsletterPreview* preview = openPreview(saved("Intro with a [link](https://example.com/a).\n\n1. one\n2. two\n\n> quoted"));
    ASSERT_TRUE(preview);
    const QString text = pageText(*preview);
    EXPECT_TRUE(text.startsWith("Preview\nHarbour notes\nLetters from the quay\nIntro with a link.")) << text.toStdString();
    EXPECT_TRUE(text.contains("quoted"));
    click(*preview, "link");
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.com/a")});
    picture(*page, "in-editor");
}

// A cover whose file is gone is said in the cover's place; the title and the body stay.
TEST_F(NewsletterEditorPreview, ACoverWhoseFileIsGoneIsSaidInItsPlace)
{
    const QJsonObject gone{{"file", "0b9e1c52-2f4e-4c35-9a8e-3c1f3b7d9a10.png"}, {"origin", "Attached"}};
    NewsletterPreview* preview = openPreview(saved("Words.", {{"coverImage", gone}}));
    ASSERT_TRUE(preview);
    EXPECT_EQ(pageText(*preview), QString::fromUtf8("Preview\n⚠ Image file is unavailable\nHarbour notes\nLetters from the quay\nWords."));
    picture(*page, "cover-unavailable");

    // Without a cover there is no cover line at all.
    preview->setCover(QImage(), false);
    EXPECT_EQ(pageText(*preview), "Preview\nHarbour notes\nLetters from the quay\nWords.");
}
