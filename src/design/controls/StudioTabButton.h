#pragma once
// One tab of the tab strip: a pill-shaped button with its title and, when given, a platform mark
// and a count; the current tab is filled.

#include <QAbstractButton>
#include <QString>

#include <optional>

namespace quillmere {

class StudioTabButton final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int minimumHeight = 29;

    explicit StudioTabButton(QWidget* parent = nullptr);

    void setContent(const QString& label, std::optional<int> count, std::optional<QString> platform);
    // Returns whether the button changed (and is measured and painted again).
    bool setCurrent(bool current);
    bool isCurrent() const { return m_current; }
    QString countText() const { return m_countText; }
    std::optional<QString> platform() const { return m_platform; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QString m_countText;
    std::optional<QString> m_platform;
    bool m_current = false;
};

} // namespace quillmere
