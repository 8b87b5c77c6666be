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

private:
    ContentStudio& m_studio;
};

} // namespace quillmere
