// Renders the date-time, tab and writing controls in each theme and saves the pictures under the
// build folder's test output ("gallery"), for a person to look at. The assertions cover sizes and
// the palette roles the controls draw with, not pictures.
// Keys and clicks go to the control under test through QTest: its own handling of them is the point.

#include "design/controls/StudioDateTimePicker.h"
#include "design/controls/StudioScheduleCalendar.h"
#include "design/controls/StudioTabButton.h"
#include "design/controls/StudioTabs.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "design/writing/WritingTextEdit.h"
#include "design/writing/ReplyWritingField.h"
#include "design/writing/WritingTextView.h"
#include "design/writing/StudioWritingAssistant.h"
#include "design/writing/StudioXPostEditor.h"
#include "design/writing/WritingFindBar.h"

#include "model/XThreadText.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include "WritingRequestFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace quillmere;

namespace {

// A fixed zone and locale keep the picker's dates and texts independent of the settings of the
// machine that runs the test.
const QTimeZone berlin("Europe/Berlin");
const QLocale english(QLocale::English, QLocale::UnitedStates);

QDateTime at(int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi), berlin); }

// The theme a gallery picture shows; "system" follows a light desktop here.
StudioPalette paletteFor(StudioTheme theme) { return StudioPalette{resolve(theme, ColorScheme::light)}; }

// A window in the theme's appearance around one control.
struct Host {
    explicit Host(StudioTheme theme, int width)
        : theme(theme)
    {
        window = std::make_unique<QWidget>();
        layout = new QVBoxLayout(window.get());
        // This margin keeps a strip of bare window around the control, which the canvas check in
        // the date-time test samples.
        layout->setContentsMargins(16, 16, 16, 16);
        studioAppearance(window.get(), paletteFor(theme));
        // With the width fixed, only the height is left for show() to work out.
        window->setFixedWidth(width);
    }

    // Must run before save() and before any size check, since layout settles here. ASSERT_TRUE
    // needs a void function, and its failure ends show() alone, not the test that called it.
    void show()
    {
        window->adjustSize();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();
        // Text views know their height only once laid out at their real width.
        const int fitted = window->heightForWidth(window->width());
        // heightForWidth() is -1 when nothing in the layout ties its height to its width; the size
        // from adjustSize() then stands.
        if (fitted > 0)
            window->resize(window->width(), fitted);
        QCoreApplication::processEvents();
    }

    // Writes control-theme.png and returns the same image for pixel checks. A failed write is
    // reported without ending the test, so those checks still run.
    QImage save(const QString& control)
    {
        const QImage image = window->grab().toImage();
        const QString file =
            QDir(test::outputFolder(QStringLiteral("gallery"))).filePath(control + "-" + rawValue(theme) + ".png");
        EXPECT_TRUE(image.save(file)) << file.toStdString();
        return image;
    }

    StudioTheme theme;
    std::unique_ptr<QWidget> window;
    QVBoxLayout* layout;
};

QColor pixel(const QImage& image, QWidget* window, QWidget* child, QPoint inChild)
{
    // Widget coordinates are logical while the image is in device pixels: at a ratio of 2, the
    // window point (10, 20) is read at (20, 40).
    const QPoint p = child->mapTo(window, inChild) * image.devicePixelRatio();
    return image.pixelColor(p);
}

// The parameter is the theme, so each test below runs once per entry of allStudioThemes.
class WritingControlsGallery : public ::testing::TestWithParam<StudioTheme> {};

} // namespace

TEST_P(WritingControlsGallery, DateTimePicker)
{
    Host host(GetParam(), 360);
    // The host's layout gives the control to the window as its parent, so the window deletes it;
    // the other tests rely on this too.
    auto* picker = new StudioDateTimePicker(
        {.includesMinute = true, .includesFiveMinuteShortcut = true, .zone = berlin, .locale = english});
    // Pins the current time four days before the selection, so the run date cannot change the
    // picture and today is not the selected day.
    picker->setClock([] { return at(2027, 1, 18, 15, 0); });
    // 22 January 2027 is a Friday, so it belongs in the sixth column of a week starting on Sunday.
    picker->calendar()->model().setFirstDayOfWeek(Qt::Sunday);
    picker->setSelection(at(2027, 1, 22, 9, 30));
    host.layout->addWidget(picker);
    host.show();
    const QImage image = host.save("date-time-picker");

    const StudioPalette palette = paletteFor(GetParam());
    StudioScheduleCalendar* calendar = picker->calendar();
    EXPECT_EQ(calendar->width(), 207);
    // The rectangle is in the calendar's own coordinates, which pixel() maps to the window. The
    // sample below sits 3 in from the left edge at mid-height, away from the middle of the cell.
    const QRect selected = calendar->cellRect(QDate(2027, 1, 22));
    EXPECT_EQ(selected.size(), QSize(27, 21));
    // The selected day is filled with accentStrong; the window shows the canvas.
    EXPECT_EQ(pixel(image, host.window.get(), calendar, QPoint(selected.left() + 3, selected.center().y())),
              palette.accentStrong());
    // (2, 2) lies inside the 16-wide margin, where no control covers the window.
    EXPECT_EQ(image.pixelColor(2, 2), palette.canvas());
    // Text colours are read from the palette, because smoothed glyph edges blend with the
    // background in a picture.
    EXPECT_EQ(picker->timeZoneLabel()->palette().color(QPalette::WindowText), palette.muted());
}

