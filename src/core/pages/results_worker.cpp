/*
 * Runs each results search as a task on a one-thread pool that shares one Database connection,
 * opened read-only by the first task that finds it closed. The outcome goes back to this object's
 * thread through a queued call to deliver. start swaps in a fresh cancel flag and raises the
 * request number. The task checks its flag before and after rendering, and deliver drops any
 * request that is not the latest or that arrives after cancel.
 */
#include "results_worker.h"

#include "store/database.h"

#include <QThreadPool>

namespace kestrix {

ResultsWorker::ResultsWorker(const QString &databasePath, QObject *parent)
    : QObject(parent), m_databasePath(databasePath), m_pool(new QThreadPool(this)),
      m_db(std::make_shared<Database>())
{
    m_pool->setMaxThreadCount(1);
}

ResultsWorker::~ResultsWorker()
{
    cancel();
    // Blocks until a task already started returns, since it still calls back into this object.
    m_pool->waitForDone();
}

quint64 ResultsWorker::start(const PageAddress &address, const ReadingOptions &options)
{
    cancel();
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    m_running = true;
    const quint64 request = ++m_latest;
    // The task captures its own copies of the connection pointer and cancel flag, so a later start
    // that replaces m_cancel leaves this task watching the flag that was set for it.
    m_pool->start([this, request, address, options, db = m_db, path = m_databasePath,
                   cancelled = m_cancel] {
        if (cancelled->load())
            return;
        PageOutcome outcome;
        if (!db->isOpen() && !db->open(path, Database::Mode::ReadOnly)) {
            outcome.error = QStringLiteral("The content database \"%1\" could not be opened "
                                           "for the search: %2")
                                .arg(path, db->lastError());
            outcome.errorTitle = QStringLiteral("Kestrix");
        } else {
            outcome = RenderResultsPage(*db, address, options, cancelled.get());
        }
        if (cancelled->load())
            return;
        QMetaObject::invokeMethod(
            this, [this, request, outcome] { deliver(request, outcome); }, Qt::QueuedConnection);
    });
    return request;
}

void ResultsWorker::cancel()
{
    if (m_cancel)
        m_cancel->store(true);
    m_running = false;
}

void ResultsWorker::deliver(quint64 request, const PageOutcome &outcome)
{
    // A search cancelled after its page was on its way is not shown.
    if (request != m_latest || !m_running)
        return;
    m_running = false;
    emit finished(request, outcome);
}

} // namespace kestrix
