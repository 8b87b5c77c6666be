/*
 * Lets the user tick drafts from a history and combines them with the samples text it was given.
 * Each tick updates a set of draft ids, clears the last error and calls refresh(), which sets the
 * state of the add button and the error line. Adding collects the chosen records and passes them
 * on with the present samples; on success the dialog keeps the result and is accepted. If that
 * step throws, the dialog stays open with the error shown and the selection intact.
 */
#include "settings/ui/SamplePicker.h"

#include "base/Error.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioLabels.h"
#include "design/theme/PlatformMark.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioTextStyles.h"
#include "model/PlatformName.h"
#include "settings/PersonalProfile.h"
#include "settings/ui/SettingsControls.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillmere::settings {

// The error label and both buttons are created ahead of the rest because refresh() and the row
// handlers use them. They have no parent until they are added to the layout below.
SamplePicker::SamplePicker(const QList<WorkspaceRecord>& history, QString samples, QWidget* parent)
    : QDialog(parent, Qt::Sheet)
    , m_history(history)
    , m_samples(std::move(samples))
    , m_error(new QLabel)
    , m_add(new StudioButton(QStringLiteral("Add selected examples")))
    , m_cancel(new StudioButton(QStringLiteral("Cancel")))
{
    setObjectName(QStringLiteral("samplePicker"));
    setWindowTitle(QStringLiteral("Choose writing samples"));
    setFixedWidth(580);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto* title = new QLabel(QStringLiteral("Choose writing samples"));
    title->setFont(QuillmereTypography::interfaceFont(17, QFont::DemiBold));
    layout->addWidget(title);

    // Without history there are no checkboxes, so the selection stays empty, refresh() leaves the
    // add button disabled and the dialog can only be dismissed.
    if (history.isEmpty()) {
        auto* empty = new QWidget;
        empty->setObjectName(QStringLiteral("samplePicker.empty"));
        auto* emptyLayout = settingsColumn(empty, 6);
        auto* mark = new PlatformMark(QStringLiteral("text.document"), QStringLiteral("text.document"));
        emptyLayout->addWidget(mark, 0, Qt::AlignHCenter);
        auto* heading = new QLabel(QStringLiteral("No published drafts"));
        heading->setFont(studioTextFont(StudioTextStyle::headline, QFont::DemiBold));
        emptyLayout->addWidget(heading, 0, Qt::AlignHCenter);
        auto* description = studioSecondaryLabel(QStringLiteral("You can paste your own examples in Writing samples."),
                                                 StudioTextStyle::callout, StudioTextWrap::words);
        description->setAlignment(Qt::AlignHCenter);
        emptyLayout->addWidget(description);
        layout->addWidget(empty);
    } else {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("samplePicker.list"));
        // The list takes the width of the viewport, so with the horizontal bar switched off the
        // rows scroll vertically only.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setMaximumHeight(360);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* list = new QWidget;
        auto* rows = settingsColumn(list, 12);
        for (const WorkspaceRecord& draft : history) {
            auto* row = new QWidget;
            auto* rowLayout = settingsColumn(row, 4);
            auto* toggle = new QCheckBox(draft.title() + QStringLiteral(" · ") + platformName(draft[QStringLiteral("platform")]));
            toggle->setObjectName(QStringLiteral("samplePicker.") + draft.id());
            toggle->setFont(studioTextFont(StudioTextStyle::headline, QFont::DemiBold));
            rowLayout->addWidget(toggle);
            const QString text = draft[QStringLiteral("content")];
            const QStringList lines = text.split(QLatin1Char('\n'));
            // Shows the first five lines of the draft: of eight lines the last three are left out,
            // while a shorter text appears whole.
            auto* preview = studioSecondaryLabel(lines.mid(0, 5).join(QLatin1Char('\n')), StudioTextStyle::callout,
                                                 StudioTextWrap::words);
            // Five lines of text can wrap into more on screen, so the height is limited too. With
            // a line spacing of 18 the limit is 18 * 5 + 2 = 92 pixels.
            preview->setMaximumHeight(preview->fontMetrics().lineSpacing() * 5 + 2);
            // A long unbroken line is cut at the sheet's edge, never widening it.
            preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            rowLayout->addWidget(preview);
            rows->addWidget(row);
            m_toggles.insert(draft.id(), toggle);
            // The handler gets its own copy of the id and so does not depend on the loop's
            // reference to the record.
            const QString id = draft.id();
            connect(toggle, &QCheckBox::toggled, this, [this, id](bool on) {
                if (on)
                    m_selected.insert(id);
                else
                    m_selected.remove(id);
                // The error was about the earlier selection. It is cleared before refresh(), which
                // hides the label when its text is empty.
                m_error->clear();
                refresh();
            });
        }
        rows->addStretch(1);
        scroll->setWidget(list);
        layout->addWidget(scroll);
    }

    m_error->setObjectName(QStringLiteral("samplePicker.error"));
    // Keeps characters in an error that look like markup from being read as such.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    layout->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    m_cancel->setObjectName(QStringLiteral("samplePicker.cancel"));
    // Stops Cancel from becoming the default button when it has the focus, so Enter stays with the
    // add button.
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    m_add->setObjectName(QStringLiteral("samplePicker.add"));
    m_add->setDefault(true);
    buttons->addWidget(m_add);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_add, &QPushButton::clicked, this, &SamplePicker::add);
    refresh();
}

void SamplePicker::add()
{
    // The button is disabled in this state, but the check also covers a call that does not come
    // from it.
    if (m_selected.isEmpty())
        return;
    QList<WorkspaceRecord> chosen;
    // Goes through the history and not the set, so the records keep the history's order. Ticking
    // the third draft and then the first still passes the first one ahead of the third.
    for (const WorkspaceRecord& draft : m_history) {
        if (m_selected.contains(draft.id()))
            chosen << draft;
    }
    try {
        m_samples = personal_profile::samples(chosen, m_samples);
    } catch (const std::exception& error) {
        m_error->setText(errorDescription(error));
        // Makes the label visible, since it is hidden as long as it has no text.
        refresh();
        return;
    }
    accept();
}

void SamplePicker::refresh()
{
    m_add->setEnabled(!m_selected.isEmpty());
    m_error->setVisible(!m_error->text().isEmpty());
    // Starts from the label's own palette and replaces the text colour alone. Doing this at each
    // refresh keeps the colour in step with the current palette.
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, studioPaletteOf(this).danger());
    m_error->setPalette(red);
}

} // namespace quillmere::settings
