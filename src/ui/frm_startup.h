#pragma once

#include <QWidget>

class QProgressBar;

namespace kestrix::ui {

// The splash window shown while the main window loads.
class FrmStartup : public QWidget
{
    Q_OBJECT
public:
    explicit FrmStartup(QWidget *parent = nullptr);
    // Moves the progress bar; values above 100 show a full bar. Lets the event loop run once.
    void SetPercent(int value);
    int percent() const;

private:
    QProgressBar *m_bar;
};

} // namespace kestrix::ui
