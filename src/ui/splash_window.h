#pragma once

#include <QWidget>

class QProgressBar;

namespace kestrix::ui {

// The splash window shown while start-up prepares the reader; it only shows progress.
class SplashWindow : public QWidget
{
    Q_OBJECT
public:
    explicit SplashWindow(QWidget *parent = nullptr);
    // Moves the progress bar; values above 100 show a full bar. Repaints at once, since
    // start-up does not return to the event loop until it is done.
    void setPercent(int value);
    int percent() const;

private:
    QProgressBar *m_bar;
};

} // namespace kestrix::ui
