/*
 * Turns schedule data into a scrolling list of cards and headings. scheduleRows flattens records
 * and feed entries into ScheduleRow values; ScheduleListModel keeps them and answers Qt roles,
 * building its text with the status, note and time helpers here; ScheduleCardDelegate reads those
 * roles to measure and paint; ScheduleCardList handles focus and keys. Section, project names and
 * posted ids are plain state read by data() and their setters send no signal, so set them before
 * setRows, which does. paint and sizeHint repeat the same margins, fonts and wrapping and must
 * change together.
 */
#include "scheduling/ui/ScheduleCards.h"

#include "base/LocalTime.h"
#include "design/theme/PlatformMark.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioTextStyles.h"
#include "model/PlatformName.h"
#include "scheduling/ScheduleListing.h"
#include "views/PostPreviewParts.h"
#include "workspace/RecordKinds.h"

#include <QApplication>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

namespace quillmere::scheduling {

namespace {

constexpr QLatin1StringView kDefaultProject("Quillmere");
constexpr QLatin1StringView kSubstack("substack");

// Skips lines that are blank after trimming and cuts the first remaining one to 240 characters, so
// "\n  Hello \nWorld" gives "Hello". Text with no such line gives an empty string.
QString firstLine(const QString& text)
{
    // The split yields views into the caller's text, so nothing is copied until the chosen line is
    // turned into a string.
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            return trimmed.left(240).toString();
    }
    return {};
}

// The https address of a posted draft's own link, none for anything else.
std::optional<QUrl> ownPostLink(const WorkspaceRecord& draft)
{
    const QJsonValue url = draft.schedule().value(RecordField::url);
    if (!url.isString())
        return std::nullopt;
    // Strict parsing rejects malformed input instead of repairing it. The checks below also refuse
    // a link without a host and one that carries a user name or password.
    const QUrl link(url.toString(), QUrl::StrictMode);
    if (!link.isValid() || link.scheme() != QLatin1String("https") || link.host().isEmpty() || !link.userName().isEmpty()
        || !link.password().isEmpty())
        return std::nullopt;
    return link;
}

} // namespace

// Headings have an empty id, which is why setRows also compares heading text and rowOf looks at
// the kind before the id.
QString ScheduleRow::id() const
{
    switch (kind) {
    case Kind::card: return record.id();
    case Kind::published: return entry.id;
    default: return {};
    }
}

std::optional<QDate> scheduledDay(const WorkspaceRecord& record, const QTimeZone& zone)
{
    const std::optional<QDateTime> time = ScheduleListing::date(record, ScheduleSection::scheduled);
    if (!time)
        return std::nullopt;
    // The day depends on the zone: 23:30 UTC on 1 March falls on 2 March in a zone two hours
    // ahead, so the conversion has to come before the date is taken.
    return time->toTimeZone(zone).date();
}

// Keeps the order of both inputs and sorts nothing. Day headings are therefore right only when the
// records arrive ordered by time; a day that comes back after another day gets a second heading.
QList<ScheduleRow> scheduleRows(ScheduleSection section, const QList<WorkspaceRecord>& shown,
                                const QList<CompanionPublication>& feed, const QTimeZone& zone, const QLocale& locale)
{
    QList<ScheduleRow> rows;
    // History puts the feed first and adds the "Other activity" heading only when records follow
    // it, so that heading is not left with nothing below it.
    if (section == ScheduleSection::history) {
        rows.reserve(feed.size() + shown.size() + 1);
        for (const CompanionPublication& entry : feed)
            rows.append(ScheduleRow{.kind = ScheduleRow::Kind::published, .heading = {}, .record = {}, .entry = entry});
        if (!shown.isEmpty())
            rows.append(ScheduleRow{.kind = ScheduleRow::Kind::otherActivity, .heading = QStringLiteral("Other activity"),
                                    .record = {}, .entry = {}});
    } else {
        // Worst case for the scheduled section: every record on its own day needs a heading and a
        // card, so 5 records reserve 10 rows.
        rows.reserve(shown.size() * (section == ScheduleSection::scheduled ? 2 : 1));
    }
    // The outer optional says whether a record has been seen yet, the inner one whether that
    // record had a time. With a single optional, a first record without a time would look like "no
    // change" and lose its "Time unavailable" heading.
    std::optional<std::optional<QDate>> previous;
    for (const WorkspaceRecord& record : shown) {
        if (section == ScheduleSection::scheduled) {
            const std::optional<QDate> day = scheduledDay(record, zone);
            // For the days 3 May, 3 May, none, none this adds a heading before the first and the
            // third record: six rows in all.
            if (!previous || *previous != day) {
                rows.append(ScheduleRow{.kind = ScheduleRow::Kind::dayHeading,
                                        .heading = day ? locale.toString(*day, QLocale::LongFormat)
                                                       : QStringLiteral("Time unavailable"),
                                        .record = {}, .entry = {}});
            }
            previous = day;
        }
        rows.append(ScheduleRow{.kind = ScheduleRow::Kind::card, .heading = {}, .record = record, .entry = {}});
    }
    return rows;
}

