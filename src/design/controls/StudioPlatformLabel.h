#pragma once
// A platform's name with its mark (the newspaper symbol stands in for "news", the link symbol
// for other names without a mark), drawn like any icon label.

#include <QWidget>

namespace quillmere {

class StudioPlatformLabel final : public QWidget {
    Q_OBJECT
public:
    StudioPlatformLabel(const QString& name, const QString& title, qreal iconOffset = 0, QWidget* parent = nullptr);
    QString name() const { return m_name; }
    QString title() const { return m_title; }
    void setName(const QString& name);
    void setTitle(const QString& title);
    QString fallback() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    QString m_title;
    qreal m_iconOffset;
};

} // namespace quillmere