TEST_P(WritingControlsGallery, Tabs)
{
    Host host(GetParam(), 460);
    auto* tabs = new StudioTabs;
    const QVariantList keys{QStringLiteral("x"), QStringLiteral("linkedin"), QStringLiteral("news")};
    // Only x gets a text of its own and a four-digit number; the other keys serve as their own
    // text and get 3. One picture so covers a wide and a narrow number.
    tabs->setTabs(
        keys, [](const QVariant& v) { return v.toString() == "x" ? QString("X") : v.toString(); },
        [](const QVariant& v) { return v.toString() == "x" ? 1234 : 3; }, [](const QVariant& v) { return v.toString(); });
    tabs->setSelection(QStringLiteral("x"));
    host.layout->addWidget(tabs);
    host.show();
    host.save("tabs");
    EXPECT_EQ(tabs->height(), 48);
    // A lower bound, as the exact height may vary with the font.
    for (auto* button : tabs->buttons())
        EXPECT_GE(button->height(), 29);
}

TEST_P(WritingControlsGallery, XPostEditor)
{
    Host host(GetParam(), 520);
    auto* editor = new StudioXPostEditor;
    editor->setArticles({{"PRA-001", "Why small tools win"}});
    // Two separators make three posts, hence three fields. The first has 59 characters, the second
    // carries a marker naming the article set above, and the third has 290, enough to turn its
    // counter to the danger colour while the first stays muted.
    editor->setDraft(QString("Small tools beat big platforms when they respect your time.") + XThreadText::separator +
                         "Here is what I learned shipping one.\n[[X article: PRA-001]]" + XThreadText::separator +
                         QString(290, 'a'),
                     "thread");
    host.layout->addWidget(editor);
    host.show();
    host.save("x-post-editor");
    const StudioPalette palette = paletteFor(GetParam());
    EXPECT_EQ(editor->fields().size(), 3);
    EXPECT_GE(editor->fields()[0]->textView()->height(), 41);
    EXPECT_EQ(editor->counter(0)->palette().color(QPalette::WindowText), palette.muted());
    EXPECT_EQ(editor->counter(2)->palette().color(QPalette::WindowText), palette.danger());
}

TEST_P(WritingControlsGallery, WritingTextViewWithFindBar)
{
    Host host(GetParam(), 420);
    // Without a document minimum the view scrolls and reports no height for its width, so the
    // minimum of 160 below gives the picture its height.
    auto* view = new WritingTextView({.documentMinimumHeight = std::nullopt, .textInsets = QSizeF(12, 10), .lineSpacing = 3});
    view->setMinimumHeight(160);
    view->setText("A draft about writing tools.\n\nWriting is rewriting; the draft is where the writing starts.");
    host.layout->addWidget(view);
    host.show();
    // The bar opens on a later turn of the event loop, so the test waits for it before typing into
    // its field.
    view->setFindRequest(1);
    ASSERT_TRUE(test::waitUntil([&] { return view->findBar()->isVisible(); }));
    QTest::keyClicks(view->findBar()->field(), "writing");
    QCoreApplication::processEvents();
    host.save("writing-text-view");
    EXPECT_EQ(view->editor()->palette().color(QPalette::Text), paletteFor(GetParam()).ink());
    // Case is ignored, so the capital "Writing" that opens the second paragraph is also among the
    // four.
    EXPECT_EQ(view->findBar()->status(), "1 of 4"); // "rewriting" counts too
}

TEST_P(WritingControlsGallery, WritingAssistant)
{
    Host host(GetParam(), 420);
    auto* panel = new StudioWritingAssistant;
    panel->setAgent("claude");
    // The fixture dereferences the parsed state, so the last argument must be a raw value the
    // State enum knows. This request has a date and the pending one has none, which puts both
    // forms in the picture.
    auto acted = test::companionRequest("a1", "Tighten the opening.", QString("2027-01-18T10:00:00Z"),
                                                     "actedOn");
    auto pending = test::companionRequest("p1", "Keep the second link.", std::nullopt, "pending");
    // Only the pending request gets a withdraw action; the coroutine finishes at once without
    // doing anything.
    pending.withdraw = []() -> QCoro::Task<void> { co_return; };
    panel->setRequests({acted, pending});
    panel->setReply(QString("I shortened the first paragraph and kept every link."));
    // The click and the prompt text come before the panel joins the window, so show() measures it
    // with both in place.
    panel->addButton()->click();
    panel->promptField()->setPlainText("Make the ending less abrupt.");
    host.layout->addWidget(panel);
    host.show();
    host.save("writing-assistant");
    const StudioPalette palette = paletteFor(GetParam());
    EXPECT_EQ(panel->counterLabel()->palette().color(QPalette::WindowText), palette.muted());
    EXPECT_LE(panel->requestList()->height(), 160);
    // The agent was set in lower case; the title shows it capitalised.
    EXPECT_EQ(panel->headerTitle(), "Ask Claude");
}

TEST_P(WritingControlsGallery, ReplyWritingField)
{
    Host host(GetParam(), 420);
    // The counter is a ready-made label handed to the field, so its text is fixed here.
    auto* field = new ReplyWritingField("Opening post", "x.postText.0", new QLabel("42/280"));
    field->setText("One field of a thread, growing with its text.\nA second line.");
    host.layout->addWidget(field);
    host.show();
    host.save("reply-writing-field");
    EXPECT_GE(field->textView()->height(), 41);
}

INSTANTIATE_TEST_SUITE_P(Themes, WritingControlsGallery, ::testing::ValuesIn(allStudioThemes),
                         [](const ::testing::TestParamInfo<StudioTheme>& info) {
                             // Test names allow only letters, digits and underscores, so a raw
                             // value like a-b becomes a_b. Picture file names keep the hyphen.
                             return rawValue(info.param).replace('-', '_').toStdString();
                         });
