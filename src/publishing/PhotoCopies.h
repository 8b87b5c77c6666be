#pragma once
// Smaller copies of attached photos for services that take a JPEG: the picture decoded from its
// first image with its stored orientation applied, scaled down by its longer side, and encoded
// again as a JPEG that carries nothing of the source's metadata but its colour profile.

#include <QByteArray>
#include <QImage>

#include <optional>

namespace quillmere::publishing {

// The picture in `bytes`, upright, at most `longestSide` pixels on its longer side; a null image
// when the bytes do not decode.
QImage uprightPhoto(const QByteArray& bytes, int longestSide);
// The picture as a JPEG of `quality` (0 to 100); none when no JPEG could be written.
std::optional<QByteArray> jpegOf(const QImage& picture, int quality);

} // namespace quillmere::publishing
