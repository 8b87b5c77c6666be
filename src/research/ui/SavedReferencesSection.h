#pragma once
// The section that closes the research page: "Saved references" with its help, a search over the
// references' titles and texts, "Add reference", and the grid of the project's references, each
// opening in the editor, starting an X draft, or opening its source.

#include "research/ResearchPageState.h"

#include <QWidget>

class QFrame;
class QLabel;

namespace quillmere {

class Navigator;
class StudioButton;
class StudioIconButton;
class StudioSearchField;

namespace research {

class ReferenceGrid;
class ReferenceModel;

class SavedReferencesSection final : public QWidget {
    Q_OBJECT
public:
    SavedReferencesSection(Navigator& navigator, ResearchPageState& state, QWidget* parent = nullptr);

    // Reads the references and the state again.
    void refresh();

    ReferenceGrid* grid() const { return m_grid; }
    ReferenceModel* model() const { return m_model; }
    StudioSearchField* searchField() const { return m_search; }
    StudioIconButton* helpButton() const { return m_help; }
    QFrame* helpPopover() const { return m_popover; }
    QLabel* emptyLabel() const { return m_empty; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showHelp(bool shown);

    Navigator& m_navigator;
    ResearchPageState& m_state;
    ReferenceSearch m_filter;
    bool m_stale = true;
    QString m_listedSearch;
    StudioIconButton* m_help = nullptr;
    QFrame* m_popover = nullptr;
    StudioSearchField* m_search = nullptr;
    StudioButton* m_add = nullptr;
    ReferenceModel* m_model = nullptr;
    ReferenceGrid* m_grid = nullptr;
    QLabel* m_empty = nullptr;
};

} // namespace research
} // namespace quillmere
