#pragma once
// Research discovery around a writing pipeline: finds material and refills the idea queue.

#include <QCoro/QCoroTask>
#include <QString>

namespace quillmere {

class ContentStudio;

class ResearchDiscovery {
public:
    explicit ResearchDiscovery(ContentStudio& studio)
        : m_studio(studio)
    {
    }

    // Refills the project's open-ideas queue. Throws a one-sentence WorkspaceError when research or
    // generation fails.
    QCoro::Task<void> refreshIdeas(QString projectID, bool withResearch, bool automatic);

private:
    ContentStudio& m_studio;
};

} // namespace quillmere
