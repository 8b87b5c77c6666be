#pragma once
// Shared libraries loaded the first time a feature needs them rather than when the program starts,
// so that the start maps and relocates only what every session uses. A library, once loaded,
// stays for the rest of the process.

#include <QString>

#include <initializer_list>
#include <vector>

namespace quillmere {

class LoadedLibraries {
public:
    // Loads each library by its file name (a soname, found where the system finds the program's
    // own libraries). `description` names them in a failure ("the video libraries").
    LoadedLibraries(QString description, std::initializer_list<const char*> names);

    // The address of `name` in the first library that has it; nullptr, with a failure, when none
    // has or a library did not load.
    void* symbol(const char* name);
    // Empty while every library loaded and every symbol asked for was found; else the first reason.
    const QString& failure() const { return m_failure; }

private:
    QString m_description;
    std::vector<void*> m_handles;
    QString m_failure;
};

// A set of a library's functions: a struct with one pointer for each function, bearing its name
// and type, declared by QUILLMERE_LOADED_FUNCTION(name) and filled in by QUILLMERE_LOAD_FUNCTION(name)
// where `functions` is the struct and `libraries` the LoadedLibraries.
#define QUILLMERE_LOADED_FUNCTION(name) decltype(&::name) name = nullptr;
#define QUILLMERE_LOAD_FUNCTION(name) functions.name = reinterpret_cast<decltype(&::name)>(libraries.symbol(#name));

// The set `fill` takes from the libraries `names` (see LoadedLibraries), loaded on the first call
// (from any thread) and kept for the rest of the process; nullptr, with the reason in `failure`
// when given, when it could not be loaded.
template <typename Functions>
const Functions* loadedOnce(const QString& description, std::initializer_list<const char*> names,
                            void (*fill)(Functions& functions, LoadedLibraries& libraries), QString* failure)
{
    struct Loaded {
        Functions functions;
        QString failure;
    };
    static const Loaded loaded = [&] {
        LoadedLibraries libraries(description, names);
        Loaded made;
        fill(made.functions, libraries);
        made.failure = libraries.failure();
        return made;
    }();
    if (!loaded.failure.isEmpty() && failure)
        *failure = loaded.failure;
    return loaded.failure.isEmpty() ? &loaded.functions : nullptr;
}

} // namespace quillmere
