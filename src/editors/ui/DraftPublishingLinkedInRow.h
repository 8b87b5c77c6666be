#pragma once
// The LinkedIn destination row of a LinkedIn draft: the connected personal profile, the draft's
// stored destination even when the account no longer lists it, and the account's saved pages. The
// list is loaded each time the row shows; a failure to load leaves it empty and says nothing.

#include "accounts/LinkedInDestination.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <functional>

namespace quillmere {
class StudioFilterMenu;
}

namespace quillmere::editors {

class DraftStudioState;

class DraftPublishingLinkedInRow final : public QWidget {
    Q_OBJECT

public:
    // Reads the saved LinkedIn account's destinations; may throw.
    using Loader = std::function<QCoro::Task<QList<LinkedInDestination>>()>;

    DraftPublishingLinkedInRow(DraftStudioState& state, QWidget* parent = nullptr);

    void setLoader(Loader loader) { m_loader = std::move(loader); }
    void refresh();
    // Picks an entry by its URN ("" for the personal profile), as the menu does.
    void choose(const QString& urn);

    StudioFilterMenu* menu() const { return m_menu; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> load();

    DraftStudioState& m_state;
    Loader m_loader;
    StudioFilterMenu* m_menu;
};

} // namespace quillmere::editors
