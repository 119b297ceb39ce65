#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QWebEngineView;

namespace kestrix::ui {

// Finds words in the page of one tab: Enter finds the next match, Shift+Enter the previous
// one, Escape closes the bar and clears the marks.
class FindBar : public QWidget
{
    Q_OBJECT
public:
    FindBar(QWebEngineView *view, QWidget *parent);

    // Shows the bar with its text selected, ready for typing.
    void open();
    void close();
    void findNext(bool backward = false);
    QLineEdit *input() const { return m_input; }
    // "3 of 12", or "No matches".
    QString status() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWebEngineView *m_view;
    QLineEdit *m_input;
    QLabel *m_status;
};

} // namespace kestrix::ui
