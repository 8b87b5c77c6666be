#pragma once
// What every fuzz target shares: a broken rule stops the program with a line naming the rule, so
// that libFuzzer keeps the input and a replay fails on it.

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace quillmere::fuzz {

[[noreturn]] inline void broken(const char* rule)
{
    std::fprintf(stderr, "Broken rule: %s\n", rule);
    std::fflush(stderr);
    std::abort();
}

// Stops the program unless `holds`.
inline void require(bool holds, const char* rule)
{
    if (!holds)
        broken(rule);
}

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace quillmere::fuzz
