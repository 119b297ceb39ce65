/*
 * Searches the page of one QWebEngineView. Typing, the buttons and the Enter keys all go through
 * findNext, which starts a search on the page. The status label is then set later, from the page's
 * findTextFinished result. The bar starts hidden: open shows it and focuses the input, and close
 * clears the highlights, hides the bar and gives focus back to the view.
 */
#include "find_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace kestrix::ui {

FindBar::FindBar(QWebEngineView *view, QWidget *parent)
    : QWidget(parent), m_view(view), m_input(new QLineEdit(this)), m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("findBar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *label = new QLabel(QStringLiteral("Find:"), this);
    m_input->setObjectName(QStringLiteral("txtFind"));
    m_input->setClearButtonEnabled(true);
    // The filter sees Enter and Escape before the line edit does.
    m_input->installEventFilter(this);
    auto *previous = new QToolButton(this);
    previous->setText(QStringLiteral("Previous"));
    auto *next = new QToolButton(this);
    next->setText(QStringLiteral("Next"));
    auto *closeButton = new QToolButton(this);
    closeButton->setText(QStringLiteral("Close"));
    layout->addWidget(label);
    layout->addWidget(m_input, 1);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(m_status);
    layout->addWidget(closeButton);
    connect(previous, &QToolButton::clicked, this, [this] { findNext(true); });
    connect(next, &QToolButton::clicked, this, [this] { findNext(false); });
    connect(closeButton, &QToolButton::clicked, this, &FindBar::close);
    // textEdited fires only on user edits, so each keystroke searches forward again from the new
    // text.
    connect(m_input, &QLineEdit::textEdited, this, [this] { findNext(false); });
    connect(m_view->page(), &QWebEnginePage::findTextFinished, this,
            [this](const QWebEngineFindTextResult &result) {
                // Example: 12 matches with the third active shows "3 of 12". Zero matches with an
                // empty input shows nothing rather than "No matches".
                m_status->setText(
                    result.numberOfMatches() == 0
                        ? (m_input->text().isEmpty() ? QString() : QStringLiteral("No matches"))
                        : QStringLiteral("%1 of %2")
                              .arg(result.activeMatch())
                              .arg(result.numberOfMatches()));
            });
    hide();
}

void FindBar::open()
{
    show();
    m_input->setFocus();
    // Selecting the old text lets new typing replace it.
    m_input->selectAll();
}

void FindBar::close()
{
    // Searching for an empty string removes the page's match highlights.
    m_view->page()->findText(QString());
    m_status->clear();
    hide();
    m_view->setFocus();
}

void FindBar::findNext(bool backward)
{
    // Default flags search forward.
    m_view->page()->findText(m_input->text(),
                             backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags());
}

QString FindBar::status() const
{
    return m_status->text();
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // With Shift held, Enter searches backward.
            findNext(key->modifiers() & Qt::ShiftModifier);
            // Returning true stops the line edit from also handling the key.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kestrix::ui
