#pragma once
// A process runner that starts nothing: it records every request and answers from the results the
// test queued, so the rare outcomes (a time limit, a cancelled run, a child that would not start)
// can be given to the code under test without a script that produces them. Prefer real child
// processes wherever a script can show the behaviour.

#include "platform/process/ProcessRunner.h"

#include <QList>

#include <deque>

namespace quillmere::test {

class FakeProcessRunner final : public ProcessRunner {
public:
    // The next run answers with `result`; a run with nothing queued answers "did not start".
    void answer(ProcessResult result) { m_results.push_back(std::move(result)); }
    const QList<ProcessRequest>& requests() const { return m_requests; }

    QCoro::Task<ProcessResult> run(ProcessRequest request) override
    {
        m_requests.append(request);
        ProcessResult result;
        if (request.cancellation.isCancelled()) {
            result.cancelled = true;
        } else if (!m_results.empty()) {
            result = std::move(m_results.front());
            m_results.pop_front();
        } else {
            result.errorString = QStringLiteral("No result was queued for %1.").arg(request.program);
        }
        co_return result;
    }

private:
    QList<ProcessRequest> m_requests;
    std::deque<ProcessResult> m_results;
};

} // namespace quillmere::test
