#pragma once
// The idea refill group at the top of "Ideas & sources": whether ideas refill while the window is
// open, and the target number of open ideas. It keeps no state of its own: every control shows the
// stored setting and every choice is written at once; a failed write goes to the workspace's error
// and the control goes back to the stored value.

#include <QWidget>

class QJsonValue;

namespace quillmere {
class StudioLabeledChoice;
class StudioToggle;
class Workspace;
}

namespace quillmere::ideas {

// "Automatic idea refill": the switch and the target number of open ideas.
class IdeaRefillSettings final : public QWidget {
    Q_OBJECT
public:
    explicit IdeaRefillSettings(Workspace& workspace, QWidget* parent = nullptr);
    StudioToggle* automatic() const { return m_automatic; }
    StudioLabeledChoice* target() const { return m_target; }

private:
    void refresh();
    void write(const QString& key, const QJsonValue& value);

    Workspace& m_workspace;
    StudioToggle* m_automatic = nullptr;
    StudioLabeledChoice* m_target = nullptr;
};

} // namespace quillmere::ideas
