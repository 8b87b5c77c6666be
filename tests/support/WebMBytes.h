#pragma once
// Hand-built WebM files for the video tests: EBML elements written byte by byte, so a test can
// make exactly the structure (or the damage) it needs. Only headers and a few block heads carry
// meaning; frame data is a few filler bytes.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstring>
#include <optional>

namespace quillmere::test::webm {

// An element ID as written in the file (its length marker included).
inline QByteArray idBytes(uint64_t id)
{
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((id >> shift) & 0xFF || !bytes.isEmpty() || shift == 0)
            bytes.append(char((id >> shift) & 0xFF));
    return bytes;
}

// A size in the shortest EBML form that holds it (never the all-ones "unknown" value).
inline QByteArray sizeBytes(uint64_t size)
{
    int length = 1;
    while (length < 8 && size >= (uint64_t(1) << (7 * length)) - 1)
        ++length;
    QByteArray bytes;
    for (int i = length - 1; i >= 0; --i)
        bytes.append(char((size >> (8 * i)) & 0xFF));
    bytes[0] = char(uint8_t(bytes[0]) | (0x80 >> (length - 1)));
    return bytes;
}

inline QByteArray element(uint64_t id, const QByteArray& data)
{
    return idBytes(id) + sizeBytes(uint64_t(data.size())) + data;
}
// An element that declares an unknown size (runs to the end of its parent).
inline QByteArray unknownSized(uint64_t id, const QByteArray& data)
{
    return idBytes(id) + QByteArray::fromHex("01FFFFFFFFFFFFFF") + data;
}
inline QByteArray integer(uint64_t id, uint64_t value)
{
    QByteArray data;
    do {
        data.prepend(char(value & 0xFF));
        value >>= 8;
    } while (value);
    return element(id, data);
}
inline QByteArray text(uint64_t id, const QByteArray& value)
{
    return element(id, value);
}
inline QByteArray bigEndian(uint64_t bits, int bytes)
{
    QByteArray data;
    for (int i = bytes - 1; i >= 0; --i)
        data.append(char((bits >> (8 * i)) & 0xFF));
    return data;
}
inline QByteArray float8(uint64_t id, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    return element(id, bigEndian(bits, 8));
}
inline QByteArray float4(uint64_t id, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return element(id, bigEndian(bits, 4));
}

inline QByteArray header(const QByteArray& docType = "webm")
{
    return element(0x1A45DFA3, integer(0x4286, 1) + text(0x4282, docType) + integer(0x4287, 4) + integer(0x4285, 2));
}

struct Track {
    uint64_t number = 1;
    uint64_t type = 1; // 1 video, 2 audio
    QByteArray codec = "V_VP9";
    std::optional<uint64_t> enabled = std::nullopt;
    std::optional<uint64_t> width = 1280;
    std::optional<uint64_t> height = 720;
    std::optional<uint64_t> defaultDuration = 40'000'000;
};

inline QByteArray trackEntry(const Track& track)
{
    QByteArray video;
    if (track.width)
        video += integer(0xB0, *track.width);
    if (track.height)
        video += integer(0xBA, *track.height);
    QByteArray data = integer(0xD7, track.number) + integer(0x83, track.type);
    if (track.enabled)
        data += integer(0xB9, *track.enabled);
    data += text(0x86, track.codec);
    if (track.defaultDuration)
        data += integer(0x23E383, *track.defaultDuration);
    if (track.type == 1)
        data += element(0xE0, video);
    return element(0xAE, data);
}

inline QByteArray tracks(const QList<Track>& list)
{
    QByteArray entries;
    for (const Track& track : list)
        entries += trackEntry(track);
    return element(0x1654AE6B, entries);
}

inline QByteArray info(std::optional<double> duration = 12345.0, std::optional<uint64_t> scale = std::nullopt)
{
    QByteArray data;
    if (scale)
        data += integer(0x2AD7B1, *scale);
    if (duration)
        data += float8(0x4489, *duration);
    return element(0x1549A966, data);
}

// A SimpleBlock of `track` at `relative` units after its cluster's timestamp.
inline QByteArray simpleBlock(uint64_t track, int16_t relative)
{
    QByteArray data = sizeBytes(track);
    data.append(char(uint16_t(relative) >> 8)).append(char(relative & 0xFF)).append(char(0x80));
    data.append("frame");
    return element(0xA3, data);
}

// A cluster at `timestamp` with one block of track 1 every `step` units, `count` of them.
inline QByteArray cluster(uint64_t timestamp, int count = 3, int step = 40, uint64_t track = 1)
{
    QByteArray data = integer(0xE7, timestamp);
    for (int i = 0; i < count; ++i)
        data += simpleBlock(track, int16_t(i * step));
    return element(0x1F43B675, data);
}

inline QByteArray segment(const QByteArray& children)
{
    return element(0x18538067, children);
}

// A whole, valid file: a 12.345 s VP9 track of 1280 by 720 at 25 frames per second.
inline QByteArray file()
{
    return header() + segment(info() + tracks({Track{}}) + cluster(0) + cluster(120));
}

inline bool write(const QString& path, const QByteArray& bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

} // namespace quillmere::test::webm
