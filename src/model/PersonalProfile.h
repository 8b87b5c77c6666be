#pragma once
// The writer's personal profile as it is stored: exactly seven keys, its texts trimmed and within
// their limits, its hashtags cleaned and its research sources in their fixed order. Every save of
// the profile, and a profile read back from an older backup, passes through `normalized`.

#include <QJsonObject>
#include <QStringList>

namespace quillmere::personal_profile {

// The research sources a profile may name, in the order they are stored.
inline const QStringList sourceNames{QStringLiteral("x"), QStringLiteral("news"), QStringLiteral("instagram"),
                                     QStringLiteral("linkedin")};

// The profile with exactly its seven keys, checked and cleaned. Throws an Error with one sentence
// when a text is too long or not text, or a hashtag or source is not one it can keep.
QJsonObject normalized(const QJsonObject& profile);

} // namespace quillmere::personal_profile
