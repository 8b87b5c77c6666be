#pragma once
// The plain-text editor for long writing: undo, a find bar, a palette-coloured caret, optional
// line spacing, and two request counters (focus, find) that the surrounding view increments.
// In scrolling mode it scrolls its own text; in document mode it grows with its text and keeps
// the caret and find matches visible in the scroll area around it.

#include <QHash>
#include <QSizeF>
#include <QWidget>

#include <memory>
#include <optional>

class QTextDocument;

namespace quillmere {

class WritingTextEdit;
struct StudioPalette;
class WritingFindBar;

class WritingTextView final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<double> documentMinimumHeight; // none: scrolling mode
        QSizeF textInsets;
        double lineSpacing = 0;
        bool monospaced = false;
    };

    explicit WritingTextView(Options options, QWidget* parent = nullptr);
    ~WritingTextView() override;

    QString text() const;
    // An outside change of the bound text. Ignored while an input method is composing; the caret
    // stays at its offset (clamped) and, in scrolling mode, the scroll position is kept.
    void setText(const QString& text);

    void setMonospaced(bool monospaced);
    void setLineSpacing(double spacing);
    void setFindRequest(int request);
    void setFocusRequest(int request);

    WritingTextEdit* editor() const { return m_edit; }
    WritingFindBar* findBar() const { return m_findBar; }
    bool isDocumentMode() const { return m_options.documentMinimumHeight.has_value(); }

    // max(minimum, ceil(2 × inset height + content height)).
    static double documentHeight(double minimum, double insetHeight, double contentHeight);
    // The document-mode height for a given width; none in scrolling mode or for an unusable width.
    std::optional<int> measuredHeight(int width) const;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // Every change the writer makes, keystroke by keystroke.
    void textEdited(const QString& text);
    // Editing ended in the editor.
    void focusLost();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeChildren();
    void replaceText(const QString& text);
    void applyFont();
    void applyInsets();
    void applyLineSpacing();
    void applyColors(const StudioPalette& palette);
    void openFindBar();
    qreal contentHeightAt(qreal textWidth) const;

    Options m_options;
    WritingTextEdit* m_edit = nullptr;
    WritingFindBar* m_findBar = nullptr;
    int m_findRequest = 0;
    int m_focusRequest = 0;
    bool m_replacing = false;
    mutable bool m_measuring = false;
    // Heights at widths other than the editor's own, measured on a copy of the text and kept
    // until the text or its formats change.
    mutable std::unique_ptr<QTextDocument> m_probe;
    mutable QHash<int, qreal> m_probeHeights;
};

} // namespace quillmere
