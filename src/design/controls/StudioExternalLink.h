#pragma once
// A link to a web address, labelled with its title and the external arrow; a click opens it in
// the browser.

#include <QAbstractButton>
#include <QUrl>

namespace quillmere {

class StudioExternalLink : public QAbstractButton {
    Q_OBJECT
public:
    StudioExternalLink(const QString& title, const QUrl& destination, QWidget* parent = nullptr);
    QUrl destination() const { return m_destination; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    StudioExternalLink(const QString& title, const QString& symbol, const QUrl& destination, QWidget* parent);
    void paintEvent(QPaintEvent* event) override;

private:
    QUrl m_destination;
    QString m_symbol;
};

} // namespace quillmere
