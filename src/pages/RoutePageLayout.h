#pragma once
// The frame of a full-page route that asks the writer for one thing (a review, a posting time, a
// rewrite with notes): the title; the action row with the button that leaves the route, a place
// for a progress line and the primary action in the primary style; and under them the page's own
// controls in a scrolling column of the page's width. Escape does what the leave button does,
// and nothing while it is disabled, unless the page leaves Escape to the window. The buttons stand at the right of the title over a rule, as
// the full-page editors have them, or under the title, as a sidebar page holds its one control.

#include <QString>
#include <QWidget>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace quillmere {

class StudioButton;

class RoutePageLayout final : public QWidget {
    Q_OBJECT
public:
    enum class Actions { besideTitle, underTitle };

    struct Options {
        QString title;
        // The button that leaves the route ("Close", "Cancel", "Done") and its object name.
        QString leaveText;
        QString leaveName;
        // The primary action and its object name.
        QString primaryText;
        QString primaryName;
        // The space between the body's controls.
        int spacing = 16;
        Actions actions = Actions::besideTitle;
        // False: Escape is the window's, which closes the route.
        bool escapeLeaves = true;
    };

    explicit RoutePageLayout(const Options& options, QWidget* parent = nullptr);

    StudioButton* leaveButton() const { return m_leave; }
    StudioButton* primaryButton() const { return m_primary; }
    // Puts a progress line between the leave button and the primary action.
    void addProgress(QWidget* progress);
    // The column of the page's own controls; what is added goes above its closing stretch.
    void addToBody(QWidget* widget, Qt::Alignment alignment = {});
    // A line in the danger colour for a refusal or a failure in one sentence, added to the body.
    QLabel* addSentenceLine(const QString& objectName);

private:
    StudioButton* m_leave;
    StudioButton* m_primary;
    QHBoxLayout* m_actionRow;
    QVBoxLayout* m_column;
};

} // namespace quillmere
