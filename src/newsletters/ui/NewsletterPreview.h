#pragma once
// A newsletter as a reader will see it: a small "Preview" label, the cover, the title, the subtitle
// and the body. The body is not read as Markdown here: it is parsed into the newsletter block
// document and each block is drawn, so the preview shows what sending would send, and a body that
// cannot be sent shows the parse's sentence instead. The page is built block by block through a
// text cursor, never from HTML: every word of the newsletter is inserted as plain text. Nothing is
// loaded: a picture of the body is a link to its address, and only the cover, a local picture the
// caller hands over, is drawn. A link opens only when its address is https or mailto.

#include <QImage>
#include <QJsonArray>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class QTextBrowser;
class QTextCursor;
class QUrl;
class QJsonObject;

namespace quillmere::newsletters {

class NewsletterPreview final : public QWidget {
    Q_OBJECT
public:
    // How long the body must stay unchanged before it is parsed again, so typing parses once.
    static constexpr int parsePauseMs = 180;

    explicit NewsletterPreview(QWidget* parent = nullptr);

    // The title, subtitle and cover are drawn at once; a new body is parsed after the pause, the
    // last state staying on screen meanwhile. The first body is parsed at once.
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    // `named`: the newsletter names a cover file, so an empty picture means that file is missing
    // or unreadable, which the page says in the cover's place.
    void setCover(const QImage& cover, bool named);
    void setCover(const QImage& cover) { setCover(cover, !cover.isNull()); }
    void setMarkdown(const QString& markdown);
    // Where an allowed link goes; the desktop's browser or mail program unless set.
    void setLinkOpener(std::function<void(const QUrl&)> opener) { m_opener = std::move(opener); }

    // The blocks of the last successful parse, and the sentence of the last failed one.
    const QJsonArray& blocks() const { return m_blocks; }
    const QString& error() const { return m_error; }
    // The page itself, for selection and the keyboard.
    QTextBrowser* page() const { return m_page; }

Q_SIGNALS:
    // A parse finished and the page shows its result.
    void bodyParsed();

private:
    void parse();
    void rebuild();
    void drawBlock(QTextCursor& cursor, const QJsonObject& node, int quoteDepth);
    void drawInline(QTextCursor& cursor, const QJsonObject& node, qreal pixelSize);
    void follow(const QUrl& link);

    QTextBrowser* m_page;
    QTimer m_pause;
    QString m_title;
    QString m_subtitle;
    QImage m_cover;
    bool m_coverNamed = false;
    QString m_markdown;
    bool m_parsedOnce = false;
    QJsonArray m_blocks;
    QString m_error;
    std::function<void(const QUrl&)> m_opener;
};

} // namespace quillmere::newsletters
