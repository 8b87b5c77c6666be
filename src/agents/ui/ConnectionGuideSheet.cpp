/*
 * Leads the writer through three steps with one set of widgets: the labels and buttons stay, and a
 * move changes their text, their visibility and the settings group on top of a stack. A click on
 * Back or the primary button goes to go(), which stores the step and sizes the stack, then to
 * refresh(), which rewrites what depends on the step, the settings or the copied flag. A settings
 * change enters at refresh() directly, so it never moves the step. The number of a Step is the
 * shared index into the text table and the stack, so both must keep the enum's order.
 */
#include "agents/ui/ConnectionGuideSheet.h"

#include "agents/ui/AgentSettingsView.h"
#include "pages/PageRegistry.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioRule.h"
#include "design/theme/QuillmereTypography.h"
#include "providers/AgentStatus.h"
#include "workspace/Workspace.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quillmere::agents {

namespace {

// Holds pointers to string literals, which live as long as the program; refresh() makes a QString
// of each when it shows a step.
struct StepText {
    const char16_t* label;
    const char16_t* heading;
    const char16_t* explanation;
};

// Indexed by the number of a Step, so steps[1] belongs to Step::client. A new step needs an entry
// here, a group in the constructor's stack and a new total in the "of 3" label.
constexpr StepText steps[] = {
    {u"Workspace access", u"Choose what your agent can do",
     u"MCP connects an AI client to this computer so you can ask about drafts or save a new idea. Your AI provider "
     u"may receive content your agent reads."},
    {u"Connect a client", u"Connect your writing workspace",
     u"Use the client you’ll write in. Open a fresh session after saving the connection, and approve the connector "
     u"there if prompted."},
    {u"Try it out", u"Ask about your projects",
     u"Test the local connector first. Then ask your AI client this question to check the whole connection."},
};

} // namespace

// The widgets are all made before the closing go(Step::access), because go() and refresh() use
// them without null checks. The workspace is kept by reference and must outlive the sheet.
ConnectionGuideSheet::ConnectionGuideSheet(Workspace& workspace, AgentStatus& status, ConnectionCheck check,
                                           const QString& sample, QWidget* parent)
    : SheetFrame(QStringLiteral("AI agent setup"), QStringLiteral("connectionGuide"), parent)
    , m_workspace(workspace)
    , m_sample(sample)
{
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    m_stepLabel = studioSecondaryLabel(QString(), QuillmereTypography::interfaceFont(13), StudioTextWrap::words);
    m_stepLabel->setObjectName(QStringLiteral("connectionGuide.step"));
    layout->addWidget(m_stepLabel);
    m_heading = studioTextLabel(QString(), QuillmereTypography::interfaceFont(27, QFont::DemiBold), StudioTextWrap::words);
    m_heading->setObjectName(QStringLiteral("connectionGuide.heading"));
    m_heading->setAccessibleDescription(QStringLiteral("heading"));
    layout->addWidget(m_heading);
    m_explanation = studioTextLabel(QString(), QuillmereTypography::interfaceFont(14), StudioTextWrap::words);
    m_explanation->setObjectName(QStringLiteral("connectionGuide.explanation"));
    layout->addWidget(m_explanation);

    m_sections = new QStackedWidget;
    // The order of this list sets the stack indexes that go() and section() take from a Step:
    // access 0, client 1, test 2.
    for (auto section : {AgentSettingsView::Section::access, AgentSettingsView::Section::client, AgentSettingsView::Section::test})
        m_sections->addWidget(new AgentSettingsView(workspace, status, check, section));
    layout->addWidget(m_sections);

    m_reminder = studioTextLabel(QStringLiteral("To use the connector, turn on workspace access in the previous step."),
                                 QuillmereTypography::interfaceFont(13), StudioTextWrap::words);
    m_reminder->setObjectName(QStringLiteral("connectionGuide.reminder"));
    layout->addWidget(m_reminder);

    m_sampleBox = new QWidget;
    auto* sampleLayout = new QVBoxLayout(m_sampleBox);
    sampleLayout->setContentsMargins(0, 0, 0, 0);
    sampleLayout->setSpacing(12);
    sampleLayout->addWidget(new StudioRule);
    auto* question = studioTextLabel(m_sample, QuillmereTypography::interfaceFont(18, QFont::Medium), StudioTextWrap::words);
    question->setObjectName(QStringLiteral("connectionGuide.sample"));
    question->setTextInteractionFlags(Qt::TextSelectableByMouse);
    sampleLayout->addWidget(question);
    m_copy = new StudioButton(QStringLiteral("Copy question"), QStringLiteral("doc.on.doc"));
    m_copy->setObjectName(QStringLiteral("connectionGuide.copy"));
    // In a dialog an auto-default button becomes the default while it has the focus. With that
    // off, Return stays with the primary button.
    m_copy->setAutoDefault(false);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(m_sample);
        // Nothing sets this back to false, so the button keeps reading "Copied" while the sheet
        // lives, also after going back a step and returning.
        m_copied = true;
        refresh();
    });
    sampleLayout->addWidget(m_copy, 0, Qt::AlignLeft);
    layout->addWidget(m_sampleBox);
    addContent(body);

    addContent(new StudioRule);
    auto* footer = new QWidget;
    auto* buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(0, 0, 0, 0);
    m_back = new StudioButton(QStringLiteral("Back"));
    m_back->setObjectName(QStringLiteral("connectionGuide.back"));
    m_back->setAutoDefault(false);
    // refresh() hides this button at the first step, so the number goes from 2 to 1 or from 1 to 0
    // and never below.
    connect(m_back, &QPushButton::clicked, this, [this] { go(Step(int(m_step) - 1)); });
    buttons->addWidget(m_back);
    buttons->addStretch(1);
    m_primary = new StudioButton;
    m_primary->setObjectName(QStringLiteral("connectionGuide.primary"));
    m_primary->setProminent(true);
    // The last step closes the whole window around the sheet. From the other steps the sum is 1 or
    // 2, so go() gets a valid Step.
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (m_step == Step::verify)
            window()->close();
        else
            go(Step(int(m_step) + 1));
    });
    buttons->addWidget(m_primary);
    addContent(footer);

    // The reminder depends on a setting that can change while the sheet is open. With the sheet as
    // receiver, the connection ends when the sheet is destroyed.
    connect(&m_workspace, &Workspace::settingsChanged, this, &ConnectionGuideSheet::refresh);
    go(Step::access);
}

