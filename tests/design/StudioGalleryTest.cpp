// Renders every control of the design system in each theme and saves the pictures for a person
// to look at (test-output/gallery). The checks are about sizes and role colours, not pixels.
#include "design/controls/PaletteScroller.h"
#include "design/controls/SetupHelpLink.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioChoiceList.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioCopyReference.h"
#include "design/controls/StudioExternalLink.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/controls/StudioGroupBox.h"
#include "design/controls/StudioIconButton.h"
#include "design/controls/StudioIconLabel.h"
#include "design/controls/StudioLabeledChoice.h"
#include "design/controls/StudioMoreMenu.h"
#include "design/controls/StudioNewIdeaButton.h"
#include "design/controls/StudioPage.h"
#include "design/controls/StudioPlatformLabel.h"
#include "design/controls/StudioRow.h"
#include "design/controls/StudioRule.h"
#include "design/controls/StudioScrollView.h"
#include "design/controls/StudioSearchField.h"
#include "design/controls/StudioSegmentedControl.h"
#include "design/controls/StudioToggle.h"
#include "design/theme/PlatformMark.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioIconTable.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioImage.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurface.h"
#include "design/theme/SystemColorScheme.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace quillmere;
namespace Typo = quillmere::QuillmereTypography;

namespace {

// One chip per palette role, painted in that role.
class Swatch final : public QWidget {
public:
    explicit Swatch(StudioRole role)
        : m_role(role)
    {
        // The height is the 28 pixels down to the label plus its 16 pixels; the colour band takes
        // the upper 26.
        setFixedSize(92, 44);
    }
    StudioRole role() const { return m_role; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The palette is looked up at each paint, not stored, so a swatch can be built before the
        // window has its appearance.
        const StudioPalette palette = studioPaletteOf(this);
        painter.fillRect(QRect(0, 0, width(), 26), palette.color(m_role));
        painter.setPen(palette.rule());
        // A one-pixel outline reaches one pixel beyond the given width and height, so both are
        // reduced by one to keep it inside the colour band.
        painter.drawRect(QRect(0, 0, width() - 1, 25));
        painter.setPen(palette.muted());
        painter.setFont(Typo::interfaceFont(11));
        painter.drawText(QRect(0, 28, width(), 16), Qt::AlignLeft | Qt::AlignVCenter, roleName(m_role));
    }

private:
    StudioRole m_role;
};

QLabel* heading(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(Typo::titleFont(20));
    return label;
}

// The widgets must be created with new and have no other owner: the layout gives them to the
// holder, which deletes them. The stretch at the end keeps them packed to the left at their own
// width.
QWidget* row(std::initializer_list<QWidget*> widgets)
{
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (QWidget* widget : widgets)
        layout->addWidget(widget, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return holder;
}

QVariantList platforms()
{
    // The value "none" stands for no filter; the picker built from this list labels it "All
    // platforms" and gives it no image.
    return {QString("none"), QString("x"), QString("linkedin"), QString("instagram"), QString("reddit"),
        QString("tiktok"), QString("substack")};
}

// One window with every control on it. The pointers name the controls the test measures or
// operates; they are placed inside the window and are valid only as long as the gallery, so
// nothing here deletes them.
struct Gallery {
    QWidget window;
    StudioScrollView* scroll = nullptr;
    QList<Swatch*> swatches;
    StudioButton* plain = nullptr;
    StudioButton* prominent = nullptr;
    StudioButton* wide = nullptr;
    StudioGroupBox* group = nullptr;
    StudioChoicePicker* popoverPicker = nullptr;
    QPushButton* qtButton = nullptr;

    Gallery()
    {
        // The whole window is saved as one picture, so it is made tall enough to show far more
        // than a usual screen.
        window.resize(1100, 2000);
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setSpacing(14);

        layout->addWidget(heading("Palette"));
        auto* swatchGrid = new QGridLayout;
        swatchGrid->setHorizontalSpacing(10);
        // The cast needs the roles to be numbered from 0 without gaps up to studioRoleCount. Nine
        // go in a row, so role 10 lands in row 1, column 1.
        for (int i = 0; i < studioRoleCount; ++i) {
            auto* swatch = new Swatch(static_cast<StudioRole>(i));
            swatches.append(swatch);
            swatchGrid->addWidget(swatch, i / 9, i % 9);
        }
        layout->addLayout(swatchGrid);

        layout->addWidget(heading("Type"));
        auto* title = new QLabel("Newsreader titles sit above Geist interface text");
        title->setFont(Typo::titleFont(26));
        auto* body = new QLabel("Body text at 14 points, the default of every view under the appearance.");
        auto* note = new QLabel("Secondary notes at 12 points.");
        note->setFont(Typo::interfaceFont(12));
        // Taking the colour from a palette role rather than setting it lets the note follow
        // whichever theme is applied later.
        note->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(title);
        layout->addWidget(body);
        layout->addWidget(note);

        layout->addWidget(heading("Buttons and toggles"));
        plain = new StudioButton("Save draft");
        prominent = new StudioButton("Publish now", "paperplane");
        prominent->setProminent(true);
        auto* destructive = new StudioButton("Delete");
        destructive->setDestructive(true);
        auto* prominentDestructive = new StudioButton("Delete forever", "trash");
        prominentDestructive->setProminent(true);
        prominentDestructive->setDestructive(true);
        auto* disabled = new StudioButton("Schedule", "calendar");
        // Prominent and disabled are combined here, so the picture shows how the two states look
        // together.
        disabled->setProminent(true);
        disabled->setEnabled(false);
        // A button that is not from the design system shows whether the appearance reaches plain
        // Qt widgets too; the test expects it to be 30 pixels high like the plain studio button.
        qtButton = new QPushButton("Plain Qt button");
        layout->addWidget(row({plain, prominent, destructive, prominentDestructive, disabled, qtButton}));
        wide = new StudioButton("Quick X post");
        // This button is added to the column directly, since the stretch at the end of row() would
        // compete with it for the width.
        wide->setFillsWidth(true);
        layout->addWidget(wide);
        auto* on = new StudioToggle("Post automatically");
        on->setChecked(true);
        auto* off = new StudioToggle("Remind me");
        auto* offDisabled = new StudioToggle("Disabled");
        offDisabled->setEnabled(false);
        // Like the plain button above, this shows how a Qt widget without a studio class looks
        // under the appearance.
        auto* qtCheck = new QCheckBox("Plain Qt check box");
        qtCheck->setChecked(true);
        layout->addWidget(row({on, off, offDisabled, qtCheck, new StudioIconButton("xmark", 30, "Close"),
            new StudioIconButton("sidebar.left", 30, "Toggle sidebar"), new StudioMoreMenu("More actions", 30),
            new StudioNewIdeaButton, new StudioCopyReference("PRO-014")}));

        layout->addWidget(heading("Rows, cards and rules"));
        auto* rows = new QWidget;
        // The fixed width stops the rows from taking the space that the group and the cards need
        // beside them.
        rows->setFixedWidth(260);
        auto* rowLayout = new QVBoxLayout(rows);
        rowLayout->setSpacing(3);
        const QStringList names{"Post ideas", "Schedule", "Published"};
        for (int i = 0; i < names.size(); ++i) {
            auto* item = new StudioRow;
            auto* content = new StudioIconLabel(StudioImage::symbol(i == 0 ? "newspaper" : i == 1 ? "calendar.badge.clock" : "paperplane"), names[i]);
            content->setContentsMargins(10, 6, 10, 6);
            item->setContent(content);
            item->setFixedHeight(32);
            // Only the middle row is selected, with an unselected neighbour on each side, while
            // the indicator is switched on for all three.
            item->setSelected(i == 1);
            item->setIndicator(true);
            rowLayout->addWidget(item);
        }
        group = new StudioGroupBox("Posting hours");
        auto* rule = new StudioRule;
        group->contentLayout()->addWidget(new QLabel("Weekdays from 9:00 to 17:00."));
        // The rule sits between the text and the input, so the picture shows it inside the margins
        // of the group.
        group->contentLayout()->addWidget(rule);
        auto* input = new QLineEdit;
        input->setPlaceholderText("Add a note");
        // The input is an ordinary QLineEdit that gets its look from this call, not from a class
        // of its own.
        studioInput(input);
        group->contentLayout()->addWidget(input);
        auto* card = new StudioSurface(14);
        card->setFixedSize(200, 120);
        // Both cards have the same size and radius and differ only in their fill, so the two can
        // be compared side by side.
        auto* paperCard = new StudioSurface(14);
        paperCard->setFill(StudioRole::paper);
        paperCard->setFixedSize(200, 120);
        layout->addWidget(row({rows, group, card, paperCard}));

        layout->addWidget(heading("Marks and links"));
        auto* marks = new QWidget;
        auto* markLayout = new QHBoxLayout(marks);
        markLayout->setSpacing(12);
        for (const char* name : {"x", "linkedin", "instagram", "reddit", "tiktok", "substack", "claude-mark",
                 "openai-mark", "gemini", "youtube", "news", "unknown-agent"}) {
            // Each mark gets a symbol name as well: the newspaper for "news" and a link for all
            // others, including "unknown-agent".
            auto* mark = new PlatformMark(name, QString(name) == "news" ? "newspaper" : "link");
            mark->setFixedSize(14, 14);
            // The marks take a role and not a colour, so one gallery definition serves every
            // theme.
            mark->setRole(StudioRole::icon);
            markLayout->addWidget(mark);
        }
        markLayout->addStretch(1);
        layout->addWidget(marks);
        layout->addWidget(row({new StudioPlatformLabel("x", "Quick X post"), new StudioPlatformLabel("linkedin", "LinkedIn"),
            new StudioPlatformLabel("news", "News"), new StudioExternalLink("Developer portal", QUrl("https://developer.x.com")),
            new SetupHelpLink("How to connect", "connections", "Connecting accounts")}));
        auto* search = new StudioSearchField("Search drafts");
        search->setFixedWidth(260);
        layout->addWidget(row({search}));

        layout->addWidget(heading("Choices"));
        // The choices are plain values and the function turns each into its label. The selection
        // is set by value, so it has to equal one of the entries in the list.
        auto* segmented = new StudioSegmentedControl({QString("Queue"), QString("Calendar"), QString("History")},
            [](const QVariant& v) { return v.toString(); });
        segmented->setSelection(QString("Calendar"));
        auto* labeled = new StudioLabeledChoice("Theme", {QString("Graphite"), QString("Warm Paper"), QString("Native Light")},
            [](const QVariant& v) { return v.toString(); });
        labeled->setSelection(QString("Warm Paper"));
        labeled->setFixedWidth(420);
        // The values are integers and only the label is padded, so 0 appears as "00"; the
        // selection below is therefore the number 30 and not a text.
        auto* minutes = new StudioLabeledChoice("Minute", {0, 15, 30, 45, 50},
            [](const QVariant& v) { return QString::asprintf("%02d", v.toInt()); });
        minutes->setSelection(30);
        minutes->setFixedWidth(260);
        popoverPicker = new StudioChoicePicker("Filter by platform", platforms(),
            [](const QVariant& v) { return v.toString() == "none" ? QString("All platforms") : v.toString(); },
            [](const QVariant& v) -> std::optional<StudioImage> {
                // An empty optional means an entry without an image, which puts a row with no mark
                // among rows that have one.
                if (v.toString() == "none")
                    return std::nullopt;
                return PlatformMark::image(v.toString());
            });
        popoverPicker->setSelection(QString("linkedin"));
        auto* filter = new StudioFilterMenu("Status", "All drafts");
        layout->addWidget(row({segmented, popoverPicker, filter}));
        layout->addWidget(labeled);
        layout->addWidget(minutes);
        layout->addStretch(1);

        // The page goes in last, once the column is complete. The window is passed as the parent,
        // so the scroll view is deleted with it.
        scroll = new StudioScrollView(Qt::Vertical, &window);
        scroll->setContent(new StudioPage(column));
        auto* windowLayout = new QVBoxLayout(&window);
        // Without margins the scroll view fills the window. The test relies on this when it
        // expects the viewport to be exactly one scroll bar narrower than the window and the pixel
        // at (8, 8) to be canvas.
        windowLayout->setContentsMargins(0, 0, 0, 0);
        windowLayout->addWidget(scroll);
    }
};

// Every symbol of the icon table in a grid, for checking the icon set by eye.
class IconSheet final : public QWidget {
public:
    IconSheet()
    {
        const int count = int(std::size(studioIconTable));
        // Twelve cells of 28 pixels and a margin of 8 on each side make 352 pixels across. Adding
        // 11 before dividing rounds the rows up, so 13 icons take two rows and a height of 72.
        setFixedSize(12 * 28 + 16, ((count + 11) / 12) * 28 + 16);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const StudioPalette palette = studioPaletteOf(this);
        // The sheet fills its own background, because it is grabbed alone and not inside a themed
        // window.
        painter.fillRect(rect(), palette.canvas());
        painter.setRenderHint(QPainter::Antialiasing);
        int i = 0;
        for (const StudioIconEntry& entry : studioIconTable) {
            // The index gives column and row: entry 13 is in column 1, row 1, so its cell starts
            // at (36, 36). Taking 6 pixels off each side leaves 16 by 16 for the icon.
            const QRectF cell(8 + (i % 12) * 28, 8 + (i / 12) * 28, 28, 28);
            StudioIcons::paint(painter, cell.adjusted(6, 6, -6, -6),
                QString::fromUtf8(entry.symbol.data(), qsizetype(entry.symbol.size())), palette.icon());
            ++i;
        }
    }
};

void save(const QPixmap& picture, const QString& name)
{
    // A fatal failure leaves only this helper; the test that called it goes on with its next step.
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(QDir(test::outputFolder("gallery")).filePath(name)));
}

} // namespace

