#pragma once
// Where an idea stands: the `status` word of an idea record, read once where the record is read.
// An open idea waits in the list; drafts made from it pick it; skipping it puts it in Trash.

#include "base/RawValues.h"

#include <array>

namespace quillmere {

enum class IdeaStage {
    draft,   // open: waiting to be written
    picked,  // drafts were made from it
    skipped, // passed over; it counts as in Trash
};

inline constexpr std::array<IdeaStage, 3> allIdeaStages{IdeaStage::draft, IdeaStage::picked, IdeaStage::skipped};

template <> struct RawValueTable<IdeaStage> {
    static constexpr RawValue<IdeaStage> values[]{
        {IdeaStage::draft, u"draft"}, {IdeaStage::picked, u"picked"}, {IdeaStage::skipped, u"skipped"}};
};

} // namespace quillmere
