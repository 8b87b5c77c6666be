/*
 * Reads a WebM file's metadata by walking its EBML elements directly, without a media library.
 * readWebMMetadata checks the header, finds the segment and its info, tracks and first filled
 * cluster, then takes duration, size, codec, audio and frame rate from them. Elements are byte
 * ranges in the file, and Reader::element refuses one that reaches past its parent, so later steps
 * can trust the ranges they are given. Damage surfaces as a VideoError thrown by refuse; only
 * estimatedFrameRate catches it, because a rate is optional. Counts limit the walks, so a crafted
 * or broken file cannot keep them going.
 */
#include "platform/video/WebMReader.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quillmere::video {

namespace {

const QString unreadable = QStringLiteral("This file couldn’t be read as a WebM video.");

namespace id {
// IDs are kept with their length marker bits, because element() calls number() without stripping
// them; a new ID must be written the same way.
constexpr uint64_t ebml = 0x1A45DFA3;
constexpr uint64_t docType = 0x4282;
constexpr uint64_t segment = 0x18538067;
constexpr uint64_t info = 0x1549A966;
constexpr uint64_t timestampScale = 0x2AD7B1;
constexpr uint64_t duration = 0x4489;
constexpr uint64_t tracks = 0x1654AE6B;
constexpr uint64_t cluster = 0x1F43B675;
constexpr uint64_t clusterTimestamp = 0xE7;
constexpr uint64_t simpleBlock = 0xA3;
constexpr uint64_t blockGroup = 0xA0;
constexpr uint64_t block = 0xA1;
constexpr uint64_t trackEntry = 0xAE;
constexpr uint64_t trackNumber = 0xD7;
constexpr uint64_t trackType = 0x83;
constexpr uint64_t flagEnabled = 0xB9;
constexpr uint64_t codecID = 0x86;
constexpr uint64_t video = 0xE0;
constexpr uint64_t pixelWidth = 0xB0;
constexpr uint64_t pixelHeight = 0xBA;
constexpr uint64_t defaultDuration = 0x23E383;
} // namespace id

// Bounds of every walk.
constexpr int maxChildren = 10000;
constexpr int maxTopLevel = 10000;
constexpr int maxSegmentSteps = 10000;
// Room for an ID of up to 4 bytes and a size of up to 8. blockHead uses it too, needing at most 8
// bytes of track number and 2 of timestamp.
constexpr int maxHeaderBytes = 12;
// The frame-rate estimate looks at no more than this many block timestamps, clusters and elements.
constexpr int maxSampledBlocks = 120;
// Reaching any of these three limits ends the sample quietly, whereas too many children in one
// element refuse the file.
constexpr int maxSampledClusters = 8;
constexpr int maxSampledElements = 10000;

// Being noreturn, it can stand at the end of floatingPoint, where there is no value to return.
[[noreturn]] void refuse(const QString& sentence = unreadable)
{
    throw VideoError(sentence);
}

// One element as absolute file offsets; it holds no content, so copies are cheap and stay usable
// as long as the file does not change.
struct Element {
    uint64_t id = 0;
    uint64_t start = 0; // first byte of the data
    uint64_t end = 0;   // first byte after the data
    // Lets a later walk parse the element again from its header, as estimatedFrameRate does with
    // the first cluster.
    uint64_t headerStart = 0;
    bool isEmpty() const { return end <= start; }
};

// The decoded value, the bytes it took up, and whether it was the reserved size that means "length
// not known".
struct Number {
    uint64_t value = 0;
    int length = 0;
    bool unknown = false;
};

// An EBML variable-length integer at `index` of `block`.
Number number(const QByteArray& block, int index, int maxLength, bool stripMarker)
{
    if (index < 0 || index >= block.size())
        refuse();
    const auto first = static_cast<uint8_t>(block[index]);
    // The position of the first set bit gives the length, so a zero byte would mean more than 8
    // bytes, and the loop below would find no bit to stop at.
    if (first == 0)
        refuse();
    int length = 1;
    // 0x42 has its first set bit in second place and is 2 bytes long; 0x1A has it in fourth place
    // and is 4.
    while (!(first & (0x80 >> (length - 1))))
        ++length;
    if (length > maxLength || index + length > block.size())
        refuse();
    // Sizes and track numbers drop the marker bit: the bytes 0x40 0x02 keep 0x00 from the first
    // and give 2. IDs keep it.
    uint64_t value = stripMarker ? (first & ((0x80u >> (length - 1)) - 1)) : first;
    for (int i = 1; i < length; ++i)
        value = (value << 8) | static_cast<uint8_t>(block[index + i]);
    // All value bits set is the unknown size: for one byte, 0xFF strips to 0x7F, which equals 2^7
    // - 1. IDs are not stripped and so are not flagged.
    const uint64_t allOnes = (uint64_t(1) << (7 * length)) - 1;
    return {value, length, stripMarker && value == allOnes};
}

// Owns one descriptor for its lifetime and cannot be copied, since two owners would close it
// twice. Its reads name their own offsets, so they share no position and need no order.
class Reader {
public:
    explicit Reader(const QString& path)
    {
        // Never through a final link, never waiting on a FIFO or device: only a regular file is read.
        // A descriptor this process already holds, named by its /proc path, is read as it is.
        static const QRegularExpression ownDescriptor(QStringLiteral("^/proc/self/fd/(\\d{1,9})$"));
        // The duplicate is this object's to close, leaving the caller's descriptor open. The two
        // share a file position, which pread does not move. Such a path is itself a link, so the
        // O_NOFOLLOW open below would fail on it.
        if (const QRegularExpressionMatch held = ownDescriptor.match(path); held.hasMatch())
            m_fd = ::fcntl(held.captured(1).toInt(), F_DUPFD_CLOEXEC, 0);
        else
            m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            refuse();
        struct stat info {};
        if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))
            refuse();
        // The length is taken once. If the file shrinks later, bytes() notices the short read and
        // refuses.
        m_length = uint64_t(info.st_size);
    }
    ~Reader() { ::close(m_fd); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    uint64_t length() const { return m_length; }

    // Up to `count` bytes at `offset`; fewer at the end of the file.
    QByteArray readAt(uint64_t offset, uint64_t count) const
    {
        // The whole count is allocated up front, so callers keep it small: 12 bytes for a head,
        // and no more than the maximum given to bytes().
        QByteArray bytes(qsizetype(count), Qt::Uninitialized);
        qsizetype got = 0;
        // pread may return less than asked, so it is repeated until the count is met or the file
        // ends. An interrupted call is simply tried again.
        while (uint64_t(got) < count) {
            const ssize_t n = ::pread(m_fd, bytes.data() + got, size_t(count - got), off_t(offset + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                refuse();
            if (n == 0)
                break;
            got += n;
        }
        bytes.truncate(got);
        return bytes;
    }

    // Parses the header at `start` and works out where the data lies. With a 4-byte ID and the
    // size byte 0x9F at offset 0, the data starts at 5 and ends at 5 + 31 = 36.
    Element element(uint64_t start, uint64_t parentEnd) const
    {
        if (start >= parentEnd)
            refuse();
        const QByteArray head = readAt(start, std::min<uint64_t>(parentEnd - start, maxHeaderBytes));
        const Number elementID = number(head, 0, 4, false);
        const Number size = number(head, elementID.length, 8, true);
        Element element;
        element.id = elementID.value;
        element.headerStart = start;
        element.start = start + uint64_t(elementID.length + size.length);
        // This must come before the subtraction below, which is unsigned and would wrap if the
        // data began past the parent's end.
        if (element.start > parentEnd)
            refuse();
        if (size.unknown) {
            // Only a segment or cluster may leave its size open, as live recordings do. It then
            // stretches to its parent's end, and walks over clusters have to spot the real end
            // themselves.
            if (element.id != id::segment && element.id != id::cluster)
                refuse();
            element.end = parentEnd;
        } else {
            // Comparing with the room left, rather than adding first, avoids any overflow from a
            // huge declared size.
            if (size.value > parentEnd - element.start)
                refuse();
            element.end = element.start + size.value;
        }
        return element;
    }

    // Lists the direct children by reading their headers alone. Each header takes at least two
    // bytes, so the position always moves forward; a damaged child refuses the whole list.
    QList<Element> children(const Element& parent) const
    {
        QList<Element> found;
        uint64_t position = parent.start;
        while (position < parent.end) {
            if (found.size() >= maxChildren)
                refuse();
            found.append(element(position, parent.end));
            position = found.last().end;
        }
        return found;
    }

    QByteArray bytes(const Element& element, uint64_t maximum) const
    {
        const uint64_t length = element.end - element.start;
        // The limit is tested before any memory is taken, because the length comes from the file.
        if (length > maximum)
            refuse();
        if (length == 0)
            return {};
        QByteArray data = readAt(element.start, length);
        if (uint64_t(data.size()) != length)
            refuse();
        return data;
    }

    QString string(const Element& element) const { return QString::fromUtf8(bytes(element, 64)); }

    // Big-endian and unsigned: the bytes 0F 42 40 give 1000000. An empty element gives 0, and more
    // than 8 bytes refuse the file.
    uint64_t integer(const Element& element) const
    {
        uint64_t value = 0;
        for (const char byte : bytes(element, 8))
            value = (value << 8) | static_cast<uint8_t>(byte);
        return value;
    }

    // integer() has already put the bytes in the machine's order, so copying the bits gives the
    // number. Only lengths of 4 and 8 are accepted; an empty element is refused here, unlike in
    // integer().
    double floatingPoint(const Element& element) const
    {
        const uint64_t bits = integer(element);
        const uint64_t length = element.end - element.start;
        if (length == 8) {
            double value = 0;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        if (length == 4) {
            const auto narrow = static_cast<uint32_t>(bits);
            float value = 0;
            std::memcpy(&value, &narrow, sizeof value);
            return value;
        }
        refuse();
    }

private:
    int m_fd = -1;
    uint64_t m_length = 0;
};

// A copy of the first element with the wanted ID: the list is often a temporary, so the caller
// keeps the element itself rather than a pointer into the list.
std::optional<Element> first(const QList<Element>& elements, uint64_t wanted)
{
    // When an ID is repeated, the earliest element wins.
    for (const Element& element : elements)
        if (element.id == wanted)
            return element;
    return std::nullopt;
}

// Keeps the track's children so that readWebMMetadata can look up size, frame length and number
// without walking the entry again.
struct ChosenTrack {
    Element entry;
    QList<Element> children;
    QString codec;
};

// Picks the first track, in file order, that is video, enabled and in an accepted codec; one that
// fails a test is passed over rather than refusing the file.
std::optional<ChosenTrack> chooseTrack(const Reader& reader, const QList<Element>& entries)
{
    for (const Element& entry : entries) {
        if (entry.id != id::trackEntry)
            continue;
        const QList<Element> children = reader.children(entry);
        if (children.isEmpty())
            continue;
        const std::optional<Element> type = first(children, id::trackType);
        if (!type || reader.integer(*type) != 1)
            continue;
        const std::optional<Element> enabled = first(children, id::flagEnabled);
        // A track without the flag counts as enabled; only an explicit 0 rules it out.
        if (enabled && reader.integer(*enabled) == 0)
            continue;
        const std::optional<Element> codec = first(children, id::codecID);
        if (!codec)
            continue;
        const QString codecText = reader.string(*codec);
        if (codecText != QLatin1String("V_VP8") && codecText != QLatin1String("V_VP9") && codecText != QLatin1String("V_AV1"))
            continue;
        // readWebMMetadata dereferences this child without a check of its own, so a chosen track
        // must have it.
        if (!first(children, id::video))
            continue;
        return ChosenTrack{entry, children, codecText};
    }
    return std::nullopt;
}

bool hasAudioTrack(const Reader& reader, const QList<Element>& entries)
{
    // Any track of type 2 counts, whatever its codec or enabled flag.
    for (const Element& entry : entries) {
        if (entry.id != id::trackEntry)
            continue;
        const QList<Element> children = reader.children(entry);
        const std::optional<Element> type = first(children, id::trackType);
        if (type && reader.integer(*type) == 2)
            return true;
    }
    return false;
}

// The track number and 16-bit relative timestamp at the head of a Block or SimpleBlock; none when
// the head is too short to hold them.
std::optional<std::pair<uint64_t, int16_t>> blockHead(const Reader& reader, const Element& block)
{
    const QByteArray head = reader.readAt(block.start, std::min<uint64_t>(block.end - block.start, maxHeaderBytes));
    // An empty block makes number() throw instead of giving none, which ends the caller's sample.
    const Number track = number(head, 0, 8, true);
    if (head.size() < track.length + 2)
        return std::nullopt;
    const auto high = static_cast<uint8_t>(head[track.length]), low = static_cast<uint8_t>(head[track.length + 1]);
    // The timestamp is signed, so a block may lie before its cluster's time: the bytes FF FE mean
    // -2.
    return std::pair{track.value, static_cast<int16_t>(uint16_t(high << 8 | low))};
}

// Frames per second from the spacing of the track's first block timestamps (in units of `scale`
// nanoseconds): the median gap between distinct sorted timestamps, rounded to three decimals; 0
// when fewer than three distinct timestamps are found or the gap gives no plausible rate.
double estimatedFrameRate(const Reader& reader, const Element& segment, uint64_t firstCluster, uint64_t track,
                          uint64_t scale)
{
    std::vector<int64_t> stamps;
    int elements = 0;
    int clusters = 0;
    uint64_t position = firstCluster;
    // Damage past the headers (a recording cut short) ends the sample; it does not refuse a file
    // whose metadata was whole.
    try {
        while (position < segment.end && clusters < maxSampledClusters && elements < maxSampledElements
               && int(stamps.size()) < maxSampledBlocks) {
            const Element cluster = reader.element(position, segment.end);
            ++elements;
            position = cluster.end;
            if (cluster.id != id::cluster)
                continue;
            ++clusters;
            // Blocks met before the cluster's own timestamp are counted from 0.
            int64_t base = 0;
            uint64_t inside = cluster.start;
            while (inside < cluster.end && elements < maxSampledElements && int(stamps.size()) < maxSampledBlocks) {
                const Element child = reader.element(inside, cluster.end);
                ++elements;
                // Without this, the outer walk would resume at the end of the open-sized cluster,
                // which is the end of the segment, and sample no further cluster.
                if (child.id == id::cluster) {
                    // A cluster of unknown size ends where the next one begins.
                    position = inside;
                    break;
                }
                inside = child.end;
                const auto note = [&](const Element& block) {
                    const auto head = blockHead(reader, block);
                    if (head && head->first == track)
                        stamps.push_back(base + head->second);
                };
                if (child.id == id::clusterTimestamp) {
                    // Capped at half the range so that adding a 16-bit offset cannot overflow.
                    base = int64_t(std::min<uint64_t>(reader.integer(child), uint64_t(INT64_MAX / 2)));
                } else if (child.id == id::simpleBlock) {
                    note(child);
                } else if (child.id == id::blockGroup) {
                    const QList<Element> parts = reader.children(child);
                    // A group's parts count towards the element limit as well, so many large
                    // groups cannot stretch the walk.
                    elements += int(parts.size());
                    if (const std::optional<Element> inner = first(parts, id::block))
                        note(*inner);
                }
            }
        }
    } catch (const VideoError&) {
    }
    // Blocks may be stored in decoding order rather than showing order, so they are sorted first.
    // Dropping duplicates keeps every gap at 1 or more, so the division below has no zero from
    // them.
    std::sort(stamps.begin(), stamps.end());
    stamps.erase(std::unique(stamps.begin(), stamps.end()), stamps.end());
    if (stamps.size() < 3)
        return 0;
    std::vector<int64_t> gaps;
    for (size_t i = 1; i < stamps.size(); ++i)
        gaps.push_back(stamps[i] - stamps[i - 1]);
    // The median ignores a few odd gaps; with an even number of gaps the upper middle one is used.
    // Stamps 0, 33, 67 and 100 at a scale of 1000000 have gaps 33, 34 and 33, so the median is 33
    // ms and the rate 30.303.
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    const double gapNanoseconds = double(gaps[gaps.size() / 2]) * double(scale);
    const double rate = std::round(1e12 / gapNanoseconds) / 1000.0;
    return std::isfinite(rate) && rate > 0 && rate <= 1000 ? rate : 0;
}

} // namespace

VideoMetadata readWebMMetadata(const QString& path)
{
    const Reader reader(path);
    const uint64_t fileEnd = reader.length();

    // The header must sit at the very first byte; an empty file is refused inside element().
    const Element header = reader.element(0, fileEnd);
    if (header.id != id::ebml)
        refuse();
    const std::optional<Element> docType = first(reader.children(header), id::docType);
    if (!docType || reader.string(*docType) != QLatin1String("webm"))
        refuse();

    std::optional<Element> segment;
    uint64_t position = header.end;
    // Other top-level elements before the segment are stepped over. A file that runs out, or
    // passes the limit, leaves the segment unset.
    for (int examined = 0; !segment && position < fileEnd && examined < maxTopLevel; ++examined) {
        const Element next = reader.element(position, fileEnd);
        if (next.id == id::segment)
            segment = next;
        position = next.end;
    }
    if (!segment)
        refuse();

    std::optional<Element> info, tracks, cluster;
    position = segment->start;
    // Stops as soon as all three are known. Info or tracks stored after sized clusters are still
    // found, but a cluster of unknown size reaches the segment's end and hides what follows it. A
    // repeated info or tracks replaces the earlier one, while the first filled cluster is kept for
    // the rate estimate.
    for (int steps = 0; position < segment->end && steps < maxSegmentSteps && !(info && tracks && cluster); ++steps) {
        const Element child = reader.element(position, segment->end);
        if (child.id == id::info)
            info = child;
        else if (child.id == id::tracks)
            tracks = child;
        else if (child.id == id::cluster && !child.isEmpty() && !cluster)
            cluster = child;
        position = child.end;
    }
    if (!info || !tracks || !cluster)
        refuse();

    const QList<Element> infoChildren = reader.children(*info);
    if (infoChildren.isEmpty())
        refuse(QStringLiteral("Choose a WebM export with a known duration."));
    const std::optional<Element> scaleElement = first(infoChildren, id::timestampScale);
    // Without a declared scale, one tick is 1000000 ns, or 1 ms.
    const uint64_t scale = scaleElement ? reader.integer(*scaleElement) : 1000000;
    const std::optional<Element> durationElement = first(infoChildren, id::duration);
    if (!durationElement)
        refuse(QStringLiteral("Choose a WebM export with a known duration."));
    // The duration is stored in ticks: 5000 at the default scale is 5000 * 1000000 / 1e9 = 5 s.
    const double duration = double(scale) * reader.floatingPoint(*durationElement) / 1e9;
    if (!std::isfinite(duration) || duration <= 0 || duration > 600)
        refuse(QStringLiteral("Choose a playable video of up to ten minutes."));

    const QList<Element> entries = reader.children(*tracks);
    const std::optional<ChosenTrack> track = chooseTrack(reader, entries);
    if (!track)
        refuse();
    const QList<Element> videoChildren = reader.children(*first(track->children, id::video));
    const std::optional<Element> widthElement = first(videoChildren, id::pixelWidth);
    const std::optional<Element> heightElement = first(videoChildren, id::pixelHeight);
    // A missing size becomes 0 and so fails the range check below, which also makes the later
    // narrowing to int lossless.
    const uint64_t width = widthElement ? reader.integer(*widthElement) : 0;
    const uint64_t height = heightElement ? reader.integer(*heightElement) : 0;
    if (width < 360 || width > 4096 || height < 360 || height > 4096)
        refuse(QStringLiteral("Video width and height must each be between 360 and 4,096 pixels."));

    // Rotation is not read for WebM and keeps its default of 0; width and height are the stored
    // pixel counts.
    VideoMetadata metadata;
    metadata.duration = duration;
    metadata.width = int(width);
    metadata.height = int(height);
    // Drops the "V_" prefix, so "V_VP9" is reported as "vp9".
    metadata.videoCodec = track->codec.mid(2).toLower();
    metadata.hasAudio = hasAudioTrack(reader, entries);
    const std::optional<Element> frameDuration = first(track->children, id::defaultDuration);
    const uint64_t nanosecondsPerFrame = frameDuration ? reader.integer(*frameDuration) : 0;
    // Zero would divide by zero, so it is treated like a missing value. A frame length of 41708333
    // ns gives 23.976 after rounding to three decimals.
    if (nanosecondsPerFrame != 0) {
        metadata.frameRate = std::round(1e12 / double(nanosecondsPerFrame)) / 1000.0;
    } else if (const std::optional<Element> number = first(track->children, id::trackNumber); number && scale != 0) {
        // No declared frame length (common in live recordings and some exports): the spacing of
        // the first blocks tells the rate, and the rate stays unknown when it does not.
        metadata.frameRate = estimatedFrameRate(reader, *segment, cluster->headerStart, reader.integer(*number), scale);
    }
    return metadata;
}

} // namespace quillmere::video
