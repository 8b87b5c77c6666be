/*
 * Wraps the writing view in a captioned card with a prompt and, for fields of fixed height, a Find
 * button. Typing leaves through textEdited, and the caller's text comes in through setText; both
 * paths update the prompt. Find clicks and the caller's requests are merged into one number by
 * sendFind.
 */
#include "views/DraftBodyField.h"

#include "design/controls/StudioButton.h"
#include "design/theme/StudioSurface.h"
#include "design/writing/WritingTextEdit.h"
#include "design/writing/WritingTextView.h"
#include "views/DraftFieldText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillmere::editors {

// Only a field that grows with its document passes a document minimum height; the widget's own
// minimum height is set below in both cases.
DraftBodyField::DraftBodyField(const QString& label, int minHeight, bool expandsWithDocument, QWidget* parent)
    : QWidget(parent)
    , m_view(new WritingTextView({.documentMinimumHeight = expandsWithDocument ? std::optional<double>(minHeight) : std::nullopt,
                                     .textInsets = QSizeF(8, 10),
                                     .lineSpacing = 0,
                                     .monospaced = label == QLatin1String("Markdown")}))
    , m_placeholder(draftPrompt(bodyPlaceholder(label)))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->addWidget(draftFieldLabel(label));
    // A growing field leaves m_find null, so callers of findButton must allow for that.
    if (!expandsWithDocument) {
        row->addStretch(1);
        m_find = new StudioButton(QStringLiteral("Find"), QStringLiteral("magnifyingglass"));
        m_find->setObjectName(QStringLiteral("editor.find"));
        m_find->setShortcut(QKeySequence::Find);
        connect(m_find, &QPushButton::clicked, this, [this] {
            m_finding = !m_finding;
            sendFind();
        });
        row->addWidget(m_find);
    }
    layout->addLayout(row);

    auto* card = new StudioSurface(14);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(14, 14, 14, 14);
    cardLayout->addWidget(m_view);
    m_view->setMinimumHeight(minHeight);
    m_view->setAccessibleName(label);
    layout->addWidget(card, 1);

    // The prompt lies over the text's top left corner and lets clicks through.
    m_placeholder->setParent(m_view);
    // The 8 and 10 repeat the textInsets given to the view above, so change them together. The
    // prompt lands at (13, 13).
    m_placeholder->move(5 + 8, 3 + 10);
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder->adjustSize();

    connect(m_view, &WritingTextView::textEdited, this, [this](const QString& text) {
        m_placeholder->setVisible(text.isEmpty());
        Q_EMIT textEdited(text);
    });
    connect(m_view, &WritingTextView::focusLost, this, &DraftBodyField::focusLost);
}

QString DraftBodyField::text() const { return m_view->text(); }

void DraftBodyField::setText(const QString& text)
{
    m_placeholder->setVisible(text.isEmpty());
    // A caller may answer textEdited by passing the same text back. Skipping equal text keeps that
    // echo from replacing what is being typed.
    if (text != m_view->text())
        m_view->setText(text);
}

void DraftBodyField::setReadOnly(bool readOnly) { m_view->editor()->setReadOnly(readOnly); }

void DraftBodyField::setFindRequest(int request)
{
    // Negative requests count as 0. Doubling leaves the lowest bit for the button: request 3 sends
    // 6 or 7 and request 4 sends 8 or 9, so two different requests never send the same number.
    m_findRequest = std::max(0, request);
    sendFind();
}

// Both a click on Find and each new request give the view a number it has not seen.
void DraftBodyField::sendFind() { m_view->setFindRequest(2 * m_findRequest + (m_finding ? 1 : 0)); }

} // namespace quillmere::editors
