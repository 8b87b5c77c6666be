#pragma once
// Links that leave the app: the arrow that marks them, a label carrying it, a link that opens a
// web address in the browser, and the link to a topic of the product's help page.

#include <QAbstractButton>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace quillmere {

namespace StudioLinks {
// The product's web help page; a topic is its fragment.
inline constexpr const char* helpPage = "https://quillmere.app/help";
QUrl helpAddress(const QString& topic);

// Hands an http or https address to the default browser; refuses any other address.
bool open(const QUrl& address);
// Tests replace the browser; an empty function restores it.
void setOpenerForTesting(std::function<void(const QUrl&)> opener);
} // namespace StudioLinks

// The "arrow.up.right" symbol, caption sized, in the `icon` colour.
class StudioExternalArrow final : public QWidget {
    Q_OBJECT
public:
    explicit StudioExternalArrow(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {10, 10}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Some content followed by the external arrow, read as one element.
class StudioLinkOutLabel : public QWidget {
    Q_OBJECT
public:
    explicit StudioLinkOutLabel(QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return m_content; }

private:
    QWidget* m_content;
};

// A link to a web address, labelled with its title and the external arrow.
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

// A link to one topic of the help page, with the question-mark symbol.
class SetupHelpLink final : public StudioExternalLink {
    Q_OBJECT
public:
    SetupHelpLink(const QString& title, const QString& topic, const QString& description, QWidget* parent = nullptr);
};

} // namespace quillmere
