#pragma once
// The controls and actions the research page's sections share: the "Write for" picker, the row of setup actions that
// leads to API keys and Connections, the labels they draw (outside text always as plain text), and
// the actions that turn research into work (a reference saved, a draft opened unsaved, an item
// dismissed), each putting its failure's sentence into the workspace's error.

#include "workspace/WorkspaceRecord.h"

#include <QJsonObject>
#include <QString>

class QFont;
class QLabel;
class QWidget;

namespace quillmere {

class Navigator;
class StudioChoicePicker;

namespace research {

class ResearchPageState;

// "Write for": X, LinkedIn, Instagram or Reddit, bound to the state's destination.
StudioChoicePicker* writeDestination(ResearchPageState& state, QWidget* parent = nullptr);
// "Open API keys" and the Apify help link; with `includeX`, "Open Connections" and the X token help link.
QWidget* setupActions(Navigator& navigator, bool includeX, QWidget* parent = nullptr);

// A wrapped plain-text label in `font`, muted when asked.
QLabel* plainLabel(const QString& text, const QFont& font, bool muted = false, QWidget* parent = nullptr);
// The serif title at 25 points that heads a brief and the saved references.
QFont sectionTitleFont();

// Opens a draft made from research, unsaved, where the window edits drafts.
void openDraft(Navigator& navigator, const WorkspaceRecord& draft);
// Keeps the source as a reference of the selected project; with `item`, then opens a post draft for
// the state's destination from its hook and angle, else says "Reference saved".
void saveFromCard(Navigator& navigator, const ResearchPageState& state, const QJsonObject& source,
                  const QJsonObject& card, bool writeDraft);
// A reply draft to the X post the source names.
void replyToSource(Navigator& navigator, const QJsonObject& source);
// Removes the item from its research record, so later searches leave it out.
void dismissItem(Navigator& navigator, const QJsonObject& item, const WorkspaceRecord& record);
// A post draft for X inspired by the reference.
void writeFromReference(Navigator& navigator, const WorkspaceRecord& reference);

} // namespace research
} // namespace quillmere
