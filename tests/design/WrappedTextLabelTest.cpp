#include "design/controls/WrappedTextLabel.h"
#include "design/theme/QuillmereTypography.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <utility>

using namespace quillmere;

namespace {

// A label as Qt measures it, set up as WrappedTextLabel sets itself up.
std::unique_ptr<QLabel> qtLabel(const QString& text)
{
    auto label = std::make_unique<QLabel>();
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setText(text);
    return label;
}

// Every size a layout asks of the label is the one Qt gives the same label.
void expectSameSizes(const QLabel& ours, const QLabel& qt, const QString& what)
{
    EXPECT_EQ(ours.sizeHint(), qt.sizeHint()) << qPrintable(what);
    EXPECT_EQ(ours.minimumSizeHint(), qt.minimumSizeHint()) << qPrintable(what);
    for (int width : {0, 1, 40, 120, 333, 587, 2000, QWIDGETSIZE_MAX})
        EXPECT_EQ(ours.heightForWidth(width), qt.heightForWidth(width)) << qPrintable(what) << " at " << width;
}

const QString paragraph = QStringLiteral(
    "Draft 12 talks about small tools, owning your folder and shipping in public. Draft 12 talks about small "
    "tools, owning your folder and shipping in public. Draft 12 talks about small tools, owning your folder and "
    "shipping in public. Draft 12 talks about small tools.");

} // namespace

TEST(WrappedTextLabel, MeasuresAsQtMeasuresTheSameLabel)
{
    const QStringList texts{
        QString(),
        QStringLiteral("Word"),
        QStringLiteral("A short line."),
        paragraph,
        paragraph + QStringLiteral("\n\nA second paragraph.\nAnd a line of its own."),
        QStringLiteral("See https://example.com/a/very/long/address/that/no/line/can/hold/whole/at/all?with=query "
                       "and more words after it."),
        QStringLiteral("Tabs\tbetween\twords, and trailing spaces   "),
        QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd, and some Latin words after the Hebrew ones."),
        QStringLiteral("Emoji \U0001F600 and accents: \u00e9t\u00e9, na\u00efve, \u0141\u00f3d\u017a."),
    };
    for (const QString& text : texts) {
        WrappedTextLabel ours(text);
        const auto qt = qtLabel(text);
        expectSameSizes(ours, *qt, QStringLiteral("plain: ") + text.left(20));

        // The body text of a post: its own font and margins around the text.
        const QFont font = QuillmereTypography::interfaceFont(17);
        for (QLabel* label : {static_cast<QLabel*>(&ours), qt.get()}) {
            label->setFont(font);
            label->setContentsMargins(3, 5, 7, 2);
            label->setMargin(4);
        }
        expectSameSizes(ours, *qt, QStringLiteral("styled: ") + text.left(20));

        // A minimum width, set before the first measure (Qt keeps the hints it gave before).
        WrappedTextLabel narrowest(text);
        const auto qtNarrowest = qtLabel(text);
        for (QLabel* label : {static_cast<QLabel*>(&narrowest), qtNarrowest.get()})
            label->setMinimumWidth(150);
        expectSameSizes(narrowest, *qtNarrowest, QStringLiteral("minimum width: ") + text.left(20));
    }
}

TEST(WrappedTextLabel, FollowsItsTextFontAndAlignment)
{
    WrappedTextLabel ours(paragraph);
    const auto qt = qtLabel(paragraph);
    expectSameSizes(ours, *qt, QStringLiteral("first text"));

    // Each change is measured afresh, not answered from the sizes of what was shown before.
    for (QLabel* label : {static_cast<QLabel*>(&ours), qt.get()})
        label->setText(paragraph + paragraph);
    expectSameSizes(ours, *qt, QStringLiteral("longer text"));
    for (QLabel* label : {static_cast<QLabel*>(&ours), qt.get()})
        label->setFont(QuillmereTypography::interfaceFont(26));
    expectSameSizes(ours, *qt, QStringLiteral("larger font"));
    for (QLabel* label : {static_cast<QLabel*>(&ours), qt.get()})
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    expectSameSizes(ours, *qt, QStringLiteral("right aligned"));

    // Set up otherwise, the label is measured by Qt itself, and still follows each change.
    for (QLabel* label : {static_cast<QLabel*>(&ours), qt.get()}) {
        label->setFrameShape(QFrame::Box);
        label->setIndent(12);
    }
    expectSameSizes(ours, *qt, QStringLiteral("framed"));
    for (QLabel* label : {static_cast<QLabel*>(&ours), qt.get()})
        label->setText(paragraph);
    expectSameSizes(ours, *qt, QStringLiteral("framed, shorter text"));
}

