#pragma once
// Start-up measurement: with QUILLMERE_STARTUP_PROBE naming a file, the window's first paint, once
// the event loop has nothing left to do, writes the monotonic time, the resident memory and the
// window's size there (and the shared libraries then loaded, one a line, to the same name with ".libraries" added)
// and the application quits. A window whose content comes later (a workspace opening in the
// background) is told to expect it: once it has come, the event loop is idle again and the window
// is repainted, a second line of the same form follows, and only then does the application quit.
// The program and the bare reference window of bench/ share it, so both are measured the same way.

#include <QObject>
#include <QString>

class QWidget;

namespace quillmere {

class StartupProbe final : public QObject {
public:
    // Watches `window` for its first paint; writes to `path` (nothing when empty).
    StartupProbe(QString path, QWidget& window);
    // The window's content is still to come: contentArrived() says when.
    void expectContent() { m_contentPending = true; }
    void contentArrived();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void writeWhenIdle();
    void writeWhenComplete();
    // Appends the time, memory and size line, after the event loop has nothing left to do.
    void writeLine(bool first);

    QString m_path;
    bool m_painted = false;
    bool m_firstWritten = false;
    bool m_contentPending = false;
};

} // namespace quillmere
