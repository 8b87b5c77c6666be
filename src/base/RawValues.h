#pragma once
// Raw string values of enumerations: one table per enumeration, a specialisation of
// RawValueTable<E> next to the enumeration, pairs each case with its raw value. Every
// enumeration is then read and written the same way: `rawValue(E)` and `fromRaw<E>(text)`,
// which gives nothing for a text that is not exactly (case-sensitively) one of the raw values.
//
//   template <> struct RawValueTable<Fruit> {
//       static constexpr RawValue<Fruit> values[]{{Fruit::apple, u"apple"}, {Fruit::pear, u"pear"}};
//   };

#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace quillmere {

template <typename E> struct RawValue {
    E value;
    QStringView raw;
};

// Specialised once per enumeration with its `values`.
template <typename E> struct RawValueTable;

template <typename E>
concept HasRawValues = std::is_enum_v<E> && requires { RawValueTable<E>::values; };

template <HasRawValues E> QString rawValue(E value)
{
    for (const RawValue<E>& entry : RawValueTable<E>::values) {
        if (entry.value == value)
            return entry.raw.toString();
    }
    return {};
}

template <HasRawValues E> std::optional<E> fromRaw(const QString& raw)
{
    for (const RawValue<E>& entry : RawValueTable<E>::values) {
        if (entry.raw == raw)
            return entry.value;
    }
    return std::nullopt;
}

} // namespace quillmere
