#include "platform/libraries/LoadedLibraries.h"

#include <dlfcn.h>

namespace quillmere {

LoadedLibraries::LoadedLibraries(QString description, std::initializer_list<const char*> names)
    : m_description(std::move(description))
{
    for (const char* name : names) {
        void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // None of them is used then: a symbol must not come from a library loaded alone.
            m_failure = QString::fromLocal8Bit(dlerror());
            m_handles.clear();
            return;
        }
        m_handles.push_back(handle);
    }
}

void* LoadedLibraries::symbol(const char* name)
{
    for (void* handle : m_handles)
        if (void* symbol = dlsym(handle, name))
            return symbol;
    if (m_failure.isEmpty())
        m_failure = QStringLiteral("%1 is missing from %2.").arg(QLatin1StringView(name), m_description);
    return nullptr;
}

} // namespace quillmere
