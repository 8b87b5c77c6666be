#pragma once
// One observed field of a status object: a getter, and a setter that stores and emits
// `<name>Changed` only when the value really changes. The class declares the signal itself,
// since moc reads only what is written out.

#include <utility>

#define QUILLMERE_STATUS_FIELD(Type, name, Setter)                                                                 \
    const Type& name() const { return m_##name; }                                                                  \
    void Setter(Type value)                                                                                        \
    {                                                                                                              \
        if (m_##name == value)                                                                                     \
            return;                                                                                                \
        m_##name = std::move(value);                                                                               \
        Q_EMIT name##Changed();                                                                                    \
    }
