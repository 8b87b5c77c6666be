// Keys and clicks go to the control under test through QTest: its own handling of them is the point.
#include "design/controls/PaletteScroller.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioPage.h"
#include "design/controls/StudioPageLayout.h"
#include "design/controls/StudioRow.h"
#include "design/controls/StudioScrollView.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioFocusRing.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioStyle.h"
#include "support/PersonInput.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QFocusFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <QVBoxLayout>

using namespace quillmere;
namespace Typo = quillmere::QuillmereTypography;

namespace {
// Renders the widget anew on each call and reads one pixel of the picture. At a device pixel ratio
// of 1 the coordinates are the widget's own.
QColor pixel(QWidget& widget, int x, int y)
{
    return widget.grab().toImage().pixelColor(x, y);
}
} // namespace

TEST(StudioAppearance, InstallsPaletteFontAndStyle)
{
    QWidget root;
    auto* child = new QLabel("text", &root);
    studioAppearance(&root, StudioPalette{StudioTheme::graphite});
    EXPECT_TRUE(qobject_cast<StudioStyle*>(QApplication::style()));
    // The child existed before the appearance was installed and is never styled itself, so its
    // theme, colours and font have to come down from the root.
    EXPECT_EQ(studioPaletteOf(child).theme, StudioTheme::graphite);
    EXPECT_EQ(child->palette().color(QPalette::WindowText), StudioPalette{StudioTheme::graphite}.ink());
    EXPECT_EQ(child->palette().color(QPalette::PlaceholderText), StudioPalette{StudioTheme::graphite}.muted());
    EXPECT_EQ(child->font().pixelSize(), 14);
    // Graphite draws the platform's own controls dark, whatever the desktop uses.
    EXPECT_LT(child->palette().color(QPalette::Base).lightness(), 60);
    EXPECT_LT(child->palette().color(QPalette::Window).lightness(), 60);

    // Installing another theme on the same root must replace the former one in the children too,
    // with nothing of graphite left behind.
    studioAppearance(&root, StudioPalette{StudioTheme::light});
    EXPECT_EQ(studioPaletteOf(child).theme, StudioTheme::light);
    EXPECT_GT(child->palette().color(QPalette::Base).lightness(), 200);
    EXPECT_EQ(child->palette().color(QPalette::Base), StudioPalette{StudioTheme::light}.surface());
    studioAppearance(&root, StudioPalette{StudioTheme::paper});
    // The base colour comes from a different palette entry here: paper() for the paper theme,
    // surface() for the light one.
    EXPECT_EQ(child->palette().color(QPalette::Base), StudioPalette{StudioTheme::paper}.paper());
}

