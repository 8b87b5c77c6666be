#pragma once
// What a feature keeps of its pages for as long as the window lives (the studio's draft, the
// schedule's focus, the drafts browser's in-place edit and open document): one object per feature,
// registered with the PageRegistry and made once per window. The window holds each as an opaque
// entry and asks or tells it only what every page state answers alike; the feature's own pages and
// route handlers reach it through Navigator::state.

#include "pages/WorkspacePage.h"

#include <QObject>
#include <QString>

#include <optional>

namespace quillmere {

class PageState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // --- what the window asks -------------------------------------------------------------------
    // The state's page fills the window: the window leaves out its sidebar and workspace bar.
    virtual bool fillsWindow() const { return false; }
    // Work is open in place (an edit, a document): the window offers nothing over it.
    virtual bool holdsWork() const { return false; }
    // A layer open over the page, named for the workspace bar's crumb; pressing the page's own
    // sidebar row closes it.
    virtual std::optional<QString> layer() const { return std::nullopt; }
    // The sidebar row that stands for `page` while the state's page shows there.
    virtual WorkspacePage selectedPage(WorkspacePage page) const { return page; }

    // --- what the window tells ------------------------------------------------------------------
    // The guarded navigation is about to leave: whether it may, once the state saved what it holds;
    // none when nothing of this state decides (the unsaved-changes question does).
    virtual std::optional<bool> mayLeave() { return std::nullopt; }
    // The guarded navigation leaves the place: whatever the state holds open in place closes.
    virtual void leave() {}
    // The window takes its sidebar and bar back (its toggle, another page, another project).
    virtual void restoreWindow() {}
    // The writer chose a project in the sidebar.
    virtual void projectChosen() {}

Q_SIGNALS:
    // Something the window asks of the state changed; the window and the state's pages catch up.
    void changed();
};

} // namespace quillmere
