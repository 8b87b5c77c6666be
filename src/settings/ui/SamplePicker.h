#pragma once
// The sheet of the personal profile page that adds published drafts to the writing samples: one
// check box per draft with the start of its text, and "Add selected examples", which keeps the
// sheet open with the reason when the samples cannot take them.

#include "workspace/WorkspaceRecord.h"

#include <QDialog>
#include <QHash>
#include <QSet>

class QCheckBox;
class QLabel;
class QPushButton;

namespace quillmere::settings {

class SamplePicker final : public QDialog {
    Q_OBJECT
public:
    // `samples` is the page's current samples text, which the chosen drafts are added to.
    SamplePicker(const QList<WorkspaceRecord>& history, QString samples, QWidget* parent = nullptr);

    QCheckBox* toggle(const QString& draftID) const { return m_toggles.value(draftID); }
    QSet<QString> selected() const { return m_selected; }
    QLabel* errorLine() const { return m_error; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The new samples text after a successful "Add selected examples".
    QString samples() const { return m_samples; }

private:
    void add();
    void refresh();

    QList<WorkspaceRecord> m_history;
    QString m_samples;
    QSet<QString> m_selected;
    QHash<QString, QCheckBox*> m_toggles;
    QLabel* m_error;
    QPushButton* m_add;
    QPushButton* m_cancel;
};

} // namespace quillmere::settings