TEST(StudioGallery, EveryControlInEachTheme)
{
    // Each theme gets a new gallery, so no state of a control, such as an open list, carries over
    // from the theme before.
    for (StudioTheme theme : allStudioThemes) {
        SCOPED_TRACE(rawValue(theme).toStdString());
        // "Match System" follows the desktop (light without a portal).
        const StudioPalette palette{resolve(theme, SystemColorScheme::shared().scheme())};
        Gallery gallery;
        studioAppearance(&gallery.window, palette);
        gallery.window.show();
        // Showing the window queues events; they are handled here so that the sizes and pixels
        // below are read after the layout has settled.
        QApplication::processEvents();

        // Sizes the controls promise.
        EXPECT_EQ(gallery.plain->height(), 30);
        EXPECT_EQ(gallery.prominent->height(), 35);
        EXPECT_EQ(gallery.wide->height(), 36);
        EXPECT_EQ(gallery.qtButton->height(), 30);
        // This holds only while the vertical scroll bar takes up its own strip instead of lying
        // over the content.
        EXPECT_EQ(gallery.scroll->viewport()->width(), gallery.window.width() - studioScrollBarThickness);

        // Role colours where the controls show them.
        for (Swatch* swatch : gallery.swatches) {
            const QImage chip = swatch->grab().toImage();
            // The sample lies inside the 26-pixel colour band, clear of its outline and the label.
            // rgb() reports an opaque value on both sides, so a difference in transparency is not
            // noticed.
            EXPECT_EQ(chip.pixelColor(40, 12).rgb(), palette.color(swatch->role()).rgb()) << roleName(swatch->role()).toStdString();
        }
        const QImage card = gallery.group->grab().toImage();
        // The middle of the top edge is sampled because it is away from the corners; the second
        // sample, six pixels in from the right edge, must already show the fill.
        EXPECT_EQ(card.pixelColor(card.width() / 2, 0).rgb(), palette.rule().rgb());
        EXPECT_EQ(card.pixelColor(card.width() - 6, card.height() / 2).rgb(), palette.surface().rgb());

        const QPixmap picture = gallery.window.grab();
        // A grabbed picture is measured in device pixels, so this equality needs a device pixel
        // ratio of 1.
        EXPECT_EQ(picture.size(), gallery.window.size());
        EXPECT_EQ(picture.toImage().pixelColor(8, 8).rgb(), palette.canvas().rgb());
        save(picture, "gallery-" + rawValue(theme) + ".png");

        gallery.popoverPicker->toggleChoices();
        // The list must exist after the toggle, and the check is fatal because the following lines
        // dereference it.
        ASSERT_TRUE(gallery.popoverPicker->choiceList());
        QApplication::processEvents();
        const QPixmap list = gallery.popoverPicker->choiceList()->grab();
        EXPECT_GE(list.width(), StudioChoiceList::minimumListWidth);
        save(list, "choice-list-" + rawValue(theme) + ".png");
        // The second toggle closes the list before the gallery is destroyed.
        gallery.popoverPicker->toggleChoices();

        // The sheet is never shown, as grab() renders it off screen. The appearance has to be
        // applied first, because the palette is read while painting.
        IconSheet icons;
        studioAppearance(&icons, palette);
        save(icons.grab(), "icons-" + rawValue(theme) + ".png");
    }
}