QString newsletterStatus(const WorkspaceRecord& newsletter)
{
    // A record with no stored state is treated as a draft and reaches the default label.
    switch (newsletter.longFormState().value_or(LongFormState::draft)) {
    case LongFormState::scheduled: return QStringLiteral("Scheduled on Substack");
    case LongFormState::releasing: return QStringLiteral("Awaiting Substack confirmation");
    case LongFormState::uncertain: return QStringLiteral("Check Substack");
    case LongFormState::synced: return QStringLiteral("Saved to Substack");
    case LongFormState::published: return QStringLiteral("Published on Substack");
    default: return QStringLiteral("Newsletter draft");
    }
}

QStringList draftCardNotes(const WorkspaceRecord& draft)
{
    QStringList notes;
    // An empty status equals none of the values below, so a draft without one adds no status
    // words. The notes keep a fixed order: status, destination name, schedule error, media error.
    const std::optional<ScheduleStatus> status = draft.scheduleState();
    if (status == ScheduleStatus::due)
        notes.append(QStringLiteral("Ready for review"));
    else if (status == ScheduleStatus::posting)
        notes.append(QStringLiteral("Sending"));
    else if (status == ScheduleStatus::manual)
        notes.append(QStringLiteral("Posting by hand"));
    else if (status == ScheduleStatus::uncertain)
        notes.append(QStringLiteral("May have been posted: check the platform before trying again"));
    const QJsonValue destination = draft.fields.value(RecordField::linkedinDestination);
    if (destination.isObject()) {
        const QString name = destination.toObject().value(RecordField::name).toString();
        if (!name.isEmpty())
            notes.append(name);
    }
    // The schedule error and the media error are separate fields, so both can appear on one card.
    const QJsonValue error = draft.schedule().value(RecordField::error);
    if (error.isString() && !error.toString().isEmpty())
        notes.append(error.toString());
    const QString mediaError = draft[RecordField::mediaError];
    if (!mediaError.isEmpty())
        notes.append(mediaError);
    return notes;
}

QString cardTime(const QDateTime& time, const QLocale& locale)
{
    // Date and time are both read from this one converted value, so they agree when the conversion
    // crosses midnight.
    const QDateTime local = time.toLocalTime();
    // The abbreviated date names the month; the shortened time leaves the seconds out.
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ")
           + localtime::shortTimeText(local.time(), locale);
}

ScheduleListModel::ScheduleListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

