// How the drafts browser keeps its search up with each keystroke: the search texts prepared on a
// pool of threads ahead of a search and taken in as they land, and the listing read ahead on the
// opening thread.
#include "library/ui/PostBrowser.h"

#include "workspace/Workspace.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace quillmere::library {

QThreadPool& PostBrowser::searchPreparationThreads()
{
    static QThreadPool* const threads = [] {
        auto* pool = new QThreadPool(qApp);
        pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        return pool;
    }();
    return *threads;
}

void PostBrowser::searchAsTheBrowserDoes(PostBrowserIndex& index)
{
    // The search texts come from the threads that prepare them; a keystroke never waits for them.
    index.setSearchTextsArrive(true);
    // Once the store keeps the search texts, it answers every search instead.
    index.setSearchInStore(true);
}

void PostBrowser::readAheadWhileOpening()
{
    if (m_readAhead || m_index.sourceReads() > 0)
        return;
    // The listing the first refresh after the open asks, read on the opening thread: a large
    // workspace's records are listed there, not on the event loop after the first paint.
    auto ahead = std::make_shared<PostBrowserIndex>();
    searchAsTheBrowserDoes(*ahead);
    const bool taken = m_workspace.whileOpening([ahead, workspace = &m_workspace, state = m_state] {
        quint64 listed = 0;
        ahead->rows(*workspace, state, listed);
    });
    if (taken)
        m_readAhead = std::move(ahead);
}

bool PostBrowser::prepareSearch()
{
    if (m_index.sourceReads() != m_preparedReads) {
        m_preparedReads = m_index.sourceReads();
        stopPreparingSearch();
    }
    // The parts under way are taken in first; what is still missing then starts the next.
    if (m_preparingSearch > 0 || m_index.searchesInStore(m_workspace))
        return false;
    const QList<std::pair<QString, WorkspaceRecord>> records = m_index.unsearched();
    if (size_t(records.size()) < PostBrowserIndex::fewUnsearched) {
        // Few enough to work out as a search meets them: a listing that left them out is made again.
        const bool stale = m_index.incomplete();
        m_index.listAgainIfIncomplete();
        return stale;
    }
    // One part for each thread, each on a copy of its records, taken in as it lands.
    QThreadPool& threads = searchPreparationThreads();
    const qsizetype part = records.size() / std::max(1, threads.maxThreadCount()) + 1;
    const quint64 preparation = m_preparation;
    for (qsizetype from = 0; from < records.size(); from += part) {
        ++m_preparingSearch;
        auto* watcher = new QFutureWatcher<QList<PreparedSearch>>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, preparation] {
            watcher->deleteLater();
            takePreparedSearch(preparation, watcher->result());
        });
        watcher->setFuture(QtConcurrent::run(&threads, &PostBrowserIndex::prepare, records.mid(from, part),
            std::shared_ptr<const std::atomic<bool>>(m_preparationCancelled)));
    }
    return false;
}

void PostBrowser::stopPreparingSearch()
{
    m_preparationCancelled->store(true);
    m_preparationCancelled = std::make_shared<std::atomic<bool>>(false);
    m_preparingSearch = 0;
    ++m_preparation;
}

void PostBrowser::takePreparedSearch(quint64 preparation, const QList<PreparedSearch>& prepared)
{
    // A part of a preparation that records read afresh superseded is dropped.
    if (preparation != m_preparation)
        return;
    if (m_index.incomplete())
        m_listAgainWhenPrepared = true;
    m_index.takeSearchTexts(prepared);
    if (--m_preparingSearch > 0)
        return;
    // The last part in: records that changed meanwhile are prepared in turn, and a search listed
    // before these texts were ready is listed again with them, once for all the parts.
    const bool stale = prepareSearch();
    if (std::exchange(m_listAgainWhenPrepared, false) || stale)
        refreshWhenShown();
}

} // namespace quillmere::library