TEST(StudioAppearance, PlainControlsTakeTheStudioLook)
{
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    auto* button = new QPushButton("Save");
    auto* toggle = new QCheckBox("Post automatically");
    auto* group = new QGroupBox("Posting hours");
    auto* inside = new QLabel("inside");
    (new QVBoxLayout(group))->addWidget(inside);
    layout->addWidget(button);
    layout->addWidget(toggle);
    layout->addWidget(group);
    const StudioPalette paper{StudioTheme::paper};
    studioAppearance(&root, paper);
    root.resize(400, 300);
    root.show();
    // The layout gives the controls their places once the window is shown, so the geometry read
    // below depends on these events having run.
    QApplication::processEvents();

    EXPECT_EQ(button->sizeHint().height(), 30);
    EXPECT_EQ(toggle->sizeHint().height(), 30);
    // Like any action-style control they keep their ideal width in a wider column.
    EXPECT_EQ(button->width(), button->sizeHint().width());
    EXPECT_EQ(toggle->width(), toggle->sizeHint().width());
    // The whole capsule of a plain toggle takes the click, up to its trailing padding.
    toggle->setFixedSize(toggle->sizeHint());
    QApplication::processEvents();
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(toggle->width() - 6, toggle->height() / 2));
    EXPECT_TRUE(toggle->isChecked());
    button->resize(button->sizeHint());
    // The capsule's fill at its middle row, clear of the text: the paper theme's control fill.
    const QColor fill = pixel(*button, 4, button->height() / 2);
    EXPECT_NEAR(fill.red(), paper.control().red(), 3);
    EXPECT_NEAR(fill.green(), paper.control().green(), 3);
    // The corner lies outside the capsule's rounded end, so the canvas has to show there and not
    // the fill.
    EXPECT_EQ(pixel(*button, 0, 0).rgb(), paper.canvas().rgb());

    // A Qt button's own icon is kept, beside its text.
    QPixmap dot(14, 14);
    dot.fill(Qt::red);
    auto* withIcon = new QPushButton(QIcon(dot), "Save", &root);
    withIcon->resize(withIcon->sizeHint());
    // The icon adds its own width of 14 and a gap of 8, making this button 22 wider than the same
    // one without an icon.
    EXPECT_EQ(withIcon->sizeHint().width(), button->sizeHint().width() + 14 + 8);
    const QImage drawn = withIcon->grab().toImage();
    // The icon starts 12 in from the leading edge; half its width more, 12 + 7 = 19, is its middle
    // column.
    EXPECT_EQ(drawn.pixelColor(12 + 7, withIcon->height() / 2), QColor(Qt::red));

    // The group box is a titled card: contents 16 points in, below the title.
    EXPECT_EQ(inside->geometry().left(), 16);
    EXPECT_EQ(inside->geometry().top(), 16 + QFontMetrics(Typo::interfaceFont(14, QFont::DemiBold)).height() + 12);
    // QRect::right() is left + width - 1, hence the extra 1. In a group 300 wide, contents from 16
    // and 268 wide have their right at 283, and 300 - 283 - 1 = 16.
    EXPECT_EQ(group->width() - inside->geometry().right() - 1, 16);
    // Four points above the bottom edge is inside the 16-point margin, so this reads the card's
    // own fill and not the label.
    EXPECT_EQ(pixel(*group, group->width() / 2, group->height() - 4).rgb(), paper.surface().rgb());
}

TEST(StudioAppearance, TextInputsSitOnTheInputFill)
{
    for (StudioTheme theme : {StudioTheme::paper, StudioTheme::graphite}) {
        QWidget root;
        auto* field = new QLineEdit(&root);
        // The field is marked as an input before any theme is installed, so its fill has to follow
        // a palette that arrives later.
        studioInput(field);
        const StudioPalette palette{theme};
        studioAppearance(&root, palette);
        field->resize(200, field->sizeHint().height());
        EXPECT_GE(field->height(), 30);
        // The expected colours are written out instead of being read from the palette, so a change
        // to the palette's own value is noticed here as well.
        const QColor expected = theme == StudioTheme::paper ? QColor(0xFA, 0xF7, 0xF1) : QColor(0x20, 0x21, 0x25);
        EXPECT_EQ(pixel(*field, 100, field->height() - 3).rgb(), expected.rgb()) << rawValue(theme).toStdString();
    }
}

TEST(StudioPage, ColumnWidthAndPlacement)
{
    struct Case {
        int width, contentWidth, contentLeft;
    };
    // The column is at most 1416 wide and centred, with 36 of padding at each side and 28 above
    // and below. At 1000 the content gets 1000 - 72 = 928. At 2000 the column starts at (2000 -
    // 1416) / 2 = 292, so the content starts at 328. 1416 is the widest page with nothing left
    // over at the sides. At 60 the padding alone exceeds the width, and the content is held at 0
    // instead of -12.
    for (const Case& c : {Case{1000, 928, 36}, Case{2000, 1344, 292 + 36}, Case{1416, 1344, 36}, Case{60, 0, 36}}) {
        const QRect content = StudioPageLayout::contentRect(QRect(0, 0, c.width, 500));
        EXPECT_EQ(content.width(), c.contentWidth) << c.width;
        EXPECT_EQ(content.left(), c.contentLeft) << c.width;
        EXPECT_EQ(content.top(), 28);
        EXPECT_EQ(content.height(), 500 - 56);
    }

    auto* content = new QLabel("page");
    StudioPage page(content);
    page.resize(2000, 600);
    page.show();
    QApplication::processEvents();
    // The 2000 case again, now laid out by a real page: the left edge is 292 + 36 = 328 and the
    // height 600 - 56 = 544.
    EXPECT_EQ(content->geometry(), QRect(328, 28, 1344, 544));

    // Narrower content keeps to the column's leading edge.
    auto* narrow = new QLabel("narrow");
    narrow->setMaximumWidth(300);
    StudioPage narrowPage(narrow);
    narrowPage.resize(1000, 400);
    narrowPage.show();
    QApplication::processEvents();
    // The label uses 300 of the 928 points on offer; centred, it would start at 36 + 314 = 350.
    EXPECT_EQ(narrow->geometry().left(), 36);
    EXPECT_EQ(narrow->width(), 300);
}

