/*
 * Moves the long texts of a companion library out into one compressed blob and puts them back.
 * separateFullText() collects them in a map keyed by item id, leaves index entries in the lists
 * and records the blob's version in fullText. applyFullText() accepts only a blob matching that
 * version, unpacks it and fills the lists again. The rawDeflate functions below do the packing,
 * and the size limit on unpacking protects memory from a small blob that expands enormously.
 */
#include "model/FullText.h"

#include "base/CompanionJson.h"
#include "model/CompanionLibrary.h"
#include "model/CompanionSchedule.h"

#include <QSet>

#include <zlib.h>

namespace quillmere {

namespace rawDeflate {

namespace {
constexpr int kRawWindowBits = -15; // negative: no zlib header or checksum
constexpr qsizetype kChunk = 64 * 1024;
} // namespace

QByteArray compress(const QByteArray& data)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw json::JsonWriteError(QStringLiteral("The companion text could not be compressed."));
    QByteArray out;
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH has room to
    // complete; any status but Z_STREAM_END is therefore a failure.
    out.resize(qsizetype(deflateBound(&stream, uLong(data.size()))));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = deflate(&stream, Z_FINISH);
    // The count is read before deflateEnd and later cuts the buffer from its worst-case size to
    // the bytes produced.
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        throw json::JsonWriteError(QStringLiteral("The companion text could not be compressed."));
    out.resize(written);
    return out;
}

// Output grows by at most one chunk per round until zlib reports the end of the stream. Every exit
// after inflateInit2 succeeds must call inflateEnd, or zlib's internal state leaks.
QByteArray decompress(const QByteArray& input, qsizetype limit)
{
    const auto damaged = [] {
        return json::JsonReadError(QStringLiteral("The companion text could not be unpacked."));
    };
    z_stream stream{};
    if (inflateInit2(&stream, kRawWindowBits) != Z_OK)
        throw damaged();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    stream.avail_in = uInt(input.size());
    QByteArray out;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        // One byte beyond the limit is allowed in the buffer to tell a full stream from an
        // oversized one. With a limit of 10, a stream of 10 bytes still has room to reach its end,
        // while an 11th byte leads to refusal here or after the loop.
        if (out.size() >= limit + 1) {
            inflateEnd(&stream);
            throw json::JsonReadError(QStringLiteral("The companion text is too large to unpack."));
        }
        const qsizetype before = out.size();
        const qsizetype room = std::min(kChunk, limit + 1 - before);
        out.resize(before + room);
        // The pointer is taken anew each round because resize may move the buffer.
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + before);
        stream.avail_out = uInt(room);
        status = inflate(&stream, Z_NO_FLUSH);
        // avail_out is the room left unused, so this trims the buffer to real output: 65536
        // offered with 536 left adds 65000 bytes.
        out.resize(before + room - qsizetype(stream.avail_out));
        if (status == Z_BUF_ERROR && stream.avail_in == 0) { // the stream ended early
            inflateEnd(&stream);
            throw damaged();
        }
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            inflateEnd(&stream);
            throw damaged();
        }
    }
    // Input left after the end of the stream means other bytes follow it. The value is read before
    // the stream is released.
    const bool trailing = stream.avail_in != 0;
    inflateEnd(&stream);
    if (trailing)
        throw damaged();
    if (out.size() > limit)
        throw json::JsonReadError(QStringLiteral("The companion text is too large to unpack."));
    return out;
}

} // namespace rawDeflate

