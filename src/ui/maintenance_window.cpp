#include "maintenance_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace kestrix::ui {

MaintenanceWindow::MaintenanceWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmMaintenance"));
    setWindowTitle(QStringLiteral("Kestrix"));
    auto *layout = new QVBoxLayout(this);
    auto *message = new QLabel(
        QStringLiteral("This software is currently performing some important system maintenance. "
                       "This may take up to a few minutes.\r\nThank you for your patience.  Do "
                       "not turn off your PC while this maintenance is taking place."),
        this);
    message->setObjectName(QStringLiteral("lblMessage"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    layout->addWidget(message);
    resize(480, 160);
}

void MaintenanceWindow::showNow()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().topLeft());
    show();
    repaint();
}

} // namespace kestrix::ui
