#include "search_box.h"

#include "pages/results_worker.h"
#include "search/completion_index.h"
#include "search/search_text.h"
#include "store/database.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>

#include <algorithm>

namespace kestrix::ui {

namespace {

constexpr int kProgressDelayMs = 150;

} // namespace

SearchBox::SearchBox(Database &db, QWidget *parent)
    : QWidget(parent), m_db(db), m_edit(new QLineEdit(this)),
      m_button(new QPushButton(QStringLiteral("&Search"), this)), m_progress(new QTimer(this))
{
    setObjectName(QStringLiteral("picSearch"));
    m_edit->setObjectName(QStringLiteral("txtSearch"));
    m_edit->setPlaceholderText(QStringLiteral("Search FAR, AIM, PCG, glossaries"));
    m_edit->setClearButtonEnabled(true);
    m_edit->setAccessibleName(QStringLiteral("Search"));
    m_edit->setAccessibleDescription(m_edit->placeholderText());
    m_button->setObjectName(QStringLiteral("cmdSearch"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->addWidget(m_edit, 1, Qt::AlignBottom);
    layout->addWidget(m_button, 0, Qt::AlignBottom);
    connect(m_edit, &QLineEdit::returnPressed, this, &SearchBox::searchRequested);
    connect(m_button, &QPushButton::clicked, this, &SearchBox::searchRequested);
    connect(m_edit, &QLineEdit::textEdited, this, &SearchBox::offerCompletions);
    // The list is made while the reader moves to the box, not at a keystroke.
    m_edit->installEventFilter(this);
    m_progress->setSingleShot(true);
    m_progress->setInterval(kProgressDelayMs);
    connect(m_progress, &QTimer::timeout, this, [this] {
        if (m_searchingTab < 0)
            return;
        m_progressShown = true;
        emit searchingShown(m_searchingTab, true);
    });
}

SearchBox::~SearchBox() = default;

QString SearchBox::text() const
{
    return m_edit->text();
}

void SearchBox::start(int tab, const ReadingOptions &options, bool openCited)
{
    const QString typed = m_edit->text();
    if (!IsSearchable(typed))
        return;
    if (!m_worker) {
        m_worker = new ResultsWorker(m_db.path(), this);
        connect(m_worker, &ResultsWorker::finished, this,
                [this](quint64, const PageOutcome &outcome) { deliver(outcome); });
    }
    cancel();
    m_searchingTab = tab;
    m_openCited = openCited;
    m_worker->start(PageAddress{PageAddress::Kind::Results, {}, {}, typed, tab}, options);
    m_progress->start();
}

void SearchBox::cancel()
{
    if (!m_worker || m_searchingTab < 0)
        return;
    m_worker->cancel();
    m_progress->stop();
    const int tab = std::exchange(m_searchingTab, -1);
    if (std::exchange(m_progressShown, false))
        emit searchingShown(tab, false);
}

void SearchBox::cancelFor(int tab)
{
    if (tab == m_searchingTab)
        cancel();
}

bool SearchBox::isSearching() const
{
    return m_worker && m_worker->isRunning();
}

void SearchBox::deliver(const PageOutcome &outcome)
{
    const int tab = m_searchingTab;
    const bool openCited = m_openCited;
    cancel();
    if (tab >= 0)
        emit resultsReady(tab, outcome, openCited);
}

void SearchBox::prepareCompletions()
{
    if (m_completer || !m_db.isOpen())
        return;
    QString error;
    std::optional<CompletionIndex> built = CompletionIndex::Build(m_db, &error);
    // Without its list (a damaged content file) the box still searches; nothing is offered.
    m_completions =
        std::make_unique<CompletionIndex>(built ? std::move(*built) : CompletionIndex());
    m_completionModel = new QStandardItemModel(this);
    m_completer = new QCompleter(m_completionModel, this);
    // The list is already the answer for the typed text: the completer filters nothing.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setMaxVisibleItems(CompletionIndex::kDefaultLimit);
    m_completer->setWidget(m_edit);
    m_popup = m_completer->popup();
    m_popup->setObjectName(QStringLiteral("lstCompletions"));
    // The completer's own filter on the list sees Enter before this one is asked: this one is
    // installed later, so it runs first.
    m_popup->installEventFilter(this);
    connect(m_completer, qOverload<const QModelIndex &>(&QCompleter::activated), this,
            &SearchBox::choose);
}

void SearchBox::offerCompletions(const QString &typed)
{
    prepareCompletions();
    if (!m_completer)
        return;
    m_completionModel->clear();
    for (const Completion &completion : m_completions->complete(typed)) {
        auto *item = new QStandardItem(completion.text);
        item->setData(completion.key, Qt::UserRole);
        item->setEditable(false);
        m_completionModel->appendRow(item);
    }
    if (m_completionModel->rowCount() == 0) {
        m_popup->hide();
        return;
    }
    // As wide as its longest line, up to two thirds of the window, and never narrower than
    // the box.
    QRect under = m_edit->rect();
    const int wanted = m_popup->sizeHintForColumn(0) +
                       m_popup->verticalScrollBar()->sizeHint().width() + 2 * m_popup->frameWidth();
    under.setWidth(std::max(under.width(), std::min(wanted, window()->width() * 2 / 3)));
    m_completer->complete(under);
    // Nothing is chosen until the reader chooses it, so that Enter searches the typed text.
    m_popup->setCurrentIndex(QModelIndex());
}

void SearchBox::choose(const QModelIndex &chosen)
{
    const QString key = chosen.data(Qt::UserRole).toString();
    if (key.isEmpty())
        return;
    cancel();
    emit pageChosen(key);
}

bool SearchBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::FocusIn)
        prepareCompletions();
    // Enter on a chosen line opens its page; Enter without one goes on to the box through the
    // completer, and the box searches.
    if (watched == m_popup && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QModelIndex chosen = m_popup->currentIndex();
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_popup->isVisible() &&
            chosen.isValid()) {
            m_popup->hide();
            choose(chosen);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kestrix::ui
