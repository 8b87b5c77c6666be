#pragma once
// For a pass that looks over the stored records every so often and usually finds nothing to do
// (an attempt a killed process left open, say): the same look over a workspace nobody wrote to
// since finds the same, so it is skipped. A write here or, once caught up, by another process
// makes the next pass look again.
#include "workspace/Workspace.h"

#include <exception>
#include <optional>

namespace quillmere {

class UnchangedSince {
public:
    // Catches the workspace up with every process's writes; true when nothing was written since
    // the look that last found nothing to do.
    bool unchanged(Workspace& workspace)
    {
        try {
            workspace.catchUp();
            m_looked = workspace.lastRecordsChange().reload;
        } catch (const std::exception&) {
            m_looked.reset();
        }
        return m_looked && m_looked == m_foundNothing;
    }
    // The look after the last unchanged() found nothing to do.
    void foundNothing() { m_foundNothing = m_looked; }

private:
    std::optional<quint64> m_looked;
    std::optional<quint64> m_foundNothing;
};

} // namespace quillmere
