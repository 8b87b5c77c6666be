#pragma once
// Where a long-form piece (a newsletter, a script or an article) stands: its `state` word, read
// once where the record is read. A newsletter moves through the newsletter service's states; an X
// article through its own publishing. A missing or unknown word is no state, and every rule below
// answers false for it.

#include "base/RawValues.h"

#include <array>
#include <optional>

namespace quillmere {

enum class LongFormState {
    draft,      // written here, not sent anywhere
    syncing,    // a newsletter's draft upload is under way
    synced,     // a newsletter's draft is saved with the newsletter service
    releasing,  // a newsletter's send, schedule or cancel request is under way
    scheduled,  // a newsletter waits for its sending time
    publishing, // an article's publishing attempt is under way
    published,  // sent or published
    uncertain,  // nobody could confirm how the last request ended
};

inline constexpr std::array<LongFormState, 8> allLongFormStates{
    LongFormState::draft,     LongFormState::syncing,    LongFormState::synced,    LongFormState::releasing,
    LongFormState::scheduled, LongFormState::publishing, LongFormState::published, LongFormState::uncertain};

template <> struct RawValueTable<LongFormState> {
    static constexpr RawValue<LongFormState> values[]{
        {LongFormState::draft, u"draft"},         {LongFormState::syncing, u"syncing"},
        {LongFormState::synced, u"synced"},       {LongFormState::releasing, u"releasing"},
        {LongFormState::scheduled, u"scheduled"}, {LongFormState::publishing, u"publishing"},
        {LongFormState::published, u"published"}, {LongFormState::uncertain, u"uncertain"}};
};

// The writer may edit the piece: a draft, or a draft the newsletter service holds a copy of.
constexpr bool isEditable(std::optional<LongFormState> state)
{
    return state == LongFormState::draft || state == LongFormState::synced;
}

// Not yet sent or scheduled: editable, or while its draft upload runs.
constexpr bool isUnreleased(std::optional<LongFormState> state)
{
    return isEditable(state) || state == LongFormState::syncing;
}

// A request to the newsletter service was under way: its outcome is unknown until it answers.
constexpr bool awaitsTheService(std::optional<LongFormState> state)
{
    return state == LongFormState::syncing || state == LongFormState::releasing;
}

} // namespace quillmere
