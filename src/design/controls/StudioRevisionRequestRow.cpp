/*
 * Shows one revision request: its text, state and date, and a withdraw button when the request
 * carries an action for it. The constructor builds the widgets once, and later only the colours
 * and the error line change. A click starts a coroutine that awaits the action, records its
 * failure or success, updates the error line and then emits withdrawalFinished(). If the row is
 * destroyed during the wait, the coroutine ends without touching it.
 */
#include "design/controls/StudioRevisionRequestRow.h"

#include "design/controls/StudioLabelStyle.h"
#include "design/theme/StudioImage.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioPaletteFollower.h"
#include "design/theme/StudioTextStyles.h"
#include "design/writing/StudioWritingRequest.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <exception>

namespace quillmere {

namespace {

// Whole-pixel text widths can fall a fraction short of the drawn text, which would elide it.
constexpr int textSlack = 2;

// An icon and a title in one palette role.
class RoleLabel final : public QWidget {
public:
    RoleLabel(StudioImage image, const QString& text, StudioRole role, const QFont& font, QWidget* parent)
        : QWidget(parent), m_image(std::move(image)), m_text(text), m_role(role)
    {
        setFont(font);
        setAccessibleName(text);
        // Fixed in both directions, so the row's layout neither stretches the label nor squeezes
        // it until the title is elided.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // A title measured at 60 gives 12 for the icon + 8 spacing + 60 + 2 slack = 82. The icon
        // size of 12 must match the one passed when painting.
        return {studioLabelWidth(m_image, m_text, font(), 12) + textSlack, std::max(14, QFontMetrics(font()).height())};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Looked up on each paint, so this label needs no part in the row's palette follower.
        const QColor color = studioPaletteOf(this).color(m_role);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintStudioLabel(painter, rect(), m_image, m_text, {color, color}, font(), 12);
    }

private:
    StudioImage m_image;
    QString m_text;
    StudioRole m_role;
};

// A borderless button showing an icon and a title in the label style, at least 44 points high.
class BorderlessButton final : public QAbstractButton {
public:
    BorderlessButton(StudioImage image, const QString& text, QWidget* parent)
        : QAbstractButton(parent), m_image(std::move(image))
    {
        setText(text);
        setFont(studioTextFont(StudioTextStyle::footnote, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The height is 44 whatever the font, which leaves a tall area to click around a small label.
    QSize sizeHint() const override { return {studioLabelWidth(m_image, text(), font(), 12) + textSlack, 44}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown())
            painter.setOpacity(0.82);
        // A disabled button is drawn as a muted label.
        const auto colors = studioIconLabelColors(studioPaletteOf(this), false, !isEnabled());
        paintStudioLabel(painter, rect(), m_image, text(), colors, font(), 12);
    }

private:
    StudioImage m_image;
};

} // namespace

StudioRevisionRequestRow::StudioRevisionRequestRow(StudioWritingRequest request, QWidget* parent)
    : QWidget(parent)
    , m_request(std::move(request))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);

    m_text = new QLabel(m_request.text, this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_text);

    auto* details = new QHBoxLayout;
    details->setSpacing(8);
    const QFont footnote = studioTextFont(StudioTextStyle::footnote);
    // Only this exact text gets the checkmark and the success colour; any other state becomes a
    // plain QLabel. The palette follower below relies on that difference in type.
    if (m_request.state == QLatin1String("Acted on")) {
        m_state = new RoleLabel(StudioImage::symbol(QStringLiteral("checkmark.circle.fill")), m_request.state,
                                StudioRole::success, footnote, this);
    } else {
        auto* state = new QLabel(m_request.state, this);
        state->setTextFormat(Qt::PlainText);
        state->setFont(footnote);
        m_state = state;
    }
    details->addWidget(m_state);
    if (m_request.date) {
        // A date that is absent or does not parse adds no label, which is why the follower tests
        // m_date before colouring it.
        if (const auto date = StudioWritingRequest::parseDate(*m_request.date)) {
            m_date = new QLabel(StudioWritingRequest::displayDate(*date), this);
            m_date->setTextFormat(Qt::PlainText);
            m_date->setFont(footnote);
            details->addWidget(m_date);
        }
    }
    details->addStretch(1);
    layout->addLayout(details);

    if (m_request.withdraw) {
        m_withdraw = new BorderlessButton(StudioImage::symbol(QStringLiteral("arrow.uturn.backward")),
                                          QStringLiteral("Withdraw request"), this);
        // Including the request's text lets a screen reader tell the withdraw buttons of several
        // rows apart.
        m_withdraw->setAccessibleName(QStringLiteral("Withdraw revision request: ") + m_request.text);
        m_withdraw->setObjectName(QStringLiteral("revision.withdraw.") + m_request.id);
        // The returned task is dropped on purpose of use here: a QCoro task starts at once and its
        // coroutine runs on without a holder.
        connect(m_withdraw, &QAbstractButton::clicked, this, [this] { withdraw(); });
        layout->addWidget(m_withdraw, 0, Qt::AlignLeft);
    }

    // Made up front and hidden, so showError() and the follower can use it unchecked; a hidden
    // widget takes no room in the layout.
    m_error = new QLabel(this);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(studioTextFont(StudioTextStyle::caption));
    m_error->hide();
    layout->addWidget(m_error);

    // Must follow the creation of the labels, because the callback uses m_text and m_error without
    // a null check.
    StudioPaletteFollower::follow(this, [this](const StudioPalette& palette) {
        setStudioTextColor(m_text, palette.ink());
        // The cast gives null for a RoleLabel, which paints in its own role and must not be turned
        // muted.
        if (auto* state = qobject_cast<QLabel*>(m_state))
            setStudioTextColor(state, palette.muted());
        if (m_date)
            setStudioTextColor(m_date, palette.muted());
        setStudioTextColor(m_error, palette.danger());
    });
}

QCoro::Task<void> StudioRevisionRequestRow::withdraw()
{
    // Taken before the first suspension, while the row is certain to exist. After the co_await no
    // member may be touched until this pointer has been tested.
    QPointer<StudioRevisionRequestRow> self(this);
    // A copy: the row, and the request it holds, may be gone before the action finishes.
    const auto action = m_request.withdraw;
    std::optional<QString> failure;
    try {
        co_await action();
    } catch (const std::exception& error) {
        // The exception's own message, read as UTF-8, is what the user sees; anything not derived
        // from std::exception gets the fixed sentence below.
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("The request could not be withdrawn.");
    }
    if (!self)
        co_return; // the caller's list dropped this row meanwhile
    // Empty after a success, which clears the message left by an earlier failed try.
    m_withdrawalError = failure;
    showError();
    // Sent after success and failure alike. It comes last because a slot may delete the row, and
    // nothing after it uses a member.
    Q_EMIT withdrawalFinished();
}

void StudioRevisionRequestRow::showError()
{
    m_error->setText(m_withdrawalError.value_or(QString()));
    m_error->setVisible(m_withdrawalError.has_value());
}

} // namespace quillmere
