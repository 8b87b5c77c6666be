#pragma once
// One idea on the post ideas page, as its card shows it: what the page worked out for the card
// (its content) and where each part of the card goes at a given width (its geometry): the excerpt
// with "Show more" when the text is cut, "View image" when the idea has one, and under a rule the
// actions of the tab the card is listed in. The Open tab has "Draft from idea…", "Give feedback…"
// and the more menu when writing is available, and otherwise the sentence that says what is
// missing beside the more menu; the Drafted tab has the linked drafts, "Draft newsletter…" and
// "Reopen idea". The card list's delegate paints and hit-tests cards from this geometry alone, so
// a card costs no widget.

#include "workspace/WorkspaceRecord.h"

#include <QFont>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::ideas {

// What a card shows, worked out by the page at each update.
struct IdeaCardContent {
    WorkspaceRecord idea;
    // The tab the card is listed in: "draft" or "picked".
    QString filter;
    bool writingAvailable = false;
    // Why writing is not available, and where to set it up; shown in place of the draft actions.
    QString writingMissing;
    bool hasImage = false;
    // Some platform is still free for "Draft from idea…".
    bool draftable = false;
    // The drafts of the idea's `versions` found among the project's drafts, in key order.
    QList<WorkspaceRecord> linkedDrafts;

    bool operator==(const IdeaCardContent& other) const;
};

// The parts of a card a click or a key can act on.
enum class IdeaCardPart {
    toggle,     // "Show more" / "Show less"
    viewImage,  // "View image"
    draft,      // "Draft from idea…"
    feedback,   // "Give feedback…"
    more,       // the more menu's button
    openDraft,  // "Open … draft", one per linked draft
    newsletter, // "Draft newsletter…"
    reopen,     // "Reopen idea"
};

struct IdeaCardControl {
    IdeaCardPart part;
    // Which linked draft, for openDraft; 0 otherwise.
    int which = 0;
    QString title;
    // The button's icon, or empty.
    QString symbol;
    // In the card's own coordinates (left to right; the delegate mirrors them for right to left).
    QRect rect;
    bool enabled = true;
    // Sits in the actions area, which keeps to the bottom of a card taller than its content.
    bool bottom = false;
    bool prominent = false;
};

struct IdeaCardText {
    QStringList lines;
    QRect rect;
    bool bottom = false;
};

struct IdeaCardGeometry {
    int width = 0;
    // The card's height when nothing stretches it.
    int height = 0;
    IdeaCardText title;
    IdeaCardText text;
    // The caption of the actions area: the sentence of what writing needs, or "No linked drafts".
    IdeaCardText caption;
    // The rule's top, in the bottom part.
    int ruleY = 0;
    QList<IdeaCardControl> controls;

    const IdeaCardControl* control(IdeaCardPart part, int which = 0) const;
};

// The card's layout at `width` pixels, collapsed or expanded.
IdeaCardGeometry layoutIdeaCard(const IdeaCardContent& content, bool expanded, int width);
// The card's height at `width` pixels with the lines of its title and text estimated rather than
// laid out (estimatedExcerptLines()): far cheaper, and close enough to size the list by while the
// card is out of sight.
int estimatedIdeaCardHeight(const IdeaCardContent& content, bool expanded, int width);

inline constexpr int ideaCardRadius = 14;

// The card's type: the title (22 points, semibold, 4 points between lines), the text (14 points,
// 3 between lines), the excerpt's toggle (13 points, medium) and the captions.
QFont ideaTitleFont();
QFont ideaTextFont();
QFont ideaToggleFont();
QFont ideaCaptionFont();
inline constexpr int ideaTitleLineGap = 4;
inline constexpr int ideaTextLineGap = 3;
// The font of a button drawn in the action style.
QFont ideaButtonFont(bool prominent);

} // namespace quillmere::ideas
