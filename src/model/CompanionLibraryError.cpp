/*
 * Builds a library error from its code alone: the constructor looks up the user's sentence through
 * the static `message` and passes it to the base class with the code's number.
 */
#include "model/CompanionLibraryError.h"

namespace quillmere {

// The number is the enumerator's position, `disabled` being 0, so reordering `Code` changes it.
CompanionLibraryError::CompanionLibraryError(Code code)
    : Error(message(code), static_cast<int>(code))
    , m_code(code)
{
}

QString CompanionLibraryError::message(Code code)
{
    switch (code) {
    case Code::disabled: return QStringLiteral("Turn on library sync in Quillmere on your computer.");
    case Code::invalid: return QStringLiteral("Check the text and try again.");
    case Code::full:
        return QStringLiteral("There are changes waiting for your computer. Open Quillmere on your computer to sync them.");
    case Code::macUpdateForIdeaDrafts:
        return QStringLiteral("Update and open Quillmere on your computer to draft from an idea.");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

} // namespace quillmere
