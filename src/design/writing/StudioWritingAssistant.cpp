/*
 * A panel for asking an agent to revise a text, with a prompt that opens on demand, two ready-made
 * requests, and a list of requests with the latest reply. m_composer holds the prompt, whether it
 * is open and the status message, and showComposer() copies that state into the widgets after a
 * change. Typed text goes the other way through textChanged, with m_syncing keeping the two
 * directions apart. send() gives the prepared text to the owner's submit function and reports the
 * outcome to m_composer. Agent, requests, reply and error arrive through setters.
 */
#include "design/writing/StudioWritingAssistant.h"

#include "base/Error.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioPlatformLabel.h"
#include "design/controls/StudioRevisionRequestRow.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioPaletteFollower.h"
#include "design/theme/StudioSurface.h"
#include "design/theme/StudioTextStyles.h"
#include "design/writing/StudioWritingComposer.h"
#include "design/writing/StudioWritingRequest.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextBlock>
#include <QVBoxLayout>

#include <exception>

namespace quillmere {

namespace {

constexpr int listMaximumHeight = 160;
constexpr int promptMargin = 10;

} // namespace

// Keys are compared exactly, including case. An unknown or empty key gives "your agent", so the
// header reads "Ask your agent" until a known key is set.
QString StudioWritingAssistant::agentTitle(const QString& agent)
{
    if (agent == QLatin1String("claude") || agent == QLatin1String("anthropic"))
        return QStringLiteral("Claude");
    if (agent == QLatin1String("codex"))
        return QStringLiteral("Codex");
    if (agent == QLatin1String("openai"))
        return QStringLiteral("OpenAI");
    if (agent == QLatin1String("gemini") || agent == QLatin1String("antigravity"))
        return QStringLiteral("Gemini");
    return QStringLiteral("your agent");
}

// The groups differ from those in agentTitle(): two keys with separate titles share one mark here.
// A new agent needs an entry in both functions.
QString StudioWritingAssistant::agentIcon(const QString& agent)
{
    if (agent == QLatin1String("claude") || agent == QLatin1String("anthropic"))
        return QStringLiteral("claude-mark");
    if (agent == QLatin1String("codex") || agent == QLatin1String("openai"))
        return QStringLiteral("openai-mark");
    if (agent == QLatin1String("gemini") || agent == QLatin1String("antigravity"))
        return QStringLiteral("gemini");
    // Any other key is only matched against the mark table, never used as a path.
    return agent;
}

StudioWritingAssistant::StudioWritingAssistant(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    // Name and title stay empty here because setAgent() fills them at the end of the constructor.
    m_header = new StudioPlatformLabel(QString(), QString(), 0, this);
    m_header->setFont(studioTextFont(StudioTextStyle::headline));
    layout->addWidget(m_header);

    m_note = studioTextLabel(QString(), StudioTextStyle::caption, StudioTextWrap::words, this);
    // Linux wording: "your computer" applies the request.
    m_note->setText(QStringLiteral("Your computer applies the request using its writing connection. Every change "
                                   "is kept in revision history."));
    layout->addWidget(m_note);

    // The composer, while open.
    m_composerBox = new QWidget(this);
    auto* composerLayout = new QVBoxLayout(m_composerBox);
    composerLayout->setContentsMargins(0, 0, 0, 0);
    composerLayout->setSpacing(12); // the field and its row are items of the panel's own stack
    auto* field = new StudioSurface(10, m_composerBox);
    field->setFill(StudioRole::control);
    auto* fieldLayout = new QVBoxLayout(field);
    fieldLayout->setContentsMargins(promptMargin, promptMargin, promptMargin, promptMargin);
    m_prompt = new QPlainTextEdit(field);
    m_prompt->setObjectName(QStringLiteral("writing.prompt"));
    m_prompt->setAccessibleName(QStringLiteral("Revision request"));
    m_prompt->setPlaceholderText(QStringLiteral("For example, tighten the opening and keep the source links."));
    m_prompt->setFrameShape(QFrame::NoFrame);
    m_prompt->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_prompt->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The surrounding layout already supplies promptMargin on each side. A document margin would
    // add to it and take room from the height fitPrompt() calculates from whole lines.
    m_prompt->document()->setDocumentMargin(0);
    m_prompt->viewport()->setAutoFillBackground(false);
    fieldLayout->addWidget(m_prompt);
    composerLayout->addWidget(field);
    auto* actions = new QHBoxLayout;
    m_counter = studioTextLabel(QString(), StudioTextStyle::caption, StudioTextWrap::words, m_composerBox);
    // The label was created with wrapping on. Beside the stretch and the buttons it could be
    // squeezed into several lines, so it is kept to one.
    m_counter->setWordWrap(false);
    actions->addWidget(m_counter);
    actions->addStretch(1);
    m_cancel = new StudioButton(QStringLiteral("Cancel"), m_composerBox);
    m_send = new StudioButton(QStringLiteral("Send revision request"), m_composerBox);
    m_send->setObjectName(QStringLiteral("writing.send"));
    actions->addWidget(m_cancel);
    actions->addWidget(m_send);
    composerLayout->addLayout(actions);
    layout->addWidget(m_composerBox);

    m_add = new StudioButton(QStringLiteral("Add revision request"), QStringLiteral("plus"), this);
    m_add->setObjectName(QStringLiteral("writing.addRevisionRequest"));
    layout->addWidget(m_add, 0, Qt::AlignLeft);

    auto* quick = new QHBoxLayout;
    m_summarize = new StudioButton(QStringLiteral("Summarize this"), this);
    m_tighten = new StudioButton(QStringLiteral("Tighten the writing"), this);
    for (QPushButton* button : {m_summarize, m_tighten}) {
        button->setFont(studioTextFont(StudioTextStyle::caption));
        quick->addWidget(button);
    }
    quick->addStretch(1);
    layout->addLayout(quick);

    m_error = studioTextLabel(QString(), StudioTextStyle::caption, StudioTextWrap::words, this);
    m_error->setObjectName(QStringLiteral("writing.error"));
    m_error->hide();
    layout->addWidget(m_error);
    m_status = studioTextLabel(QString(), StudioTextStyle::caption, StudioTextWrap::words, this);
    m_status->setObjectName(QStringLiteral("writing.status"));
    m_status->hide();
    layout->addWidget(m_status);

    m_list = new QScrollArea(this);
    m_list->setFrameShape(QFrame::NoFrame);
    // The content widget follows the viewport's width, so long requests wrap instead of running
    // past the edge, where no horizontal scroll bar would reach them.
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->viewport()->setAutoFillBackground(false);
    // The viewport is watched rather than the scroll area because its width is the one the rows
    // wrap to, without the vertical scroll bar.
    m_list->viewport()->installEventFilter(this);
    auto* listContent = new QWidget;
    m_listLayout = new QVBoxLayout(listContent);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(10);
    m_list->setWidget(listContent);
    m_list->hide();
    layout->addWidget(m_list);

    m_reply = studioTextLabel(QString(), StudioTextStyle::callout, StudioTextWrap::words, this);
    m_reply->setObjectName(QStringLiteral("writing.reply"));
    m_reply->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_reply->hide();
    layout->addWidget(m_reply);
    layout->addStretch(1);

    // The composer state changes first and showComposer() makes the field visible; only then can
    // the prompt take the keyboard.
    connect(m_add, &QPushButton::clicked, this, [this] {
        m_composer.open();
        showComposer();
        m_prompt->setFocus();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_composer.cancel();
        showComposer();
    });
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. send() takes the prompt by value, so later typing does not alter the request under
    // way.
    connect(m_send, &QPushButton::clicked, this,
            [this] { send(m_composer.prompt, StudioWritingComposer::Origin::Prompt); });
    // The quick requests use fixed texts and leave the prompt alone. The origin tells
    // m_composer.finished() which kind of request has ended.
    connect(m_summarize, &QPushButton::clicked, this,
            [this] { send(StudioWritingComposer::summarizeRequest, StudioWritingComposer::Origin::Quick); });
    connect(m_tighten, &QPushButton::clicked, this,
            [this] { send(StudioWritingComposer::tightenRequest, StudioWritingComposer::Origin::Quick); });
    // By the time showComposer() runs, the model equals the field, so it does not call
    // setPlainText(), which would move the caret to the start on each keystroke.
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] {
        if (m_syncing)
            return;
        m_composer.prompt = m_prompt->toPlainText();
        showComposer();
    });

    StudioPaletteFollower::follow(this, [this](const StudioPalette&) { applyPalette(); });
    setAgent(QString());
    // Runs last because it touches the prompt, counter, buttons and status, which must exist by
    // then. It also sets the prompt's first height.
    showComposer();
}

