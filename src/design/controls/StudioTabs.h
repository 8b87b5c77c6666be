#pragma once
// The tab strip: a row of pill-shaped tab buttons over a hairline, each optionally with a platform
// mark and a count. Tabs never wrap or shrink; a row wider than the strip scrolls sideways.

#include <QVariant>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QScrollArea;

namespace quillmere {

class StudioRule;
class StudioTabButton;

class StudioTabs final : public QWidget {
    Q_OBJECT
public:
    using Label = std::function<QString(const QVariant&)>;
    using Count = std::function<int(const QVariant&)>;
    using Platform = std::function<QString(const QVariant&)>;

    explicit StudioTabs(QWidget* parent = nullptr);

    // The tabs, left to right, with their titles and, when given, counts and platform keys.
    void setTabs(const QVariantList& tabs, Label label, Count count = {}, Platform platform = {});
    void setSelection(const QVariant& selection);
    QVariant selection() const { return m_selection; }

    QList<StudioTabButton*> buttons() const { return m_buttons; }
    QScrollArea* scrollArea() const { return m_scroll; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // A tab was pressed; the selection already holds its value.
    void selectionEdited(const QVariant& selection);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showCurrent();

    QScrollArea* m_scroll;
    QWidget* m_row;
    QHBoxLayout* m_rowLayout;
    StudioRule* m_rule;
    QVariantList m_tabs;
    QList<StudioTabButton*> m_buttons;
    QVariant m_selection;
};

} // namespace quillmere