void ConnectionGuideSheet::registerIn(PageRegistry& registry)
{
    registry.addSheet(WindowSheet::connectionGuide, [](Navigator& navigator) {
        AgentStatus& status = navigator.status<AgentStatus>();
        return new ConnectionGuideSheet(navigator.workspace(), status, status.connectionCheck,
                                        QStringLiteral("List my Quillmere projects."));
    });
}

void ConnectionGuideSheet::showEvent(QShowEvent* event)
{
    // The sheet is built before it is put into its dialog: claim the dialog's default button now,
    // or the dialog would give Return to the first button it finds (Close).
    m_primary->setDefault(false);
    // Qt ignores setDefault(true) on a button already marked as default and does not tell the
    // dialog. Turning it off first makes this call register the button with the dialog that now
    // holds it.
    m_primary->setDefault(true);
    SheetFrame::showEvent(event);
}

AgentSettingsView* ConnectionGuideSheet::section(Step step) const
{
    // The unchecked cast holds because the constructor puts nothing but AgentSettingsView widgets
    // into the stack, one for each Step.
    return static_cast<AgentSettingsView*>(m_sections->widget(int(step)));
}

// The step is not range-checked: it indexes the text table in refresh(), so callers must pass one
// of the three values.
void ConnectionGuideSheet::go(Step step)
{
    m_step = step;
    // Only the shown group takes room; the others would stretch the body to the tallest.
    for (int i = 0; i < m_sections->count(); ++i) {
        // At Step::client, widget 1 gets Preferred while 0 and 2 get Ignored; the stack's size
        // hint leaves out pages that ignore their size.
        const auto policy = i == int(step) ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        m_sections->widget(i)->setSizePolicy(policy, policy);
    }
    m_sections->setCurrentIndex(int(step));
    m_sections->adjustSize();
    refresh();
}

// Works everything out afresh from the step, the copied flag and the settings, so it can be called
// repeatedly and in any state once the widgets exist.
void ConnectionGuideSheet::refresh()
{
    const StepText& text = steps[int(m_step)];
    // The enum counts from 0 and the label from 1: Step::client gives "Step 2 of 3" followed by
    // "Connect a client".
    m_stepLabel->setText(QStringLiteral("Step %1 of 3  ·  %2").arg(int(m_step) + 1).arg(QString::fromUtf16(text.label)));
    m_heading->setText(QString::fromUtf16(text.heading));
    m_explanation->setText(QString::fromUtf16(text.explanation));
    // Only the JSON value true counts as on; the string "true" or the number 1 reads as off.
    const bool accessOn = m_workspace.settings().value(QStringLiteral("mcpEnabled")) == QJsonValue(true);
    m_reminder->setVisible(m_step == Step::client && !accessOn);
    m_sampleBox->setVisible(m_step == Step::verify);
    m_copy->setText(m_copied ? QStringLiteral("Copied") : QStringLiteral("Copy question"));
    m_back->setVisible(m_step != Step::access);
    m_primary->setText(m_step == Step::verify ? QStringLiteral("Done") : QStringLiteral("Continue"));
}

} // namespace quillmere::agents