void StudioWritingAssistant::setAgent(const QString& agent)
{
    m_agent = agent;
    m_header->setName(agentIcon(agent));
    m_header->setTitle(headerTitle());
}

QString StudioWritingAssistant::headerTitle() const { return QStringLiteral("Ask ") + agentTitle(m_agent); }

// The list is rebuilt from scratch on each call, so anything a row was showing, such as a
// withdrawal error, goes with it.
void StudioWritingAssistant::setRequests(const QList<StudioWritingRequest>& requests)
{
    // The row's parent is its card, and deleting that removes both. deleteLater() lets the call
    // come from a signal of one of these rows without destroying it while it is still running.
    for (auto* row : m_rows)
        row->parentWidget()->deleteLater();
    m_rows.clear();
    // Deleting the items frees the layout's entries, the old stretch included, but not the widgets
    // they stood for.
    while (QLayoutItem* item = m_listLayout->takeAt(0))
        delete item;
    for (const auto& request : requests) {
        auto* card = new StudioSurface(14, m_list->widget());
        card->setFill(StudioRole::control);
        auto* cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(10, 10, 10, 10);
        auto* row = new StudioRevisionRequestRow(request, card);
        // A withdrawal error under a row makes the list taller, up to its limit.
        connect(row, &StudioRevisionRequestRow::withdrawalFinished, this, &StudioWritingAssistant::fitList);
        cardLayout->addWidget(row);
        m_listLayout->addWidget(card);
        m_rows.append(row);
    }
    // Keeps the cards at the top at their natural height when the viewport is taller than they
    // are.
    m_listLayout->addStretch(1);
    m_list->setVisible(!requests.isEmpty());
    fitList();
}

