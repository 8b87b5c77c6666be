#pragma once
// The features' status objects, each found by its type: the program fills the set once at start
// and a page asks the navigator for its own feature's status by naming the type
// (`navigator.status<ideas::IdeaStatus>()`). The set owns none of them. Since a type can be named
// only where its header may be included, the layer check keeps a page from another feature's
// status.

#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace quillmere {

class FeatureStatuses {
public:
    template <typename Status> void add(Status& status) { m_statuses.insert_or_assign(typeid(Status), &status); }

    // The status of type `Status`; asking for one nobody added is a programming error.
    template <typename Status> Status& get() const
    {
        const auto found = m_statuses.find(typeid(Status));
        if (found == m_statuses.end())
            throw std::logic_error(std::string("No status object of type ") + typeid(Status).name());
        return *static_cast<Status*>(found->second);
    }

private:
    std::unordered_map<std::type_index, void*> m_statuses;
};

} // namespace quillmere
