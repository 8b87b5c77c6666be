// Keys and clicks go to the control under test through QTest: its own handling of them is the point.
#include "design/controls/SetupHelpLink.h"
#include "design/controls/StudioCopyReference.h"
#include "design/controls/StudioExternalLink.h"
#include "design/controls/StudioLinks.h"
#include "design/controls/StudioMoreMenu.h"
#include "design/controls/StudioNewIdeaButton.h"
#include "design/controls/StudioPlatformLabel.h"
#include "design/controls/StudioSearchField.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioImage.h"
#include "design/theme/StudioPalette.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using namespace quillmere;

namespace {
// Collects addresses in a list for as long as it lives, instead of handing them to a browser. The
// opener is shared by all of StudioLinks and holds a pointer to this object, so the object must
// stay where it was built, and the destructor replaces the opener before the list goes.
struct OpenedLinks {
    QList<QUrl> opened;
    OpenedLinks()
    {
        StudioLinks::setOpenerForTesting([this](const QUrl& url) { opened.append(url); });
    }
    ~OpenedLinks() { StudioLinks::setOpenerForTesting({}); }
};
} // namespace

TEST(StudioExternalLink, OpensOnlyWebAddresses)
{
    OpenedLinks links;
    EXPECT_TRUE(StudioLinks::open(QUrl("https://developer.x.com/en/portal")));
    EXPECT_TRUE(StudioLinks::open(QUrl("http://example.com")));
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "quillmere://open", "https://", "", "ftp://example.com"})
        EXPECT_FALSE(StudioLinks::open(QUrl(refused))) << refused;
    // Only the two accepted addresses reached the opener; a refusal returns false without calling
    // it.
    EXPECT_EQ(links.opened.size(), 2);

    QWidget root;
    studioAppearance(&root, StudioPalette{StudioTheme::paper});
    auto* link = new StudioExternalLink("Developer portal", QUrl("https://developer.x.com/en/portal"), &root);
    root.show();
    // No layout sizes the link here, so it gets its own preferred size before the click is aimed
    // at its centre.
    link->resize(link->sizeHint());
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    // The third entry has to come from the click. Without it, last() would return an address
    // opened earlier.
    ASSERT_EQ(links.opened.size(), 3);
    EXPECT_EQ(links.opened.last(), QUrl("https://developer.x.com/en/portal"));
}

TEST(SetupHelpLink, AddressTooltipAndAccessibility)
{
    OpenedLinks links;
    QWidget root;
    studioAppearance(&root, StudioPalette{StudioTheme::light});
    auto* help = new SetupHelpLink("Set up X", "x-developer-app", "How to create an X developer app", &root);
    // The second constructor argument becomes the fragment of the help address.
    EXPECT_EQ(help->destination(), QUrl("https://quillmere.app/help#x-developer-app"));
    // The tooltip adds the note about the browser, while the accessible name stays the bare
    // description.
    EXPECT_EQ(help->toolTip(), "How to create an X developer app (opens in your browser)");
    EXPECT_EQ(help->accessibleName(), "How to create an X developer app");
    root.show();
    help->resize(help->sizeHint());
    QTest::mouseClick(help, Qt::LeftButton, {}, help->rect().center());
    // Comparing the whole list also proves that one click opens the address once.
    EXPECT_EQ(links.opened, QList<QUrl>{QUrl("https://quillmere.app/help#x-developer-app")});
}

// The copied look comes from comparing the reference shown with the one copied last. It is no flag
// that a new reference clears: after copying PRO-001, a change to PRO-002 brings back the copy
// symbol, and a return to PRO-001 shows the checkmark again without another click.
TEST(StudioCopyReference, CopiedStateFollowsTheClipboardAndTheReference)
{
    QWidget root;
    studioAppearance(&root, StudioPalette{StudioTheme::paper});
    auto* copy = new StudioCopyReference("PRO-001", &root);
    EXPECT_EQ(copy->objectName(), "content.copyID");
    EXPECT_EQ(copy->accessibleName(), "Copy ID PRO-001");
    EXPECT_EQ(copy->toolTip(), "Copy ID PRO-001");
    EXPECT_EQ(copy->image(), StudioImage::symbol("doc.on.doc"));
    root.show();
    copy->resize(copy->sizeHint());
    QTest::mouseClick(copy, Qt::LeftButton, {}, copy->rect().center());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "PRO-001");
    EXPECT_EQ(copy->copiedReference(), QString("PRO-001"));
    EXPECT_EQ(copy->image(), StudioImage::symbol("checkmark"));
    EXPECT_EQ(copy->accessibleName(), "Copied PRO-001");

    copy->setReference("PRO-002");
    EXPECT_EQ(copy->image(), StudioImage::symbol("doc.on.doc"));
    EXPECT_EQ(copy->accessibleName(), "Copy ID PRO-002");
    copy->setReference("PRO-001"); // the one copied last
    EXPECT_EQ(copy->image(), StudioImage::symbol("checkmark"));
}

TEST(StudioSmallViews, NewIdeaMoreMenuSearchAndPlatformLabel)
{
    QWidget root;
    studioAppearance(&root, StudioPalette{StudioTheme::graphite});
    auto* idea = new StudioNewIdeaButton(&root);
    EXPECT_EQ(idea->objectName(), "idea.new");
    EXPECT_EQ(idea->text(), "New idea");
    EXPECT_EQ(idea->accessibleName(), "Draft a new idea");
    EXPECT_EQ(idea->image(), StudioImage::symbol("plus"));

    auto* more = new StudioMoreMenu("More actions", 28, &root);
    more->actions()->addAction("Duplicate");
    EXPECT_EQ(more->size(), QSize(28, 28));
    EXPECT_EQ(more->toolTip(), "More actions");
    EXPECT_EQ(more->accessibleName(), "More actions");
    // The button pops up the very menu that actions() returns, so an action added there needs no
    // further step to appear.
    EXPECT_EQ(more->menu(), more->actions());

    auto* search = new StudioSearchField("Search drafts", &root);
    // Has to exist before the typing starts, since a spy records only what is emitted after it is
    // connected.
    QSignalSpy typed(search, &StudioSearchField::textChanged);
    root.show();
    search->resize(200, search->sizeHint().height());
    EXPECT_GE(search->height(), 30);
    EXPECT_EQ(search->field()->placeholderText(), "Search drafts");
    search->setFocus();
    // The keys go to the inner field, the widget that edits the text. Its changes come out through
    // the outer control's signal, once per letter: six for "thread".
    QTest::keyClicks(search->field(), "thread");
    EXPECT_EQ(search->text(), "thread");
    EXPECT_EQ(typed.count(), 6);
    EXPECT_EQ(search->field()->palette().color(QPalette::PlaceholderText), StudioPalette{StudioTheme::graphite}.muted());

    // The identifier is matched with its case: "news" has a symbol of its own, while "News" gets
    // the general "link" one.
    StudioPlatformLabel news("news", "News");
    StudioPlatformLabel otherCase("News", "News");
    StudioPlatformLabel linkedin("linkedin", "LinkedIn");
    EXPECT_EQ(news.fallback(), "newspaper");
    EXPECT_EQ(otherCase.fallback(), "link");
    EXPECT_EQ(linkedin.accessibleName(), "LinkedIn");
    EXPECT_GE(linkedin.sizeHint().width(), 14 + 8);
}