TEST(WrappedTextLabel, PlainLabelKeepsQtsHeightsUntilItChanges)
{
    WrappedTextLabel ours(paragraph, WrappedTextLabel::Selection::plain);
    QLabel qt(paragraph);
    qt.setTextFormat(Qt::PlainText);
    qt.setWordWrap(true);
    EXPECT_EQ(ours.textInteractionFlags(), qt.textInteractionFlags());
    EXPECT_EQ(ours.focusPolicy(), qt.focusPolicy());
    expectSameSizes(ours, qt, QStringLiteral("plain label"));
    const auto change = [&](const std::function<void(QLabel&)>& edit, const char* what) {
        edit(ours);
        edit(qt);
        expectSameSizes(ours, qt, QString::fromLatin1(what));
    };
    change([](QLabel& label) { label.setText(QStringLiteral("Short.")); }, "text");
    change([](QLabel& label) { label.setFont(QuillmereTypography::interfaceFont(20)); }, "font");
    change([](QLabel& label) { label.setMargin(6); }, "margin");
    change([](QLabel& label) { label.setIndent(9); }, "indent");
    change([](QLabel& label) { label.setText(paragraph); }, "longer text");
    change([](QLabel& label) { label.setContentsMargins(4, 4, 4, 4); }, "contents margins");
}

TEST(WrappedTextLabel, PaintsOnceForEachNewText)
{
    // Counts the paints the label gets.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new WrappedTextLabel(paragraph);
    layout->addWidget(label);
    layout->addStretch(1);
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    label->installEventFilter(&counter);

    for (const QString& text : QStringList{paragraph + paragraph, QStringLiteral("Short now."), paragraph}) {
        counter.paints = 0;
        label->setText(text);
        // Until nothing is left to do: the layouts settle and the window is painted.
        for (int round = 0; round < 20; ++round)
            QCoreApplication::processEvents();
        EXPECT_EQ(counter.paints, 1) << qPrintable(text.left(20));
        EXPECT_EQ(label->height(), label->heightForWidth(label->width())) << "the label is as high as its text";
    }
}

TEST(WrappedTextLabel, PaintsItsTextAsQtPaintsTheSameLabel)
{
    struct Case {
        QString text;
        Qt::Alignment alignment;
        QPalette::ColorRole role;
        bool enabled;
    };
    const QString rtl = QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd, and Latin after it.");
    for (const Case& c : {Case{paragraph, Qt::AlignLeft | Qt::AlignVCenter, QPalette::WindowText, true},
             Case{paragraph + QStringLiteral("\n\nMore."), Qt::AlignLeft | Qt::AlignTop, QPalette::PlaceholderText, true},
             Case{QStringLiteral("Short."), Qt::AlignRight | Qt::AlignBottom, QPalette::WindowText, true},
             Case{rtl, Qt::AlignLeft | Qt::AlignVCenter, QPalette::Text, false}}) {
        WrappedTextLabel ours(c.text);
        const auto qt = qtLabel(c.text);
        for (QLabel* label : {static_cast<QLabel*>(&ours), qt.get()}) {
            label->setFont(QuillmereTypography::interfaceFont(17));
            label->setAlignment(c.alignment);
            label->setForegroundRole(c.role);
            label->setEnabled(c.enabled);
            label->setMargin(3);
            label->resize(320, 400);
        }
        EXPECT_EQ(ours.grab().toImage(), qt->grab().toImage()) << qPrintable(c.text.left(20));

        if (!c.enabled || c.alignment != (Qt::AlignLeft | Qt::AlignVCenter))
            continue;
        // A selection made with the mouse, across the middle of the text, is shown as Qt shows it.
        const auto selected = [](QLabel& label) {
            label.show();
            label.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&label));
            QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(10, 196));
            QTest::mouseMove(&label, QPoint(200, 204));
            QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(200, 204));
            EXPECT_TRUE(label.hasSelectedText());
            const QImage shown = label.grab().toImage();
            label.hide();
            return shown;
        };
        EXPECT_EQ(selected(ours), selected(*qt)) << "selected: " << qPrintable(c.text.left(20));
    }
}