TEST(StudioPage, ScrollsInsideAPaletteScrollView)
{
    auto* content = new QLabel("page");
    content->setMinimumHeight(2000);
    StudioScrollView* view = StudioPage::scrolling(content);
    // Of the 1016 points, 16 go to the scroller beside the page, which leaves the 1000 that the
    // content's expected width is worked out from.
    view->resize(1016, 600);
    view->show();
    QApplication::processEvents();
    ASSERT_TRUE(view->verticalScroller());
    EXPECT_TRUE(view->verticalScroller()->isScrollable());
    EXPECT_EQ(content->geometry().left(), 36);
    EXPECT_EQ(content->width(), 1000 - 72);
    // The content's 2000 plus 28 above and below make 2056, well over the view's 600, which is why
    // the scroller has something to scroll.
    EXPECT_EQ(view->content()->height(), 2000 + 56);
    // The view is given no parent here, so the test has to delete it.
    delete view;
}

// Each kind of control, reached with Tab, shows a ring in the theme's strong accent just outside its
// edge; a button pressed with the mouse shows none.
TEST(StudioAppearance, EveryControlShowsAFocusRingInEveryTheme)
{
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    // The margins and the spacing keep clear canvas around each control, so a point 2 above its
    // edge meets the ring and not a neighbour.
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    auto* button = new StudioButton(QStringLiteral("Save"));
    auto* row = new StudioRow;
    row->setMinimumHeight(32);
    auto* field = new QLineEdit(QStringLiteral("A title"));
    studioInput(field);
    auto* toggle = new QCheckBox(QStringLiteral("Post automatically"));
    auto* choice = new QComboBox;
    choice->addItems({QStringLiteral("X"), QStringLiteral("LinkedIn")});
    auto* tool = new QToolButton;
    tool->setText(QStringLiteral("More"));
    tool->setFocusPolicy(Qt::StrongFocus);
    // The controls join the window in the order of this list, which makes it the Tab order too.
    // The loop below relies on that: each press of Tab must land on the next entry.
    const QList<QWidget*> controls{button, row, field, toggle, choice, tool};
    for (QWidget* control : controls)
        layout->addWidget(control, 0, Qt::AlignLeft);
    const QString out = test::outputFolder(QStringLiteral("keyboard"));
    for (StudioTheme theme : {StudioTheme::paper, StudioTheme::graphite, StudioTheme::light}) {
        studioAppearance(&root, StudioPalette{theme});
        root.resize(360, 420);
        root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
        QApplication::setActiveWindow(&root);
        // A click gives a button the focus without a ring.
        ASSERT_TRUE(test::clickOn(toggle));
        // The toggle was clicked first so that the focus is off the button, should the window have
        // put it there; this click is then what brings it.
        ASSERT_TRUE(test::clickOn(button));
        ASSERT_TRUE(button->hasFocus());
        // The picture without any ring, which each later picture is compared with.
        const QImage clicked = root.grab().toImage();
        // Shift+Tab from the first control wraps round to the last, so the next Tab reaches the
        // button by key and the loop can start with it.
        ASSERT_TRUE(test::pressKey(&root, Qt::Key_Tab, Qt::ShiftModifier));
        ASSERT_TRUE(tool->hasFocus());
        for (QWidget* control : controls) {
            ASSERT_TRUE(test::pressKey(&root, Qt::Key_Tab));
            ASSERT_TRUE(control->hasFocus()) << control->metaObject()->className();
            const QImage ringed = root.grab().toImage();
            // Two points above the top edge, in the middle: the ring's straight part.
            const QPoint above(control->geometry().center().x(), control->geometry().top() - 2);
            const QColor ring = ringed.pixelColor(above);
            const QColor accent = StudioPalette{theme}.accentStrong();
            EXPECT_NE(ring.rgb(), clicked.pixelColor(above).rgb()) << control->metaObject()->className();
            // The differences of the three channels are added up and may reach 24, for example 8
            // in each.
            EXPECT_LE(std::abs(ring.red() - accent.red()) + std::abs(ring.green() - accent.green())
                    + std::abs(ring.blue() - accent.blue()), 24)
                << control->metaObject()->className() << " " << rawValue(theme).toStdString();
            // Only the part of the class name after the last "::" is used, which keeps colons out
            // of the file name.
            ringed.save(out + QStringLiteral("/%1-%2.png").arg(QString::fromLatin1(control->metaObject()->className()).split(QStringLiteral("::")).last(), rawValue(theme)));
        }
        // The same spot above the clicked button must be bare canvas: it had the focus at that
        // moment, but from the mouse.
        EXPECT_EQ(clicked.pixelColor(QPoint(button->geometry().center().x(), button->geometry().top() - 2)),
            StudioPalette{theme}.canvas());
    }
}

