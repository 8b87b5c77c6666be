#pragma once
// Raw string values of the companion enumerations: each case's raw value is its name, listed
// in declaration order.

#include <QString>

#include <array>
#include <optional>

namespace quillmere::rawValues {

template <typename E, size_t N> QString of(E value, const std::array<const char16_t*, N>& names)
{
    return QString::fromUtf16(names[size_t(value)]);
}

// The case whose raw value is exactly `raw` (case-sensitive), or nothing.
template <typename E, size_t N> std::optional<E> parse(const QString& raw, const std::array<const char16_t*, N>& names)
{
    for (size_t i = 0; i < N; ++i)
        if (raw == QStringView(names[i]))
            return E(i);
    return std::nullopt;
}

} // namespace quillmere::rawValues
