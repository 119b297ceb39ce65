#pragma once

#include "navigation/page_address.h"
#include "options/reading_options.h"
#include "page_service.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QThreadPool;

namespace kestrix {

class Database;

// Makes results pages on a thread of its own, through a read-only connection of its own to the
// content database, so that the window answers while the corpora are searched. One search
// counts at a time: starting one cancels the one before, whose page never comes.
class ResultsWorker : public QObject
{
    Q_OBJECT
public:
    // databasePath: the content database, opened read-only by the first search.
    explicit ResultsWorker(const QString &databasePath, QObject *parent = nullptr);
    ~ResultsWorker() override;

    // Starts making the results page of a results address and cancels the search before;
    // finished brings the page with the number returned here.
    quint64 start(const PageAddress &address, const ReadingOptions &options);
    // Cancels the search that runs, if any; nothing comes for it.
    void cancel();
    // True from start until finished or cancel.
    bool isRunning() const { return m_running; }

signals:
    // The page of the latest search, on the thread of this object. A search that could not
    // open the database gives a failure with its message.
    void finished(quint64 request, const kestrix::PageOutcome &outcome);

private:
    void deliver(quint64 request, const PageOutcome &outcome);

    QString m_databasePath;
    // One thread, so the searches use the connection one after the other.
    QThreadPool *m_pool = nullptr;
    std::shared_ptr<Database> m_db;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    quint64 m_latest = 0;
    bool m_running = false;
};

} // namespace kestrix
