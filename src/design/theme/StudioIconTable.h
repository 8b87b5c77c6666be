/*
 * Holds a compile-time table from symbol names to icon files and the lookup over it. A row says
 * which file to draw, how to fill it and, for a knockout, which second file to cut out. The icon
 * painter asks findStudioIcon for the row, builds the resource path from its file name and picks
 * its way of drawing from the fill mode. The rows are constants, so nothing has to be set up
 * before the first lookup.
 */
#pragma once
// Every symbol name the views use, mapped to a file of our icon set (lucide). The build reads the
// lucide("...") names from this file to pick the icon files it compiles in, so the table is the
// only list of them.

#include <string_view>

namespace quillmere {

// The first two modes draw a single SVG; filled differs in that its fill="none" attributes are
// replaced by the colour. A knockout needs a layer of its own, where the filled shape is drawn
// first and the second icon then erases part of it.
enum class StudioIconFill {
    stroke,   // the outline as drawn
    filled,   // the shape filled with the colour as well
    knockout, // the shape filled, with a second icon cut out of it
};

// An outline icon needs just the first two values, as the defaults stand for no fill and no
// cut-out. The file names carry neither folder nor extension: "rotate-cw" becomes
// ":/icons/lucide/rotate-cw.svg" when it is read. The strings are views of literals, which last as
// long as the program.
struct StudioIconEntry {
    std::string_view symbol;
    std::string_view file;
    StudioIconFill fill = StudioIconFill::stroke;
    // Read for knockout rows alone, so a row with that mode has to name one.
    std::string_view cutout = {};
};

// Returns its argument unchanged; the call matters as a marker in the source text. A file named
// only outside such a call would still compile here but would not be picked by the build, and its
// symbol would draw nothing.
constexpr std::string_view lucide(std::string_view name) { return name; }

// The third value decides the filling, not the symbol's name: "circle.fill" fills the file that
// "circle" outlines, while "mic.fill" has no third value and is drawn as an outline. Several
// symbols may share one file, as "doc.text" and "text.document" do.
inline constexpr StudioIconEntry studioIconTable[] = {
    {"antenna.radiowaves.left.and.right", lucide("radio-tower")},
    {"arrow.clockwise", lucide("rotate-cw")},
    {"arrow.counterclockwise", lucide("rotate-ccw")},
    {"arrow.down.right.and.arrow.up.left", lucide("minimize-2")},
    {"arrow.right", lucide("arrow-right")},
    {"arrow.turn.down.right", lucide("corner-down-right")},
    {"arrow.up", lucide("arrow-up")},
    {"arrow.up.forward.app", lucide("square-arrow-out-up-right")},
    {"arrow.up.left.and.arrow.down.right", lucide("maximize-2")},
    {"arrow.up.right", lucide("arrow-up-right")},
    {"arrow.uturn.backward", lucide("undo-2")},
    {"arrowshape.turn.up.left", lucide("reply")},
    {"book", lucide("book-open")},
    {"book.fill", lucide("book"), StudioIconFill::filled},
    {"bookmark", lucide("bookmark")},
    {"bookmark.fill", lucide("bookmark"), StudioIconFill::filled},
    {"bookmark.slash", lucide("bookmark-x")},
    {"bubble.left.and.bubble.right", lucide("messages-square")},
    {"bubble.left.and.text.bubble.right", lucide("message-square-text")},
    {"calendar", lucide("calendar")},
    {"calendar.badge.clock", lucide("calendar-clock")},
    {"chart.bar.xaxis", lucide("chart-column")},
    {"chart.line.uptrend.xyaxis", lucide("chart-line")},
    {"checkmark", lucide("check")},
    {"checkmark.circle", lucide("circle-check")},
    {"checkmark.circle.fill", lucide("circle"), StudioIconFill::knockout, lucide("check")},
    {"checkmark.icloud", lucide("cloud-check")},
    {"checkmark.square", lucide("square-check")},
    {"chevron.down", lucide("chevron-down")},
    {"chevron.left", lucide("chevron-left")},
    {"chevron.left.forwardslash.chevron.right", lucide("code")},
    {"chevron.right", lucide("chevron-right")},
    {"chevron.up", lucide("chevron-up")},
    {"chevron.up.chevron.down", lucide("chevrons-up-down")},
    {"circle", lucide("circle")},
    {"circle.fill", lucide("circle"), StudioIconFill::filled},
    {"circle.lefthalf.filled", lucide("contrast")},
    {"clock", lucide("clock")},
    {"clock.arrow.circlepath", lucide("history")},
    {"cup.and.saucer", lucide("coffee")},
    {"doc.badge.plus", lucide("file-plus")},
    {"doc.on.doc", lucide("copy")},
    {"doc.richtext", lucide("file-type")},
    {"doc.text", lucide("file-text")},
    {"drop.fill", lucide("droplet"), StudioIconFill::filled},
    {"ellipsis", lucide("ellipsis")},
    {"ellipsis.circle", lucide("circle-ellipsis")},
    {"envelope", lucide("mail")},
    {"exclamationmark.circle", lucide("circle-alert")},
    {"exclamationmark.icloud", lucide("cloud-alert")},
    {"exclamationmark.triangle", lucide("triangle-alert")},
    {"externaldrive", lucide("hard-drive")},
    {"flask.fill", lucide("flask-conical")},
    {"folder", lucide("folder")},
    {"folder.fill", lucide("folder"), StudioIconFill::filled},
    {"gearshape", lucide("settings")},
    {"globe", lucide("globe")},
    {"headphones", lucide("headphones")},
    {"heart", lucide("heart")},
    {"icloud", lucide("cloud")},
    {"icloud.and.arrow.up", lucide("cloud-upload")},
    {"info.circle", lucide("info")},
    {"iphone", lucide("smartphone")},
    {"key", lucide("key")},
    {"lightbulb", lucide("lightbulb")},
    {"lightbulb.fill", lucide("lightbulb")},
    {"link", lucide("link")},
    {"list.bullet.clipboard", lucide("clipboard-list")},
    {"magnifyingglass", lucide("search")},
    {"mic.fill", lucide("mic")},
    {"minus.circle", lucide("circle-minus")},
    {"newspaper", lucide("newspaper")},
    {"paintpalette.fill", lucide("palette")},
    {"paperplane", lucide("send")},
    {"pause.fill", lucide("pause"), StudioIconFill::filled},
    {"paperplane.fill", lucide("send"), StudioIconFill::filled},
    {"pencil", lucide("pencil")},
    {"pencil.and.outline", lucide("pen-line")},
    {"person.2", lucide("users")},
    {"person.3", lucide("users-round")},
    {"photo", lucide("image")},
    {"photo.on.rectangle", lucide("images")},
    {"play.fill", lucide("play"), StudioIconFill::filled},
    {"play.rectangle", lucide("square-play")},
    {"play.rectangle.fill", lucide("square"), StudioIconFill::knockout, lucide("play")},
    {"plus", lucide("plus")},
    {"questionmark.circle", lucide("circle-question-mark")},
    {"sidebar.left", lucide("panel-left")},
    {"sidebar.right", lucide("panel-right")},
    {"sparkles", lucide("sparkles")},
    {"square.and.arrow.down", lucide("download")},
    {"square.and.arrow.up", lucide("share")},
    {"square.and.pencil", lucide("square-pen")},
    {"square.grid.2x2", lucide("layout-grid")},
    {"square.stack", lucide("layers-2")},
    {"square.stack.3d.up", lucide("layers")},
    {"stop.fill", lucide("square"), StudioIconFill::filled},
    {"star", lucide("star")},
    {"terminal", lucide("terminal")},
    {"text.badge.checkmark", lucide("spell-check")},
    {"text.bubble", lucide("message-square-more")},
    {"text.document", lucide("file-text")},
    {"text.quote", lucide("text-quote")},
    {"trash", lucide("trash-2")},
    {"tray.and.arrow.down", lucide("inbox")},
    {"video", lucide("video")},
    {"video.fill", lucide("video"), StudioIconFill::filled},
    {"waveform", lucide("audio-waveform")},
    {"xmark", lucide("x")},
};

// The entry of a symbol name, or null for a name the table does not know.
constexpr const StudioIconEntry* findStudioIcon(std::string_view symbol)
{
    // The scan compares whole names, case included, and the first match wins, so the rows need no
    // sorting and a second row for the same symbol would have no effect. "checkmark.circle" does
    // not match "checkmark.circle.fill".
    for (const StudioIconEntry& entry : studioIconTable) {
        if (entry.symbol == symbol)
            return &entry;
    }
    return nullptr;
}

} // namespace quillmere
