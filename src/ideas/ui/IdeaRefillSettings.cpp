/*
 * Two controls over two workspace settings: whether ideas refill automatically, and the target
 * count. A user's change goes through write() to the workspace, and refresh() then sets both
 * controls from what is stored. The same refresh runs when the workspace reports changed settings,
 * so the controls hold no state of their own that could drift from it.
 */
#include "ideas/ui/IdeaRefillSettings.h"

#include "base/Error.h"
#include "design/controls/StudioGroupBox.h"
#include "design/controls/StudioLabeledChoice.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioToggle.h"
#include "design/theme/StudioTextStyles.h"
#include "ideas/IdeaQueuePlan.h"
#include "settings/ui/SettingsControls.h"
#include "workspace/Workspace.h"

#include <QJsonValue>
#include <QLocale>
#include <QVBoxLayout>

namespace quillmere::ideas {

namespace {

const QString automaticKey = QStringLiteral("ideaQueueAutomatic");
const QString targetKey = QStringLiteral("ideaQueueTarget");

} // namespace

IdeaRefillSettings::IdeaRefillSettings(Workspace& workspace, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
{
    setObjectName(QStringLiteral("ideaRefill"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new StudioGroupBox(QStringLiteral("Automatic idea refill"));
    outer->addWidget(group);
    QVBoxLayout* layout = group->contentLayout();
    layout->setSpacing(12);

    m_automatic = new StudioToggle(QStringLiteral("Refill ideas while Quillmere is open"));
    m_automatic->setObjectName(QStringLiteral("ideaRefill.automatic"));
    // clicked comes from the user's action and not from setChecked(), so refresh() cannot set off
    // another write.
    connect(m_automatic, &QAbstractButton::clicked, this, [this](bool on) { write(automaticKey, on); });
    layout->addWidget(m_automatic, 0, Qt::AlignLeft);

    m_target = new StudioLabeledChoice(QStringLiteral("Target number of open ideas"), QVariantList{10, 20, 30, 40, 50},
                                       [](const QVariant& value) { return QLocale().toString(value.toInt()); });
    m_target->setObjectName(QStringLiteral("ideaRefill.target"));
    connect(m_target, &StudioLabeledChoice::selectionChanged, this, [this](const QVariant& value) { write(targetKey, value.toInt()); });
    layout->addWidget(m_target);

    auto* note = studioSecondaryLabel(QStringLiteral("Refill pauses at your target. You can keep adding ideas yourself."), {},
                                      StudioTextWrap::words);
    note->setFont(studioTextFont(StudioTextStyle::callout));
    layout->addWidget(note);

    connect(&m_workspace, &Workspace::settingsChanged, this, &IdeaRefillSettings::refresh);
    // Runs last because refresh() uses both controls, which must exist by then.
    refresh();
}

void IdeaRefillSettings::write(const QString& key, const QJsonValue& value)
{
    try {
        m_workspace.set(key, value);
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
    }
    // Also runs after a failed write, so a control does not keep a choice that was not stored: if
    // 20 is stored and saving 40 throws, the choice returns to the stored target.
    refresh();
}

void IdeaRefillSettings::refresh()
{
    {
        const QSignalBlocker blocker(m_automatic);
        // Only a JSON true turns the toggle on; a missing key, or a value of another type such as
        // 1, reads as off.
        m_automatic->setChecked(m_workspace.settings().value(automaticKey) == QJsonValue(true));
    }
    settings::showQuietly(m_target, idea_queue_plan::target(m_workspace.settings().value(targetKey)));
}

} // namespace quillmere::ideas
