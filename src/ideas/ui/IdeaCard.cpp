/*
 * Works out where each part of a post idea's card goes at a given width, as plain rectangles and
 * lines of text. layOut() walks down the card with a running y through title, excerpt, toggle,
 * image button and rule, then hands over to the actions of the card's tab, which add their
 * controls to the same geometry and return their height. The full layout and the height estimate
 * share that walk, so they differ only in how textBlock() counts lines. Measured sizes are kept in
 * static tables without a lock, so layouts have to stay on one thread.
 */
#include "ideas/ui/IdeaCard.h"

#include "design/controls/StudioActionLook.h"
#include "design/controls/StudioLabelStyle.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioTextStyles.h"
#include "ideas/ui/IdeaExcerpt.h"
#include "model/PlatformName.h"
#include "workspace/RecordKinds.h"

#include <QFontMetrics>
#include <QHash>

#include <algorithm>

namespace quillmere::ideas {

namespace {

// The delegate's paint() insets the rule by the same 15 pixels with numbers of its own, so a
// change here has to be made there too.
constexpr int padding = 15;
constexpr int columnSpacing = 10; // between the parts of a card
constexpr int excerptSpacing = 10; // between title and text
constexpr int toggleSpacing = 5;  // between the excerpt and its toggle
constexpr int ruleSpacer = 3;
constexpr int moreSize = 35;
// The line limits hold for a collapsed card; layOut() passes 0 instead when the card is expanded.
constexpr int titleLines = 2;
constexpr int textLines = 5;

// A button's size depends on its title alone, and the cards repeat a handful of titles: each is
// measured once.
QSize buttonSize(const QString& title, bool hasIcon, bool prominent)
{
    static QHash<QString, QSize> measured;
    // The two flags are always one character each at the end, so no two combinations of title and
    // flags can share a key.
    const QString key = title + QLatin1Char(hasIcon ? '1' : '0') + QLatin1Char(prominent ? '1' : '0');
    const auto found = measured.constFind(key);
    if (found != measured.cend())
        return *found;
    // Measured with a default palette and the enabled, unpressed look, so one size serves the
    // button in whatever state it is painted later.
    const StudioActionLook look = studioActionLook(StudioPalette{}, true, false, prominent, false, false, false);
    return measured.insert(key, studioActionButtonSize(title, look, hasIcon, ideaButtonFont(prominent))).value();
}

IdeaCardControl control(IdeaCardPart part, const QString& title, const QString& symbol, bool prominent = false, int which = 0)
{
    // Controls start out in the bottom area, where nearly all of them belong; layOut() takes that
    // back for "View image". The rectangle stays empty until the caller sizes it.
    IdeaCardControl control;
    control.part = part;
    control.which = which;
    control.title = title;
    control.symbol = symbol;
    control.prominent = prominent;
    control.bottom = true;
    return control;
}

IdeaCardControl button(IdeaCardPart part, const QString& title, const QString& symbol, bool prominent = false, int which = 0)
{
    IdeaCardControl made = control(part, title, symbol, prominent, which);
    // Only the size is settled here; placeRow() moves the button to its place and may narrow it.
    made.rect = QRect(QPoint(), buttonSize(title, !symbol.isEmpty(), prominent));
    return made;
}

struct FontFigures {
    int lineSpacing = 0;
    int averageCharWidth = 0;
};

// The reference points into the hash, where a later insertion can move the entries, so callers
// read the figure they want at once and do not keep the reference.
const FontFigures& figures(const QFont& font)
{
    static QHash<QString, FontFigures> measured;
    const QString key = font.key();
    const auto found = measured.constFind(key);
    if (found != measured.cend())
        return *found;
    const QFontMetrics metrics(font);
    return measured.insert(key, {metrics.lineSpacing(), metrics.averageCharWidth()}).value();
}

// Whether a card's text is laid out line by line, or only its number of lines estimated.
enum class Lines { laidOut, estimated };

// Returns a block at the origin, which the caller moves into place. A `maxLines` of 0 is what
// callers pass for text that is to be shown whole. `cut` may be null when the caller has no toggle
// to offer.
IdeaCardText textBlock(const QString& text, const QFont& font, int lineGap, int width, int maxLines, Lines mode,
                       bool* cut = nullptr)
{
    IdeaCardText block;
    int lines = 0;
    bool wasCut = false;
    if (mode == Lines::estimated) {
        // An estimate fills in the height only: `block.lines` stays empty, so a block made this
        // way can size a card but not paint it.
        const ExcerptEstimate estimate = estimatedExcerptLines(text, figures(font).averageCharWidth, width, maxLines);
        lines = estimate.lines;
        wasCut = estimate.cut;
    } else {
        const ExcerptLines laid = excerptLines(text, font, width, maxLines);
        block.lines = laid.lines;
        lines = int(laid.lines.size());
        wasCut = laid.cut;
    }
    if (cut)
        *cut = wasCut;
    // The gap counts between lines, not after the last: 3 lines of 17 pixels with a gap of 3 take
    // 51 + 6 = 57. Without the test for no lines, an empty block would come out one gap less than
    // nothing.
    block.rect = QRect(0, 0, width, lines > 0 ? lines * figures(font).lineSpacing + (lines - 1) * lineGap : 0);
    return block;
}

// Places `controls` in one row from `x`, `y`, centred in `height`; a control wider than `width`
// is narrowed to it.
void placeRow(QList<IdeaCardControl>& controls, int x, int y, int height, int spacing, int width)
{
    // Each control is narrowed on its own and the sum is not checked, so a caller with several
    // controls tests first that the row fits. A button 29 high in a row of 35 starts 3 pixels
    // down.
    for (IdeaCardControl& control : controls) {
        control.rect.setWidth(std::min(control.rect.width(), width));
        control.rect.moveTopLeft(QPoint(x, y + (height - control.rect.height()) / 2));
        x += control.rect.width() + spacing;
    }
}

int rowWidth(const QList<IdeaCardControl>& controls, int spacing)
{
    int width = 0;
    for (const IdeaCardControl& control : controls)
        width += control.rect.width();
    // Three buttons of 100 with a spacing of 8 need 300 + 16 = 316. The lower bound keeps an empty
    // row at 0 rather than at minus one spacing.
    return width + spacing * std::max<int>(0, int(controls.size()) - 1);
}

int rowHeight(const QList<IdeaCardControl>& controls)
{
    int height = 0;
    for (const IdeaCardControl& control : controls)
        height = std::max(height, control.rect.height());
    return height;
}

// The actions of the Open tab from `top`; returns their height.
int openActions(IdeaCardGeometry& card, const IdeaCardContent& content, int left, int top, int width, Lines mode)
{
    // The title names the idea, but the delegate paints this control as a bare ellipsis.
    IdeaCardControl more = control(IdeaCardPart::more, QStringLiteral("More actions for ") + content.idea.title(), QString());
    more.rect = QRect(0, 0, moreSize, moreSize);
    if (!content.writingAvailable) {
        // What is missing, beside the more menu.
        IdeaCardText why = textBlock(content.writingMissing, ideaCaptionFont(), 0, std::max(1, width - moreSize - 10), 0, mode);
        // The sentence and the button are both centred in the taller of the two, so a one-line
        // sentence sits level with the button and a long one makes the area grow.
        const int height = std::max(moreSize, why.rect.height());
        why.rect.moveTopLeft(QPoint(left, top + (height - why.rect.height()) / 2));
        why.bottom = true;
        card.caption = why;
        more.rect.moveTopLeft(QPoint(left + width - moreSize, top + (height - moreSize) / 2));
        card.controls << more;
        return height;
    }
    IdeaCardControl draft = button(IdeaCardPart::draft, QStringLiteral("Draft from idea\u2026"), QStringLiteral("square.and.pencil"), true);
    // A disabled button keeps its place and size, so the row does not shift when the idea runs out
    // of free platforms; hit testing passes it over.
    draft.enabled = content.draftable;
    IdeaCardControl feedback = button(IdeaCardPart::feedback, QStringLiteral("Give feedback\u2026"), QString());
    more.rect.moveTopLeft(QPoint(left + width - moreSize, top));
    // One row if everything fits with 7 between the parts: in a card 320 wide the inside is 290,
    // which leaves 290 - 49 = 241 for the two buttons together.
    if (draft.rect.width() + 7 + feedback.rect.width() + 7 + moreSize <= width) {
        QList<IdeaCardControl> row{draft, feedback};
        placeRow(row, left, top, moreSize, 7, width);
        card.controls << row << more;
        return moreSize;
    }
    // Otherwise "Draft from idea…" keeps the first row with the more button and is narrowed if
    // need be to what that leaves, 290 - 35 - 7 = 248, while feedback gets a row of its own 8
    // pixels below.
    QList<IdeaCardControl> row{draft};
    placeRow(row, left, top, moreSize, 0, std::max(1, width - moreSize - 7));
    QList<IdeaCardControl> below{feedback};
    placeRow(below, left, top + moreSize + 8, feedback.rect.height(), 0, width);
    card.controls << row << more << below;
    return moreSize + 8 + feedback.rect.height();
}

// The actions of the Drafted tab from `top`; returns their height.
int draftedActions(IdeaCardGeometry& card, const IdeaCardContent& content, int left, int top, int width, Lines mode)
{
    const IdeaCardControl newsletter = button(IdeaCardPart::newsletter, QStringLiteral("Draft newsletter\u2026"), QStringLiteral("envelope"));
    int y = top;
    if (content.linkedDrafts.isEmpty()) {
        IdeaCardText none = textBlock(QStringLiteral("No linked drafts in this workspace"), ideaCaptionFont(), 0, width, 0, mode);
        none.rect.moveTopLeft(QPoint(left, y));
        none.bottom = true;
        card.caption = none;
        y += none.rect.height() + 10;
        QList<IdeaCardControl> row{newsletter};
        placeRow(row, left, y, rowHeight(row), 0, width);
        card.controls << row;
        y += rowHeight(row);
    } else {
        QList<IdeaCardControl> drafts;
        for (int i = 0; i < content.linkedDrafts.size(); ++i) {
            const QString platform = content.linkedDrafts.at(i)[RecordField::platform];
            // The position in `linkedDrafts` becomes the control's `which`; it comes back with the
            // click, so whoever handles it has to look it up in a list of the same order.
            drafts << button(IdeaCardPart::openDraft, QStringLiteral("Open ") + platformName(platform) + QStringLiteral(" draft"),
                             QStringLiteral("arrow.up.right"), false, i);
        }
        QList<IdeaCardControl> all = drafts;
        all << newsletter;
        // Three arrangements are tried from the flattest to the tallest: all buttons in one row,
        // then the drafts in a row with the newsletter below, then every draft on its own row.
        if (rowWidth(all, 8) <= width) {
            placeRow(all, left, y, rowHeight(all), 8, width);
            card.controls << all;
            y += rowHeight(all);
        } else {
            if (rowWidth(drafts, 8) <= width) {
                placeRow(drafts, left, y, rowHeight(drafts), 8, width);
                card.controls << drafts;
                y += rowHeight(drafts) + 9;
            } else {
                // Alone on its row, a button too wide for the card is narrowed to it by
                // placeRow(), so a long platform name cannot run past the edge.
                for (IdeaCardControl& draft : drafts) {
                    QList<IdeaCardControl> one{draft};
                    placeRow(one, left, y, rowHeight(one), 0, width);
                    card.controls << one;
                    y += rowHeight(one) + 9;
                }
            }
            QList<IdeaCardControl> row{newsletter};
            placeRow(row, left, y, rowHeight(row), 0, width);
            card.controls << row;
            y += rowHeight(row);
        }
    }
    // This looks at the idea's own status, not at the tab in `content.filter`, so a card can be
    // listed under Drafted without offering to reopen it.
    if (content.idea[RecordField::status] == QLatin1String("picked")) {
        QList<IdeaCardControl> row{button(IdeaCardPart::reopen, QStringLiteral("Reopen idea"), QString())};
        y += 10;
        placeRow(row, left, y, rowHeight(row), 0, width);
        card.controls << row;
        y += rowHeight(row);
    }
    return y - top;
}

} // namespace

// The fonts are made once; the cards ask for them for every card they lay out.
QFont ideaTitleFont()
{
    static const QFont font = QuillmereTypography::interfaceFont(22, QFont::DemiBold);
    return font;
}
QFont ideaTextFont()
{
    static const QFont font = QuillmereTypography::interfaceFont(14);
    return font;
}
QFont ideaToggleFont()
{
    static const QFont font = QuillmereTypography::interfaceFont(13, QFont::Medium);
    return font;
}
QFont ideaCaptionFont()
{
    static const QFont font = studioTextFont(StudioTextStyle::caption);
    return font;
}

QFont ideaButtonFont(bool prominent)
{
    // The weight changes a title's width, so buttonSize() and the delegate's paint() have to ask
    // with the same `prominent` for the title to fit its button.
    return QuillmereTypography::interfaceFont(studioControlFontSize, prominent ? QFont::DemiBold : QFont::Medium);
}

bool IdeaCardContent::operator==(const IdeaCardContent& other) const
{
    if (idea != other.idea || filter != other.filter || writingAvailable != other.writingAvailable
        || writingMissing != other.writingMissing || hasImage != other.hasImage || draftable != other.draftable
        || linkedDrafts.size() != other.linkedDrafts.size())
        return false;
    for (qsizetype i = 0; i < linkedDrafts.size(); ++i) {
        // Linked drafts are compared by id and platform alone, because the card shows nothing else
        // of them: an edit to a draft's text leaves the cards equal. The sizes were compared
        // above, so the index is good for both lists.
        if (linkedDrafts.at(i).id() != other.linkedDrafts.at(i).id()
            || linkedDrafts.at(i)[RecordField::platform] != other.linkedDrafts.at(i)[RecordField::platform])
            return false;
    }
    return true;
}

const IdeaCardControl* IdeaCardGeometry::control(IdeaCardPart part, int which) const
{
    // The pointer reaches into `controls` and lasts only as long as that list is left alone. Null
    // means the card has no such part; a disabled one is still found.
    for (const IdeaCardControl& control : controls) {
        if (control.part == part && control.which == which)
            return &control;
    }
    return nullptr;
}

namespace {

IdeaCardGeometry layOut(const IdeaCardContent& content, bool expanded, int width, Lines mode)
{
    IdeaCardGeometry card;
    card.width = width;
    // Kept at 1 or more so that a very narrow list still gives the texts a width to wrap in.
    const int inner = std::max(1, width - 2 * padding);
    int y = padding;

    bool titleCut = false;
    card.title = textBlock(content.idea.title(), ideaTitleFont(), ideaTitleLineGap, inner, expanded ? 0 : titleLines, mode, &titleCut);
    card.title.rect.moveTopLeft(QPoint(padding, y));
    y += card.title.rect.height();
    bool textCut = false;
    const QString text = content.idea[RecordField::text];
    // A text of nothing but white space adds neither a block nor the spacing above it.
    if (!text.trimmed().isEmpty()) {
        y += excerptSpacing;
        card.text = textBlock(text, ideaTextFont(), ideaTextLineGap, inner, expanded ? 0 : textLines, mode, &textCut);
        card.text.rect.moveTopLeft(QPoint(padding, y));
        y += card.text.rect.height();
    }
    // An expanded card has no line limit to cut its texts, so `expanded` has to be tested as well,
    // or the card could not be folded again.
    if (expanded || titleCut || textCut) {
        IdeaCardControl toggle;
        toggle.part = IdeaCardPart::toggle;
        toggle.title = expanded ? QStringLiteral("Show less") : QStringLiteral("Show more");
        toggle.symbol = expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
        // The title alone is enough of a key, since each of the two titles goes with one symbol
        // and one font.
        static QHash<QString, QSize> measured;
        auto size = measured.constFind(toggle.title);
        if (size == measured.cend()) {
            const QFont font = ideaToggleFont();
            size = measured.insert(toggle.title, QSize(studioLabelWidth(StudioImage::symbol(toggle.symbol), toggle.title, font),
                                                       QFontMetrics(font).height() + 8));
        }
        toggle.rect = QRect(padding, y + toggleSpacing, std::min(inner, size->width()), size->height());
        card.controls << toggle;
        // QRect::bottom() is the last row of pixels inside the rectangle, hence the 1 to get to
        // the first one below it.
        y = toggle.rect.bottom() + 1;
    }
    if (content.hasImage) {
        QList<IdeaCardControl> row{button(IdeaCardPart::viewImage, QStringLiteral("View image"), QStringLiteral("photo"))};
        // The image button belongs to the excerpt above the rule, so it must not move down when
        // the card is stretched.
        row.first().bottom = false;
        y += columnSpacing;
        placeRow(row, padding, y, rowHeight(row), 0, inner);
        card.controls << row;
        y += rowHeight(row);
    }

    // The rule and the actions keep to the bottom of a card that its row makes taller.
    y += columnSpacing + ruleSpacer + columnSpacing;
    // With the content ending at 100, the rule lies at 100 + 10 + 3 + 10 = 123 and the actions
    // start at 134. These are places in the unstretched card; the delegate adds the stretch.
    card.ruleY = y;
    y += 1 + columnSpacing;
    if (content.filter == QLatin1String("picked"))
        y += draftedActions(card, content, padding, y, inner, mode);
    else
        y += openActions(card, content, padding, y, inner, mode);
    card.height = y + padding;
    return card;
}

} // namespace

IdeaCardGeometry layoutIdeaCard(const IdeaCardContent& content, bool expanded, int width)
{
    return layOut(content, expanded, width, Lines::laidOut);
}

int estimatedIdeaCardHeight(const IdeaCardContent& content, bool expanded, int width)
{
    // Runs the whole walk, buttons included, and keeps just the height; the saving lies in not
    // wrapping the texts.
    return layOut(content, expanded, width, Lines::estimated).height;
}

} // namespace quillmere::ideas
