#pragma once
// The read-only preview of a plan: fenced code as typed in a quiet box, headings, task items with
// their box, and every other line as inline Markdown. Text can be selected and copied; a link opens
// only when its address is http, https or mailto.

#include <QString>
#include <QWidget>

#include <functional>

class QUrl;
class QVBoxLayout;

namespace quillmere::editors {

class PlanMarkdownPreview final : public QWidget {
    Q_OBJECT
public:
    explicit PlanMarkdownPreview(const QString& markdown = {}, QWidget* parent = nullptr);

    const QString& markdown() const { return m_markdown; }
    void setMarkdown(const QString& markdown);
    // Where an allowed link goes (the desktop's browser or mail program unless set).
    void setLinkOpener(std::function<void(const QUrl&)> opener) { m_opener = std::move(opener); }

private:
    void rebuild();
    void follow(const QString& link);

    QString m_markdown;
    QVBoxLayout* m_layout;
    QWidget* m_blocks = nullptr;
    std::function<void(const QUrl&)> m_opener;
};

} // namespace quillmere::editors