// The file dialog Qt draws itself (no native one here): its buttons show "Open", not "&Open", and
// a plain button's "&&" is one ampersand; its file list shows every column whole.
TEST(StudioAppearance, TheFileDialogReadsAsWritten)
{
    QWidget root;
    studioAppearance(&root, StudioPalette{StudioTheme::paper});
    auto* marked = new QPushButton("&Open", &root);
    EXPECT_EQ(marked->sizeHint().width(), QPushButton("Open").sizeHint().width()) << "the mnemonic mark takes no room";
    EXPECT_GT(QPushButton("R&&D").sizeHint().width(), QPushButton("RD").sizeHint().width()) << "\"&&\" is an ampersand";

    QTemporaryDir folder;
    // Both names match the dialog's *.md filter, so two rows are expected, and the long one puts
    // the width of the name column to the test.
    for (const char* name : {"A long chapter name for the spring newsletter.md", "notes.md"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("words");
    }
    QFileDialog dialog(&root, QStringLiteral("Import Markdown"), folder.path(), QStringLiteral("Markdown (*.md)"));
    // The tree, its header and the button box looked up below are widgets of Qt's own dialog, so
    // this has to be set before the dialog is shown.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // This object name is the one Qt gives the detail list inside its dialog.
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    // The file model reads the folder in the background, so its rows can arrive some time after
    // the window is shown.
    ASSERT_TRUE(test::waitUntil([&] { return list->model() && list->model()->rowCount(list->rootIndex()) == 2; }));
    QApplication::processEvents();
    dialog.grab().save(test::outputFolder(QStringLiteral("design")) + QStringLiteral("/file-dialog.png"));
    QPushButton* accept = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    ASSERT_NE(accept, nullptr);
    // The text itself keeps its mark, which gives the button its Alt shortcut; only the measured
    // width leaves it out.
    EXPECT_EQ(accept->text(), QStringLiteral("&Open"));
    EXPECT_EQ(accept->sizeHint().width(), QPushButton("Open").sizeHint().width());
    const QHeaderView* header = list->header();
    int columns = 0;
    for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section))
            continue;
        columns += header->sectionSize(section);
        const QString title = list->model()->headerData(section, Qt::Horizontal).toString();
        EXPECT_GE(header->sectionSize(section), QFontMetrics(header->font()).horizontalAdvance(title) + 16) << title.toStdString();
        // Every cell's text fits its column (the names beside their icon).
        for (int row = 0; row < 2; ++row) {
            const QModelIndex cell = list->model()->index(row, section, list->rootIndex());
            const int text = QFontMetrics(list->font()).horizontalAdvance(cell.data().toString());
            // The first column needs 24 points beyond its text because the icon stands there too;
            // the others need 8.
            EXPECT_GE(header->sectionSize(section), text + (section == 0 ? 24 : 8)) << cell.data().toString().toStdString();
        }
    }
    // Widening the columns until every text fits would not be enough by itself: their sum must
    // also stay within the view, or the last ones could be reached only by scrolling sideways.
    EXPECT_LE(columns, list->viewport()->width()) << "every column shows whole";
}