// A label whose column decides its width prefers its smallest size, keeps Qt's heights for every
// width, and in a scroll area's column is laid out exactly as a label that prefers its text's width.
TEST(WrappedTextLabel, AColumnDecidedLabelPrefersItsSmallestSizeAndLaysOutTheSame)
{
    WrappedTextLabel decided(paragraph);
    decided.setColumnDecidesWidth(true);
    const auto qt = qtLabel(paragraph);
    EXPECT_EQ(decided.sizeHint(), qt->minimumSizeHint());
    EXPECT_EQ(decided.minimumSizeHint(), qt->minimumSizeHint());
    for (int width : {0, 40, 333, 587, QWIDGETSIZE_MAX})
        EXPECT_EQ(decided.heightForWidth(width), qt->heightForWidth(width)) << width;

    const auto column = [](bool decides) {
        auto scroll = std::make_unique<QScrollArea>();
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        auto* label = new WrappedTextLabel(paragraph + QLatin1Char(' ') + paragraph);
        label->setColumnDecidesWidth(decides);
        layout->addWidget(label);
        layout->addStretch(1);
        scroll->setWidget(page);
        scroll->resize(420, 200);
        scroll->show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return std::make_pair(std::move(scroll), label);
    };
    const auto [decidedScroll, decidedLabel] = column(true);
    const auto [preferredScroll, preferredLabel] = column(false);
    EXPECT_EQ(decidedLabel->geometry(), preferredLabel->geometry());
    EXPECT_EQ(decidedScroll->widget()->size(), preferredScroll->widget()->size());
}

// A column-decided label works its one-line height out from a layout at another width; for every
// kind of text it still gives Qt's smallest size, and Qt's height at every width, in the body's
// own font and margins.
TEST(WrappedTextLabel, AColumnDecidedLabelMeasuresEveryTextAsQt)
{
    const QStringList texts{
        QStringLiteral("Word"),
        paragraph + QStringLiteral("\n\nA second paragraph.\nAnd a line of its own."),
        QStringLiteral("\n\nBlank lines before and after\n\n"),
        QStringLiteral("See https://example.com/a/very/long/address/that/no/line/can/hold/whole/at/all?with=query and more."),
        QStringLiteral("Emoji \U0001F600\U0001F680 in one paragraph,\nand plain words in the next."),
        QStringLiteral("\u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3067\u3059\u3002 mixed with #hashtags and \u201cquotes\u201d"),
        QStringLiteral("Combining marks: a\u0301e\u0301i\u0308 \u05e9\u05dc\u05d5\u05dd and Latin."),
    };
    for (const QString& text : texts) {
        WrappedTextLabel decided(text);
        decided.setColumnDecidesWidth(true);
        const auto qt = qtLabel(text);
        for (QLabel* label : {static_cast<QLabel*>(&decided), qt.get()}) {
            label->setFont(QuillmereTypography::interfaceFont(17));
            label->setContentsMargins(3, 5, 7, 2);
        }
        // Measured at a shown width first, as a laid-out label is after its text changed.
        EXPECT_EQ(decided.heightForWidth(587), qt->heightForWidth(587)) << qPrintable(text.left(20));
        EXPECT_EQ(decided.minimumSizeHint(), qt->minimumSizeHint()) << qPrintable(text.left(20));
        for (int width : {0, 40, 333, QWIDGETSIZE_MAX})
            EXPECT_EQ(decided.heightForWidth(width), qt->heightForWidth(width)) << qPrintable(text.left(20)) << " at " << width;
    }
}