namespace {

using Item = CompanionLibrary::Item;

// An image preview travels as Base64 text; previews larger than this are not taken back.
constexpr qsizetype kPreviewTextLimit = 160000;
// Nested texts inside the blob (histories, requests) are read with the same care as the blob.
constexpr json::ReadLimits kNestedLimits{rawDeflate::inflatedLimit, 8};

// Each prefix is followed by an item id, while a bare id is the key of a body. separate() and
// restore() must use the same keys, or texts are not found again.
const QString kPlan = QStringLiteral("plan:");
const QString kPreviousPlan = QStringLiteral("previousPlan:");
const QString kImage = QStringLiteral("image:");
const QString kHistory = QStringLiteral("history:");
const QString kRequests = QStringLiteral("revisionRequests:");

QString base64Text(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

template <typename T> void putJson(QMap<QString, QString>& map, const QString& key, const QList<T>& list)
{
    if (list.isEmpty())
        return;
    try {
        map.insert(key, QString::fromUtf8(json::encodeCompanionJson(list)));
    } catch (const json::JsonWriteError&) {
        // One item's history that cannot be written stays out; the rest still travels.
    }
}

// Replaces each item with its index entry after copying its long texts into the map. All lists
// share one map, so a later item with the same id and kind of text overwrites the earlier one.
void separate(QList<Item>& list, QMap<QString, QString>& map)
{
    for (Item& item : list) {
        Item entry = item.indexEntry();
        if (item.planMarkdown)
            map.insert(kPlan + item.id, *item.planMarkdown);
        if (item.previousPlanMarkdown)
            map.insert(kPreviousPlan + item.id, *item.previousPlanMarkdown);
        if (item.imagePreview)
            map.insert(kImage + item.id, base64Text(*item.imagePreview));
        // A body goes in only if the index entry shortens it now. An item already marked shortened
        // adds nothing, so its text is not passed off as the full body.
        if (entry.shortened && !item.shortened)
            map.insert(item.id, item.body);
        if (item.history)
            putJson(map, kHistory + item.id, *item.history);
        if (item.revisionRequests)
            putJson(map, kRequests + item.id, *item.revisionRequests);
        // This comes last because the lines above still read the long texts from the full item.
        item = std::move(entry);
    }
}

// Works on a copy and may throw partway, leaving the caller's list untouched. An absent plan,
// preview, history or request entry leaves that field as it is, but a shortened item without its
// body is an error.
QList<Item> restore(const QList<Item>& list, const QMap<QString, QString>& map)
{
    QList<Item> out = list;
    for (Item& item : out) {
        if (const auto it = map.constFind(kPlan + item.id); it != map.constEnd())
            item.planMarkdown = it.value();
        if (const auto it = map.constFind(kPreviousPlan + item.id); it != map.constEnd())
            item.previousPlanMarkdown = it.value();
        // The limit applies to the Base64 text, where four characters carry three bytes, so 160000
        // characters hold at most 120000 bytes of image.
        if (const auto it = map.constFind(kImage + item.id);
            it != map.constEnd() && it.value().toUtf8().size() <= kPreviewTextLimit)
            item.imagePreview = json::decodeStrictBase64(it.value());
        if (item.shortened) {
            const auto it = map.constFind(item.id);
            if (it == map.constEnd())
                throw CompanionScheduleError(CompanionScheduleError::Code::changed);
            item.body = it.value();
            item.shortened = false;
        }
        if (const auto it = map.constFind(kHistory + item.id); it != map.constEnd())
            item.history = json::decodeCompanionJson<QList<ContentRevision>>(it.value().toUtf8(), kNestedLimits);
        if (const auto it = map.constFind(kRequests + item.id); it != map.constEnd())
            item.revisionRequests =
                json::decodeCompanionJson<QList<CompanionLibraryRevisionRequest>>(it.value().toUtf8(), kNestedLimits);
    }
    return out;
}

} // namespace

QByteArray CompanionLibrary::encodeFullText(const QMap<QString, QString>& map)
{
    // QMap keeps its keys sorted, so the same map always gives the same bytes.
    return rawDeflate::compress(json::encodeCompanionJson(map));
}

// Changes the library in place: the lists keep index entries, so the caller needs the returned
// blob to restore the texts. Nothing is returned when there was no long text to separate.
std::optional<QByteArray> CompanionLibrary::separateFullText()
{
    QMap<QString, QString> map;
    // Previews without an item go in first, so an item's own preview replaces one stored under the
    // same id.
    if (additionalImagePreviews)
        for (auto it = additionalImagePreviews->cbegin(); it != additionalImagePreviews->cend(); ++it)
            map.insert(kImage + it.key(), base64Text(it.value()));
    additionalImagePreviews.reset();
    separate(items, map);
    if (newsletters)
        separate(*newsletters, map);
    if (scripts)
        separate(*scripts, map);
    if (articles)
        separate(*articles, map);
    if (map.isEmpty()) {
        fullText.reset();
        return std::nullopt;
    }
    QByteArray blob = encodeFullText(map);
    // The version is taken from the compressed bytes, the same form applyFullText() checks.
    fullText = TextVersion(blob);
    return blob;
}

void CompanionLibrary::applyFullText(const QByteArray& blob)
{
    // Checked before unpacking, so a blob belonging to another state of the library is refused
    // without further work.
    if (!fullText || TextVersion(blob) != *fullText)
        throw CompanionScheduleError(CompanionScheduleError::Code::changed);
    const QByteArray json = rawDeflate::decompress(blob);
    const auto map = json::decodeCompanionJson<QMap<QString, QString>>(json, {rawDeflate::inflatedLimit, 2});

    // Everything is built aside first, so a failure leaves the document as it was.
    QList<Item> nextItems = restore(items, map);
    std::optional<QList<Item>> nextNewsletters;
    std::optional<QList<Item>> nextScripts;
    std::optional<QList<Item>> nextArticles;
    if (newsletters)
        nextNewsletters = restore(*newsletters, map);
    if (scripts)
        nextScripts = restore(*scripts, map);
    if (articles)
        nextArticles = restore(*articles, map);

    // Ids from all four lists, used below to tell an item's own preview from one that belongs to
    // no item here.
    QSet<QString> itemIDs;
    for (const std::optional<QList<Item>>* list : {&nextNewsletters, &nextScripts, &nextArticles})
        if (*list)
            for (const Item& item : **list)
                itemIDs.insert(item.id);
    for (const Item& item : nextItems)
        itemIDs.insert(item.id);

    QMap<QString, QByteArray> additional;
    // With "image:A1" and "image:B2" in the map and only A1 in a list, restore() has already
    // handled A1, and B2 becomes an additional preview under the key "B2".
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!it.key().startsWith(kImage))
            continue;
        const QString id = it.key().mid(kImage.size());
        if (itemIDs.contains(id) || it.value().toUtf8().size() > kPreviewTextLimit)
            continue;
        if (const std::optional<QByteArray> bytes = json::decodeStrictBase64(it.value()))
            additional.insert(id, *bytes);
    }

    // All decoding that can fail is done by now; moving any of these assignments earlier could
    // leave the library half restored.
    items = std::move(nextItems);
    newsletters = std::move(nextNewsletters);
    scripts = std::move(nextScripts);
    articles = std::move(nextArticles);
    additionalImagePreviews = additional.isEmpty() ? std::nullopt : std::optional(std::move(additional));
}

} // namespace quillmere
