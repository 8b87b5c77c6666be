#pragma once
// One queued revision request: its text, state and date, and when allowed a withdraw button.

#include "design/writing/StudioWritingRequest.h"

#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;

namespace quillmere {

class StudioRevisionRequestRow final : public QWidget {
    Q_OBJECT
public:
    explicit StudioRevisionRequestRow(StudioWritingRequest request, QWidget* parent = nullptr);

    const StudioWritingRequest& request() const { return m_request; }
    std::optional<QString> withdrawalError() const { return m_withdrawalError; }

    QLabel* textLabel() const { return m_text; }
    QWidget* stateLabel() const { return m_state; }
    QLabel* dateLabel() const { return m_date; }
    QAbstractButton* withdrawButton() const { return m_withdraw; }
    QLabel* errorLabel() const { return m_error; }

Q_SIGNALS:
    // A withdrawal finished, with or without an error.
    void withdrawalFinished();

private:
    QCoro::Task<void> withdraw();
    void showError();

    StudioWritingRequest m_request;
    std::optional<QString> m_withdrawalError;
    QLabel* m_text;
    QWidget* m_state;
    QLabel* m_date = nullptr;
    QAbstractButton* m_withdraw = nullptr;
    QLabel* m_error;
};

} // namespace quillmere