void StudioWritingAssistant::setReply(const std::optional<QString>& reply)
{
    // Any change counts, the first reply after an empty start included: the panel's first
    // display has no reply and no status line yet.
    if (reply != m_replyText) {
        m_composer.replyChanged();
        showComposer();
    }
    m_replyText = reply;
    m_reply->setText(reply.value_or(QString()));
    m_reply->setVisible(reply && !reply->isEmpty());
}

// This line is separate from the status line, which showComposer() fills from m_composer, so an
// error set here is not cleared by sending or typing.
void StudioWritingAssistant::setError(const std::optional<QString>& error)
{
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

void StudioWritingAssistant::setSubmit(Submit submit) { m_submit = std::move(submit); }

QCoro::Task<void> StudioWritingAssistant::send(QString text, StudioWritingComposer::Origin origin)
{
    // The panel may be destroyed during the await, so it is reached through this pointer
    // afterwards.
    QPointer<StudioWritingAssistant> self(this);
    const QString sent = text;
    // A copy: the panel may be gone before the caller's action finishes.
    const Submit submit = m_submit;
    std::optional<QString> failure;
    try {
        // Thrown inside the try block so that a panel without a submit function reports it the
        // same way as a failed submission.
        if (!submit)
            throw Error(QStringLiteral("Requests cannot be saved here."));
        co_await submit(StudioWritingComposer::prepared(text));
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    } catch (...) {
        failure = QStringLiteral("The request could not be saved.");
    }
    if (!self)
        co_return;
    // An empty failure means success. The text goes back as it was passed in, not in its prepared
    // form, so it can be compared with what the prompt holds now.
    m_composer.finished(origin, sent, failure);
    showComposer();
}

void StudioWritingAssistant::showComposer()
{
    m_composerBox->setVisible(m_composer.composing);
    m_add->setVisible(!m_composer.composing);
    // The field is written only when it differs, as after a cancel or a finished request.
    // setPlainText() emits textChanged before it returns, and m_syncing keeps that signal from
    // copying the text back and calling this method again.
    if (m_prompt->toPlainText() != m_composer.prompt) {
        m_syncing = true;
        m_prompt->setPlainText(m_composer.prompt);
        m_syncing = false;
    }
    m_counter->setText(m_composer.counterText());
    m_send->setEnabled(m_composer.canSend());
    m_status->setText(m_composer.message.value_or(QString()));
    m_status->setVisible(m_composer.message.has_value());
    fitPrompt();
}

void StudioWritingAssistant::fitPrompt()
{
    // Grows from three to six lines, then scrolls.
    const QFontMetrics metrics(m_prompt->font());
    int lines = 0;
    // A paragraph counts once for each line it wraps to. One that has not been laid out yet
    // reports zero lines and is counted as one.
    for (QTextBlock block = m_prompt->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    const int shown = std::clamp(lines, 3, 6);
    // With a line spacing of 17, a single line still gets 3 * 17 + 4 = 55 pixels, and eight lines
    // get 6 * 17 + 4 = 106 and scroll.
    m_prompt->setFixedHeight(shown * metrics.lineSpacing() + 4);
}

void StudioWritingAssistant::fitList()
{
    // As tall as the rows wrapped to the list's own width, up to the limit.
    QWidget* content = m_list->widget();
    // Before the first layout the width can be 0, and the size hint stands in until the resize
    // event brings a real one. Content of 90 pixels then gives a list of 90, content of 240 one of
    // 160.
    const int width = m_list->viewport()->width();
    const int height = content->hasHeightForWidth() && width > 0 ? content->heightForWidth(width)
                                                                  : content->sizeHint().height();
    m_list->setFixedHeight(std::min(height, listMaximumHeight));
}

// The viewport already has its new size when this is called, so the event's old width is compared
// with the current one. Changes of height alone, which fitList() causes itself, are passed over
// and cannot start a loop. The event is not consumed.
bool StudioWritingAssistant::eventFilter(QObject* watched, QEvent* event)
{
    // A new width wraps the requests onto more or fewer lines.
    if (watched == m_list->viewport() && event->type() == QEvent::Resize
        && static_cast<QResizeEvent*>(event)->oldSize().width() != m_list->viewport()->width())
        fitList();
    return QWidget::eventFilter(watched, event);
}

// These labels get explicit colours, which have to be set again when the palette changes. A label
// added to the panel with a colour of its own belongs here too.
void StudioWritingAssistant::applyPalette()
{
    const StudioPalette palette = studioPaletteOf(this);
    setStudioTextColor(m_note, palette.muted());
    setStudioTextColor(m_counter, palette.muted());
    setStudioTextColor(m_status, palette.muted());
    setStudioTextColor(m_error, palette.danger());
    setStudioTextColor(m_reply, palette.ink());
    setStudioTextColor(m_prompt, palette.ink());
}

} // namespace quillmere
