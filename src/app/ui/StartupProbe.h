#pragma once
// Start-up measurement: with QUILLMERE_STARTUP_PROBE naming a file, the window's first paint, once
// the event loop has nothing left to do, writes the monotonic time, the resident memory and the
// window's size there (and the shared libraries then loaded, one a line, to the same name with ".libraries" added)
// and the application quits. The program and the bare reference window of bench/ share it, so both
// are measured the same way.

#include <QObject>
#include <QString>

class QWidget;

namespace quillmere {

class StartupProbe final : public QObject {
public:
    // Watches `window` for its first paint; writes to `path` (nothing when empty).
    StartupProbe(QString path, QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void writeWhenIdle();

    QString m_path;
    bool m_painted = false;
};

} // namespace quillmere