// Chooses between a repaint and a full reset. A reset makes attached views drop their current item
// and selection, so it is kept for a real change in the sequence of items.
void ScheduleListModel::setRows(QList<ScheduleRow> rows)
{
    bool same = rows.size() == m_rows.size();
    // Rows match by kind, id and heading text, not by content: a draft with an edited title still
    // counts as the same item, while a day heading with new text forces a reset.
    for (qsizetype i = 0; same && i < rows.size(); ++i)
        same = rows[i].kind == m_rows[i].kind && rows[i].id() == m_rows[i].id() && rows[i].heading == m_rows[i].heading;
    if (same) {
        // The new rows go in before the signal, because views call data() in response to it. No
        // roles are named, so the whole card counts as changed.
        m_rows = std::move(rows);
        // Two empty lists compare as the same, and there is then no first or last index to report.
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void ScheduleListModel::setGeneratingImages(QSet<QString> ids)
{
    // An unchanged set returns early, so repeated calls with the same ids cause no repaint.
    if (ids == m_generatingImages)
        return;
    // The cards that start and the cards that stop both repaint.
    QSet<QString> changed = ids;
    changed.unite(m_generatingImages);
    // The set is replaced before repainting so that data() already answers for the new one. With A
    // and B before and B and C now, all three cards are signalled, and A loses its ring.
    m_generatingImages = std::move(ids);
    repaintCards(changed);
}

void ScheduleListModel::advanceProgress()
{
    // Twelve steps of 30 degrees make one turn, and step 11 wraps to 0. The step is shared, so all
    // visible rings turn together.
    m_progressStep = (m_progressStep + 1) % 12;
    repaintCards(m_generatingImages);
}

void ScheduleListModel::repaintCards(const QSet<QString>& ids)
{
    if (ids.isEmpty())
        return;
    // Scans the rows and signals just the matching cards, naming progressRole alone. Published
    // rows are passed over even if an id matches.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].kind != ScheduleRow::Kind::card || !ids.contains(m_rows[i].record.id()))
            continue;
        const QModelIndex at = index(static_cast<int>(i));
        Q_EMIT dataChanged(at, at, {progressRole});
    }
}

int ScheduleListModel::rowOf(const QString& id) const
{
    // The kind test keeps an empty id from matching a heading, whose id is empty too. The result
    // is -1 when nothing matches.
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if ((m_rows[i].kind == ScheduleRow::Kind::card || m_rows[i].kind == ScheduleRow::Kind::published)
            && m_rows[i].id() == id)
            return static_cast<int>(i);
    return -1;
}

int ScheduleListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: rows hang under the invalid root index, and a row has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

Qt::ItemFlags ScheduleListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const ScheduleRow::Kind kind = m_rows[index.row()].kind;
    // Headings stay enabled but cannot be selected. ScheduleCardList::isCard relies on exactly
    // this flag to tell cards from headings.
    if (kind == ScheduleRow::Kind::dayHeading || kind == ScheduleRow::Kind::otherActivity)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QString ScheduleListModel::projectName(const WorkspaceRecord& record) const
{
    return m_projectNames.value(record[RecordField::projectId], QString(kDefaultProject));
}

// Kind and id are answered for every row first; then headings, published entries and records each
// take their own branch. A role that a kind has no value for gives an invalid QVariant, which the
// delegate reads as an empty string or, for progressRole, as no ring.
QVariant ScheduleListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ScheduleRow& row = m_rows[index.row()];
    const QLocale locale;
    if (role == kindRole)
        return static_cast<int>(row.kind);
    if (role == idRole)
        return row.id();
    if (row.kind == ScheduleRow::Kind::dayHeading || row.kind == ScheduleRow::Kind::otherActivity) {
        if (role == headlineRole || role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return row.heading;
        return {};
    }
    if (row.kind == ScheduleRow::Kind::published) {
        const CompanionPublication& entry = row.entry;
        switch (role) {
        case platformRole: return entry.channelName();
        case markRole: return entry.channel;
        case Qt::DisplayRole:
        case headlineRole: return entry.title;
        case metaRole: return QString(entry.project + QStringLiteral(" \u00b7 ") + cardTime(entry.publishedAt, locale));
        case noteRole: {
            QStringList notes;
            if (entry.incomplete)
                notes.append(QStringLiteral("Partially published"));
            // The first link names the channel and later ones are numbered from 1, so three links
            // read "Open on ...", "Open follow-up 1" and "Open follow-up 2".
            for (qsizetype i = 0; i < entry.links.size(); ++i)
                notes.append(i == 0 ? QStringLiteral("Open on ") + entry.channelName()
                                    : QStringLiteral("Open follow-up ") + QString::number(i));
            // An entry without links whose id is among the posted drafts gets no such note.
            if (entry.links.isEmpty() && !m_postedDrafts.contains(entry.id))
                notes.append(QStringLiteral("No post link saved"));
            return notes.join(QStringLiteral(" \u00b7 "));
        }
        case Qt::AccessibleTextRole: return QString(entry.channelName() + QStringLiteral(": ") + entry.title);
        default: return {};
        }
    }
    const WorkspaceRecord& record = row.record;
    const bool newsletter = record.kind == RecordKind::newsletter;
    switch (role) {
    case markRole: return library::shownPlatform(record);
    // Step 0 is a real position of the ring, so paint must test whether the value is valid, not
    // whether it is non-zero.
    case progressRole:
        if (m_generatingImages.contains(record.id()))
            return m_progressStep;
        return {};
    case platformRole:
        return newsletter ? platformName(QString(kSubstack)) + QStringLiteral(" \u00b7 ") + library::draftTypeLabel(record)
                          : platformName(library::shownPlatform(record));
    case Qt::DisplayRole:
    case headlineRole: return record.title();
    case detailRole: {
        // A title made from the text's first line is not shown twice.
        const QString line = newsletter ? QString() : firstLine(record.body());
        // The comparison uses the trimmed and shortened line. An empty detail makes both paint and
        // sizeHint leave that line out.
        return line == record.title() ? QString() : line;
    }
    case metaRole: {
        QStringList parts{projectName(record)};
        if (newsletter)
            parts.append(newsletterStatus(record));
        // The section decides whether a date shows and is also passed on to choose which one, so
        // it must match the list the rows were built for.
        if (m_section != ScheduleSection::ready)
            if (const std::optional<QDateTime> date = ScheduleListing::date(record, m_section))
                parts.append(cardTime(*date, locale));
        if (!newsletter)
            parts.append(draftCardNotes(record));
        return parts.join(QStringLiteral(" \u00b7 "));
    }
    // Newsletters get no note here, and neither does a draft whose stored url fails the checks in
    // ownPostLink.
    case noteRole:
        if (!newsletter && ownPostLink(record))
            return QStringLiteral("Open post");
        return {};
    case Qt::AccessibleTextRole: return record.title();
    default: return {};
    }
}

namespace {

// A card's last line: what it says about the item (project, time, status, errors), then its note.
QString lastLine(const QModelIndex& index)
{
    // paint and sizeHint both take the text from here, so the height measured is that of the text
    // drawn.
    QString last = index.data(ScheduleListModel::metaRole).toString();
    const QString note = index.data(ScheduleListModel::noteRole).toString();
    if (!note.isEmpty())
        last += (last.isEmpty() ? QString() : QStringLiteral("   ")) + note;
    return last;
}

// The height of `text` wrapped at `width`, at least one line.
int wrappedHeight(const QString& text, const QFontMetrics& metrics, int width)
{
    if (text.isEmpty() || width <= 0)
        return metrics.height();
    // The rectangle is far taller than any card so that the width alone limits the text and the
    // full wrapped height comes back.
    return std::max(metrics.height(), metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text).height());
}

} // namespace

void ScheduleCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const StudioPalette palette = studioPaletteOf(option.widget);
    const auto kind = static_cast<ScheduleRow::Kind>(index.data(ScheduleListModel::kindRole).toInt());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Three pixels stay free above and below, which puts six between neighbouring cards. sizeHint
    // adds the same amounts back.
    const QRect area = option.rect.adjusted(0, 3, -2, -3);
    if (kind == ScheduleRow::Kind::dayHeading || kind == ScheduleRow::Kind::otherActivity) {
        painter->setFont(studioTextFont(StudioTextStyle::headline, QFont::DemiBold));
        painter->setPen(palette.ink());
        painter->drawText(area.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignBottom,
                          index.data(ScheduleListModel::headlineRole).toString());
        painter->restore();
        return;
    }
    const bool selected = option.state & QStyle::State_Selected;
    const bool focused = option.state & QStyle::State_HasFocus;
    QPainterPath card;
    // The half-pixel inset centres a one-pixel outline on whole pixels, keeping it sharp under
    // antialiasing and inside the area.
    card.addRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter->fillPath(card, selected ? withOpacity(palette.accent(), 0.12) : palette.surface());
    painter->setPen(QPen(focused && selected ? palette.accent() : palette.rule(), focused && selected ? 2 : 1));
    painter->drawPath(card);

    // The inner margins, 14 at the sides and 8 above and below, reappear in sizeHint as 28 and as
    // 8 at each end.
    const QRect text = area.adjusted(14, 8, -14, -8);
    const QFont caption = studioTextFont(StudioTextStyle::caption, QFont::DemiBold);
    const QFont headline = studioTextFont(StudioTextStyle::headline, QFont::DemiBold);
    const QFont callout = studioTextFont(StudioTextStyle::callout);
    const QFontMetrics headlineMetrics(headline);
    const QFontMetrics calloutMetrics(callout);
    // The running top of the next line. The lambda below captures it by reference and moves it on
    // by the font height plus 2, so the order of the calls is the order on the card.
    int y = text.top();
    const auto line = [&](const QFont& font, const QFontMetrics& metrics, const QColor& color, const QString& value) {
        painter->setFont(font);
        painter->setPen(color);
        painter->drawText(QRect(text.left(), y, text.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(value, Qt::ElideRight, text.width()));
        y += metrics.height() + 2;
    };
    // The platform line: the platform's mark, then its name; a published post's a little larger.
    const QFont platformFont = kind == ScheduleRow::Kind::published
                                   ? studioTextFont(StudioTextStyle::callout, QFont::DemiBold)
                                   : caption;
    const QFontMetrics platformMetrics(platformFont);
    // The mark is at most 14 pixels and is centred on its line: with a line height of 18 it starts
    // 2 pixels down.
    const int markSize = std::min(platformMetrics.height(), 14);
    const std::optional<StudioImage> mark = PlatformMark::image(index.data(ScheduleListModel::markRole).toString());
    if (mark) {
        const QRectF frame(text.left(), y + (platformMetrics.height() - markSize) / 2.0, markSize, markSize);
        mark->paint(*painter, frame, palette.muted());
    }
    // Without a mark the name starts at the left edge; with a 14-pixel mark it starts 19 pixels
    // in, and its elision width shrinks by as much.
    const int markWidth = mark ? markSize + 5 : 0;
    painter->setFont(platformFont);
    painter->setPen(palette.muted());
    painter->drawText(QRect(text.left() + markWidth, y, text.width() - markWidth, platformMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      platformMetrics.elidedText(index.data(ScheduleListModel::platformRole).toString(), Qt::ElideRight,
                                                 text.width() - markWidth));
    y += platformMetrics.height() + 2;
    line(headline, headlineMetrics, palette.ink(), index.data(ScheduleListModel::headlineRole).toString());
    const QString detail = index.data(ScheduleListModel::detailRole).toString();
    if (!detail.isEmpty())
        line(callout, calloutMetrics, palette.muted(), detail);
    // The last line holds what the writer must read (a failure, a post that may be out): it wraps
    // onto as many lines as it needs, and the card is as tall as they are.
    const QString last = lastLine(index);
    // While the draft's image is being made, a small progress ring ends the last line.
    const QVariant progress = index.data(ScheduleListModel::progressRole);
    int width = text.width();
    if (progress.isValid()) {
        const int ring = 14;
        // QRect::right() is one less than left plus width, so the added 1 sets the ring flush with
        // the text's right edge.
        const QRectF frame(text.right() - ring + 1, y + (calloutMetrics.height() - ring) / 2.0, ring, ring);
        painter->setPen(QPen(palette.rule(), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(frame.adjusted(1, 1, -1, -1));
        // The coloured arc starts at twelve o'clock for step 0 and moves 30 degrees clockwise per
        // step; at step 3 the start angle is 90 - 90 = 0, three o'clock. The negative span draws
        // 100 degrees clockwise from there.
        painter->setPen(QPen(palette.accent(), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock.
        painter->drawArc(frame.adjusted(1, 1, -1, -1), (90 - progress.toInt() * 30) * 16, -100 * 16);
        // The text gives up 14 pixels for the ring and 8 for a gap, the same 22 that sizeHint
        // takes off for a draft or newsletter card.
        width -= ring + 8;
    }
    painter->setFont(callout);
    painter->setPen(palette.muted());
    painter->drawText(QRect(text.left(), y, width, wrappedHeight(last, calloutMetrics, width)),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, last);
    painter->restore();
}

QSize ScheduleCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto kind = static_cast<ScheduleRow::Kind>(index.data(ScheduleListModel::kindRole).toInt());
    const bool heading = kind == ScheduleRow::Kind::dayHeading || kind == ScheduleRow::Kind::otherActivity;
    // As wide as the list; the view gives each row its full width.
    const int width = std::max(option.widget ? option.widget->width() - 4 : 0, 0);
    if (heading)
        return {width, headingHeight};
    // The lines as paint lays them out: the platform, the title, the detail when there is one,
    // then the wrapped last line, inside the card's margins.
    const QFontMetrics platform(kind == ScheduleRow::Kind::published
                                    ? studioTextFont(StudioTextStyle::callout, QFont::DemiBold)
                                    : studioTextFont(StudioTextStyle::caption, QFont::DemiBold));
    const QFontMetrics headline(studioTextFont(StudioTextStyle::headline, QFont::DemiBold));
    const QFontMetrics callout(studioTextFont(StudioTextStyle::callout));
    // Repeats paint's horizontal insets: 2 at the right of the card and 14 on both sides of the
    // text. A width of 400 leaves 370, or 348 for a card that reserves the ring.
    int textWidth = width - 2 - 28;
    // A draft card keeps room for the image's progress ring whether it shows or not: the view does
    // not lay a card out again when the ring comes and goes, so the height must not depend on it.
    if (kind == ScheduleRow::Kind::card)
        textWidth -= 14 + 8;
    // Outer gap and inner margin, then the platform and title lines with the 2 pixels that paint
    // adds after each.
    int needed = 3 + 8 + platform.height() + 2 + headline.height() + 2;
    if (!index.data(ScheduleListModel::detailRole).toString().isEmpty())
        needed += callout.height() + 2;
    needed += wrappedHeight(lastLine(index), callout, textWidth) + 8 + 3;
    // With font heights of 14, 18 and 16, a card with a detail line and one last line needs 47 +
    // 18 + 27 = 92, exactly the minimum. A second wrapped line makes it taller, and a card without
    // a detail is still 92.
    return {width, std::max(cardHeight, needed)};
}

ScheduleCardList::ScheduleCardList(QWidget* parent)
    : QListView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Heights differ between headings and cards and grow with wrapped text, so the view must ask
    // for the size of each item.
    setUniformItemSizes(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wrapping depends on the list's width, so the items have to be laid out again when the view
    // is resized.
    setResizeMode(QListView::Adjust);
    viewport()->setAutoFillBackground(false);
    // A view does not take ownership of its delegate; the list as parent is what deletes it.
    setItemDelegate(new ScheduleCardDelegate(this));
}

bool ScheduleCardList::isCard(const QModelIndex& index) const
{
    // True for published entries as well as for draft and newsletter cards, since all of them are
    // selectable.
    return index.isValid() && (index.flags() & Qt::ItemIsSelectable);
}

void ScheduleCardList::showACard()
{
    // Without the focus the selection is left alone, and without a model there is nothing to walk
    // or select.
    if (!hasFocus() || !model())
        return;
    QModelIndex card = currentIndex();
    if (isCard(card) && selectionModel()->isSelected(card))
        return;
    // A current card that is merely not selected is kept, as the loop then does not run. Otherwise
    // the search starts at the top, and a list with no cards ends without a change.
    for (int row = 0; !isCard(card) && row < model()->rowCount(rootIndex()); ++row)
        card = model()->index(row, 0, rootIndex());
    if (isCard(card))
        selectionModel()->setCurrentIndex(card, QItemSelectionModel::ClearAndSelect);
}

void ScheduleCardList::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    // A click chooses its own card.
    if (event->reason() != Qt::MouseFocusReason)
        showACard();
}

QModelIndex ScheduleCardList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex moved = QListView::moveCursor(action, modifiers);
    // Qt's own movement is kept when it lands on a card or finds nowhere to go.
    if (!moved.isValid() || isCard(moved))
        return moved;
    // A heading: on to the next card the same way (the first one for Home), else stay.
    const bool back = action == MoveUp || action == MovePrevious || action == MovePageUp || action == MoveLeft
                   || action == MoveEnd;
    // With heading, card, heading, card in rows 0 to 3, Down from row 1 lands on row 2 and moves
    // on to 3. Up from row 1 lands on row 0 and runs off the top, so the loop ends. End searches
    // upward, because nothing lies below the last row.
    for (int row = moved.row(); row >= 0 && row < model()->rowCount(rootIndex()); row += back ? -1 : 1)
        if (const QModelIndex index = model()->index(row, 0, rootIndex()); isCard(index))
            return index;
    return currentIndex();
}

void ScheduleCardList::keyPressEvent(QKeyEvent* event)
{
    // Calling an empty std::function would throw, so without a callback the key goes to the base
    // class. The callback receives no index; its owner has to look up the current card itself.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && activate) {
        activate();
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace quillmere::scheduling
