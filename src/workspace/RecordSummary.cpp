/*
 * Reduces a stored record to the small summary that lists can work from, and prepares text for
 * searching regardless of case. The two halves are independent and keep no state. On the search
 * side, text is first folded to lower-case UTF-8, appended to a shared block or returned alone,
 * and searchLetters then takes such folded bytes and gives the distinct characters in them.
 */
#include "workspace/RecordSummary.h"

#include "model/ScheduleDate.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceRecord.h"

#include <algorithm>
#include <bitset>
#include <set>

namespace quillmere {

RecordSummary summarize(const WorkspaceRecord& record)
{
    RecordSummary summary;
    summary.id = record.id();
    summary.kind = record.kind;
    summary.projectID = record.projectID();
    const bool linkedInArticle = record.kind == RecordKind::article && record.isLinkedInWritingArticle();
    // A LinkedIn article is listed only when it is a writing article.
    summary.listed = !(record.kind == RecordKind::article && record.platform() == SocialPlatform::linkedin
                       && !linkedInArticle);
    // A skipped idea counts as trashed even without a trashedAt time.
    summary.trashed = !record[RecordField::trashedAt].isEmpty()
        || (record.kind == RecordKind::idea && record.ideaStage() == IdeaStage::skipped);
    summary.typeKey = linkedInArticle ? QStringLiteral("linkedin-article") : record.kind;
    if (record.kind == RecordKind::idea)
        summary.ideaStage = record.ideaStage();
    else if (isLongFormKind(record.kind))
        summary.longFormState = record.longFormState();
    else if (record.kind == RecordKind::draft)
        summary.scheduleState = record.scheduleState();
    summary.format = record.postFormat();
    summary.platform = record.platform();
    const QJsonValue updated = record.fields.value(RecordField::updatedAt);
    // A missing or unreadable time leaves the summary's default in place.
    if (const std::optional<QDateTime> moment = scheduleDate(updated.isString() ? updated.toString() : QString()))
        summary.updated = moment->toMSecsSinceEpoch();
    summary.updatedAt = record[RecordField::updatedAt];
    summary.video = record.fields.value(RecordField::video).isObject();
    summary.title = record.title();
    summary.reference = record.referenceID().value_or(QString());
    summary.bookmarked = record.isBookmarked();
    return summary;
}

void appendSearchFolded(QByteArray& block, const QString& text)
{
    // Plain ASCII (most writing) is folded a character at a time, where folding only lowers A to
    // Z; any other text through QString's own folding.
    const char16_t* chars = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    char16_t any = 0;
    for (qsizetype i = 0; i < size; ++i)
        any |= chars[i];
    // The OR of all units reaches 0x80 as soon as one unit does, so a single é (0xE9) sends the
    // whole text through QString.
    if (any >= 0x80) {
        block.append(text.toCaseFolded().toUtf8());
        return;
    }
    const qsizetype from = block.size();
    // ASCII takes one byte per unit, so the block grows by exactly the text's size and earlier
    // contents stay.
    block.resize(from + size);
    char* out = block.data() + from;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = chars[i];
        out[i] = char(c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c);
    }
}

QByteArray searchFolded(const QString& text)
{
    QByteArray folded;
    appendSearchFolded(folded, text);
    return folded;
}

QByteArray searchLetters(QByteArrayView folded)
{
    std::bitset<128> ascii;
    std::set<char32_t> others;
    for (qsizetype at = 0; at < folded.size();) {
        const uchar lead = uchar(folded[at]);
        if (lead < 0x80) {
            ascii.set(lead);
            ++at;
            continue;
        }
        // Folded text is UTF-8 that QString wrote, so each character's bytes come whole; a cut
        // one at the end is read as far as it goes.
        const qsizetype length = std::min<qsizetype>(lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2, folded.size() - at);
        // For é, bytes C3 A9, the lead leaves 3, and 3 shifted by six bits plus 0x29 gives 0xE9.
        char32_t point = lead & (lead >= 0xF0 ? 0x07 : lead >= 0xE0 ? 0x0F : 0x1F);
        for (qsizetype next = 1; next < length; ++next)
            point = (point << 6) | (uchar(folded[at + next]) & 0x3F);
        others.insert(point);
        at += length;
    }
    // Each character appears once, ASCII first, then the others by code point: "banana" gives
    // "abn".
    QByteArray letters;
    for (int c = 0; c < 128; ++c)
        if (ascii.test(size_t(c)))
            letters.append(char(c));
    for (const char32_t point : others)
        letters.append(QString::fromUcs4(&point, 1).toUtf8());
    return letters;
}

} // namespace quillmere
