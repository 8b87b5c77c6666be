#pragma once
// The idea image turned into the two pictures the rest of the program needs: a small JPEG preview
// for the idea pages and the companion, and one JPEG per drafted photo post, the whole image
// centred on a white canvas of the post's platform size (X 1600 x 900, Instagram 1080 x 1350,
// TikTok 1080 x 1920, every other platform 1080 x 1080). Pure image work on local files.

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillmere::IdeaArtwork {

// Longest side of a preview, its JPEG qualities in the order tried, and its largest size in bytes.
inline constexpr int previewSize = 560;
inline constexpr int previewByteLimit = 120'000;

// The preview: the image shrunk (never enlarged) to at most 560 pixels on its longer side, upright,
// as the first JPEG of quality 68, 50 or 35 that holds at most 120,000 bytes. None for a file that
// is no readable image, or whose smallest preview is still too large.
std::optional<QByteArray> preview(const QString& path);

// The draft picture for a platform: the whole image, upright, scaled to fit the canvas and centred,
// white where it does not reach or was transparent, as a JPEG of quality 90. Throws "The idea image
// couldn’t be opened. Replace it before drafting." for a file that is no readable image, "The idea
// image couldn’t be formatted for this draft." when it cannot be encoded.
QByteArray draftImage(const QString& path, const QString& platform);

} // namespace quillmere::IdeaArtwork