// A line separator (as pasted text often holds) breaks a paragraph's line wherever it is laid out:
// the one-line height counts each of its lines, as Qt's does.
TEST(WrappedTextLabel, ALineSeparatorKeepsQtsOneLineHeight)
{
    const QString text = QStringLiteral("First line of a pasted post\u2028second line\u2028third line");
    for (bool decides : {false, true}) {
        WrappedTextLabel ours(text);
        ours.setColumnDecidesWidth(decides);
        const auto qt = qtLabel(text);
        // Measured at a shown width first, as a laid-out label is.
        EXPECT_EQ(ours.heightForWidth(587), qt->heightForWidth(587));
        EXPECT_EQ(ours.minimumSizeHint(), qt->minimumSizeHint()) << decides;
        EXPECT_EQ(ours.heightForWidth(QWIDGETSIZE_MAX), qt->heightForWidth(QWIDGETSIZE_MAX)) << decides;
    }
}

// A label whose text changes a word or two at a time, as a post's body does while it is saved,
// measures each new text from the widths of the words it laid out before. Every smallest size
// and height stays Qt's own: through runs of random edits of short texts (where a word measured
// wrong is the widest), in fonts whose letters reach past their advance, with words of every kind
// (and the characters whose texts are laid out whole).
TEST(WrappedTextLabel, AnEditedTextKeepsQtsSizes)
{
    const QStringList words{
        QStringLiteral("Draft"), QStringLiteral("12"), QStringLiteral("talks"), QStringLiteral("staff"),
        QStringLiteral("jiffy"), QStringLiteral("chef"), QStringLiteral("off."), QStringLiteral("If"),
        QStringLiteral("Wolf,"), QStringLiteral("AV"), QStringLiteral("T."), QStringLiteral("(aside)"),
        QStringLiteral("( spaced )"), QStringLiteral("\u201cAVATAR\u201d"), QStringLiteral("well-known"),
        QStringLiteral("example.com/a/path?q=1"), QStringLiteral("#hashtag"), QStringLiteral("@someone"),
        QStringLiteral("\U0001F600"), QStringLiteral("emoji\U0001F680!"), QStringLiteral("\u00e9t\u00e9"),
        QStringLiteral("a\u0301e\u0301"), QStringLiteral("na\u00efve"), QStringLiteral("3.14"),
        QStringLiteral("\u2014"), QStringLiteral("\u2605"), QStringLiteral("end."), QStringLiteral("\n"),
        QStringLiteral("\n\n"), QStringLiteral("  "),
    };
    // Each laid out whole: a tab, special spaces, a soft hyphen, a joined emoji, another script
    // (Cyrillic, Japanese, Hebrew, Korean), a line separator, the document's frame marks, an object,
    // a paragraph that starts with a space.
    const QStringList whole{
        QStringLiteral("tab\there"), QStringLiteral("no\u00a0break"), QStringLiteral("thin\u2009space"),
        QStringLiteral("soft\u00adhyphen"), QStringLiteral("\U0001F469\u200d\U0001F4BB"), QStringLiteral("\u042f"),
        QStringLiteral("\u65e5\u672c"), QStringLiteral("\u05e9\u05dc\u05d5\u05dd"), QStringLiteral("\ud55c\uad6d\uc5b4"),
        QStringLiteral("line\u2028separator"), QStringLiteral("frame\ufdd0mark"), QStringLiteral("object\ufffc"),
        QStringLiteral("\n  indented"),
    };
    QFont italic(QStringLiteral("DejaVu Serif"));
    italic.setItalic(true);
    italic.setPixelSize(15);
    QRandomGenerator random(20261216);
    for (const QFont& font : {QuillmereTypography::interfaceFont(17), italic}) {
        for (bool decides : {true, false}) {
            QStringList text{words.at(random.bounded(words.size())), words.at(random.bounded(words.size()))};
            // Words are joined by a space, and a paragraph starts at its first word.
            const auto joined = [](const QStringList& parts) {
                return parts.join(QLatin1Char(' ')).replace(QStringLiteral("\n "), QStringLiteral("\n"));
            };
            WrappedTextLabel ours(joined(text));
            ours.setColumnDecidesWidth(decides);
            const auto qt = qtLabel(ours.text());
            for (QLabel* label : {static_cast<QLabel*>(&ours), qt.get()}) {
                label->setFont(font);
                label->setContentsMargins(3, 5, 7, 2);
            }
            // An edit replaces, inserts or removes a word, keeping two to six; now and then it
            // inserts one laid out whole, and the next edit takes it out again.
            qsizetype wholeAt = -1;
            for (int edit = 0; edit < 200; ++edit) {
                const int at = random.bounded(text.size());
                if (wholeAt >= 0) {
                    text.removeAt(std::exchange(wholeAt, -1));
                } else if (random.bounded(10) == 0) {
                    text.insert(at, whole.at(random.bounded(whole.size())));
                    wholeAt = at;
                } else if (const int kind = random.bounded(3); kind == 0 || (kind == 1 && text.size() >= 6)) {
                    text[at] = words.at(random.bounded(words.size()));
                } else if (kind == 1 || text.size() <= 2) {
                    text.insert(at, words.at(random.bounded(words.size())));
                } else {
                    text.removeAt(at);
                }
                const QString changed = joined(text);
                for (QLabel* label : {static_cast<QLabel*>(&ours), qt.get()})
                    label->setText(changed);
                // Asked as a laid-out label is asked after its text changed: its height at its
                // width first, then its smallest size.
                const QString what = QStringLiteral("edit %1 of \"%2\"").arg(edit).arg(changed);
                EXPECT_EQ(ours.heightForWidth(420), qt->heightForWidth(420)) << qPrintable(what);
                EXPECT_EQ(ours.minimumSizeHint(), qt->minimumSizeHint()) << qPrintable(what);
                // A label that prefers its text's width prefers Qt's size as well, at every width.
                if (!decides && edit % 10 == 0)
                    expectSameSizes(ours, *qt, what);
            }
        }
    }
}

