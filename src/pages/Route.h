#pragma once
// A place the window is asked to show, as the feature that owns it writes it: the feature's own
// route struct, carried by its type. A route struct with a `title` is an editor route, which covers
// the content with its editor (and the whole window unless it sets `coversWindow` to false); any
// other route is carried out by the handler its feature registered with the PageRegistry. Route
// structs are plain values, so a feature may declare them where its callers can reach them.

#include "pages/WorkspacePage.h"

#include <QString>

#include <any>
#include <optional>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

namespace quillmere {

class Route {
public:
    Route() = default;
    template <typename Payload>
        requires(!std::is_same_v<std::remove_cvref_t<Payload>, Route>)
    Route(Payload payload)
        : m_payload(std::move(payload))
    {
        if constexpr (requires { Payload::title; })
            m_title = QString::fromUtf8(Payload::title);
        if constexpr (requires { Payload::coversWindow; })
            m_coversWindow = Payload::coversWindow;
    }

    std::type_index type() const { return m_payload.type(); }
    template <typename Payload> bool is() const { return m_payload.type() == typeid(Payload); }
    // The route's payload when it is of this type, else none.
    template <typename Payload> const Payload* as() const { return std::any_cast<Payload>(&m_payload); }
    // An editor route's title; none for a route its feature carries out itself.
    const std::optional<QString>& title() const { return m_title; }
    // Whether an editor route takes the whole window, or covers only the content area and leaves
    // the sidebar and the workspace bar in place, disabled.
    bool coversWindow() const { return m_coversWindow; }

private:
    std::any m_payload{};
    std::optional<QString> m_title{};
    bool m_coversWindow = true;
};

// One of the window's pages, shown as it is.
struct PageRoute {
    WorkspacePage page = WorkspacePage::workspace;
};

} // namespace quillmere
