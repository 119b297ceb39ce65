#pragma once

#include <QWidget>

namespace kestrix::ui {

// The notice shown while the installation's files are copied into the user's data folder.
class MaintenanceWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MaintenanceWindow(QWidget *parent = nullptr);
    // Shows the notice at the top-left corner of the screen and paints it at once (the copying
    // that follows keeps the event loop from running).
    void showNow();
};

} // namespace kestrix::ui
