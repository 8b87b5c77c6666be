#pragma once
// SIGTERM, SIGINT and SIGHUP, taken into the event loop. The signal may arrive at any moment, where almost nothing is
// safe to do; the handler only writes a byte into a socket pair, and the loop turns that byte into
// `received`, where the program can keep its writers' words and quit cleanly.

#include <QObject>

class QSocketNotifier;

namespace quillmere {

class TerminationSignal final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminationSignal)
public:
    // Installs the handler; one instance at a time. The default action comes back with its end.
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;

    bool isInstalled() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void received();

private:
    void drain();
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace quillmere
