#pragma once
// For a pass that looks over the stored records every so often and usually finds nothing to do
// (an attempt a killed process left open, say): the same look over a workspace nobody wrote to
// since finds the same, so it is skipped. A write here or, once caught up, by another process
// makes the next pass look again.
#include "workspace/Workspace.h"

#include <exception>
#include <functional>
#include <optional>

namespace quillmere {

class UnchangedSince {
public:
    // Catches the workspace up with every process's writes, then runs `findsNothing` (a look
    // that returns whether it found nothing to do) unless nothing was written since a look last found
    // nothing. Returns whether it looked.
    bool look(Workspace& workspace, const std::function<bool()>& findsNothing)
    {
        std::optional<quint64> now;
        try {
            workspace.catchUp();
            now = workspace.lastRecordsChange().reload;
        } catch (const std::exception&) {
        }
        if (now && now == m_foundNothing)
            return false;
        if (findsNothing())
            m_foundNothing = now;
        return true;
    }

private:
    std::optional<quint64> m_foundNothing;
};

} // namespace quillmere
