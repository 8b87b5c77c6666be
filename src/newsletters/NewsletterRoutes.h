#pragma once
// The routes of newsletters: a newsletter developed from an idea, opened in the document editor,
// and the review before sending or scheduling one. Plain values: the idea pages and the document
// editor ask for them.

#include "workspace/WorkspaceRecord.h"

#include <functional>

namespace quillmere::newsletters {

// A new newsletter developed from an idea, opened in the document editor with the idea's brief.
struct NewsletterFromIdeaRoute {
    WorkspaceRecord newsletter{};
    WorkspaceRecord idea{};
};

// The review before sending or scheduling a newsletter; it covers only the content area.
struct NewsletterSendRoute {
    static constexpr const char* title = "Send newsletter";
    static constexpr bool coversWindow = false;
    WorkspaceRecord newsletter{};
    // Schedule rather than send.
    bool scheduling = false;
    // Receives the resulting record.
    std::function<void(const WorkspaceRecord&)> completed{};
    // Told when the writer goes back without a confirmed send, once the page has closed.
    std::function<void()> left{};
};

} // namespace quillmere::newsletters