// A word's width depends on more than its neighbours when the paragraph mixes scripts (shared
// characters take the script of the letters before them, however far back), when its paragraph
// holds no letter at all, when Qt shapes a long paragraph in pieces, or when the document reads a
// character as its own: each second text of a pair, measured after the first, is still Qt's size.
TEST(WrappedTextLabel, AWordIsMeasuredAfreshWhereItsNeighboursDoNotDecideItsWidth)
{
    const QString longParagraph = QStringLiteral("word ").repeated(818) + QStringLiteral("AVATAR\u201d x");
    const struct {
        QString first;
        QString second;
    } pairs[] = {
        {QStringLiteral("a \u2014 \u201cAVATAR\u201d x"), QStringLiteral("\u042f \u2014 \u201cAVATAR\u201d x")},
        {QStringLiteral("\u042f \u2014 \u201cAVATAR\u201d x"), QStringLiteral("a \u2014 \u201cAVATAR\u201d x")},
        {QStringLiteral("a \u2014 \u201cAVATAR\u201d x"), QStringLiteral("\u65e5 \u2014 \u201cAVATAR\u201d x")},
        {QStringLiteral("Stars \u2014 \u2605 \u2014 more"), QStringLiteral("\u2014 \u2605 \u2014")},
        {QStringLiteral("\u2014 \u2605 \u2014"), QStringLiteral("Stars \u2014 \u2605 \u2014 more")},
        {QStringLiteral("word AVATAR\u201d x"), longParagraph},
        {QStringLiteral("abcdef ghijkl"), QStringLiteral("abcdef\ufdd0ghijkl")},
        {QStringLiteral("an object here"), QStringLiteral("an object\ufffc here")},
    };
    for (const auto& pair : pairs) {
        WrappedTextLabel ours(QStringLiteral("x"));
        ours.setColumnDecidesWidth(true);
        const auto qt = qtLabel(QStringLiteral("x"));
        for (QLabel* label : {static_cast<QLabel*>(&ours), qt.get()})
            label->setFont(QuillmereTypography::interfaceFont(17));
        // Shown once before, so that the first text of the pair is one its words are kept from.
        EXPECT_EQ(ours.minimumSizeHint(), qt->minimumSizeHint());
        for (const QString& text : {pair.first, pair.second}) {
            for (QLabel* label : {static_cast<QLabel*>(&ours), qt.get()})
                label->setText(text);
            EXPECT_EQ(ours.heightForWidth(420), qt->heightForWidth(420)) << qPrintable(text.right(40));
            EXPECT_EQ(ours.minimumSizeHint(), qt->minimumSizeHint()) << qPrintable(text.right(40));
        }
    }
}
