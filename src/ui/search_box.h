#pragma once

#include "options/reading_options.h"
#include "pages/page_service.h"

#include <QWidget>

#include <memory>

class QAbstractItemView;
class QCompleter;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QStandardItemModel;
class QTimer;

namespace kestrix {
class CompletionIndex;
class Database;
class ResultsWorker;
} // namespace kestrix

namespace kestrix::ui {

// The search strip under the tree: the box, its button, the list of citations and titles
// offered while a query is typed, and the search itself, run off the window's thread. A newer
// search replaces one still running (its results never come); a search that takes a moment
// says so through searchingShown.
class SearchBox : public QWidget
{
    Q_OBJECT
public:
    // db: the content database, read by the completions and (through a connection of the
    // worker's own) by the searches.
    explicit SearchBox(Database &db, QWidget *parent = nullptr);
    ~SearchBox() override;

    QLineEdit *edit() const { return m_edit; }
    QPushButton *button() const { return m_button; }
    // The list offered under the box; null before the box first had the focus.
    QAbstractItemView *completionPopup() const { return m_popup; }
    QString text() const;

    // Searches the box's text for the tab in these options. openCited false shows the results
    // even for a query written as a citation (a refresh of them).
    void start(int tab, const ReadingOptions &options, bool openCited);
    // Ends the search that runs, if any; its tab gets its caption back.
    void cancel();
    // Ends the search that runs for this tab, if one does.
    void cancelFor(int tab);
    // True from the start of a search until its results are delivered.
    bool isSearching() const;

signals:
    // Enter in the box (with no offered line chosen) or the button.
    void searchRequested();
    // The results of the search that ran last, for its tab; a failure carries its message.
    void resultsReady(int tab, const kestrix::PageOutcome &outcome, bool openCited);
    // The search for tab has run a moment (shown true) or has ended after that (false).
    void searchingShown(int tab, bool shown);
    // An offered line was chosen: the page of its tree key.
    void pageChosen(const QString &key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void prepareCompletions();
    void offerCompletions(const QString &typed);
    void choose(const QModelIndex &chosen);
    void deliver(const PageOutcome &outcome);

    Database &m_db;
    QLineEdit *m_edit;
    QPushButton *m_button;
    std::unique_ptr<CompletionIndex> m_completions;
    QCompleter *m_completer = nullptr;
    QAbstractItemView *m_popup = nullptr;
    QStandardItemModel *m_completionModel = nullptr;
    ResultsWorker *m_worker = nullptr;
    // Short searches show their results without a flicker of the caption.
    QTimer *m_progress;
    int m_searchingTab = -1;
    bool m_openCited = true;
    bool m_progressShown = false;
};

} // namespace kestrix::ui
