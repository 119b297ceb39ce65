#include "maintenance_window.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

namespace kestrix::ui {

MaintenanceWindow::MaintenanceWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), m_bar(new QProgressBar(this)),
      m_amount(new QLabel(this))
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
    m_bar->setObjectName(QStringLiteral("prgCopy"));
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_amount->setObjectName(QStringLiteral("lblCopied"));
    m_amount->setAlignment(Qt::AlignCenter);
    layout->addWidget(message, 1);
    layout->addWidget(m_bar);
    layout->addWidget(m_amount);
    resize(480, 180);
}

void MaintenanceWindow::showNow()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().topLeft());
    show();
}

void MaintenanceWindow::setProgress(qint64 copied, qint64 total)
{
    const int value = total > 0 ? static_cast<int>(copied * 1000 / total) : 0;
    m_bar->setValue(value);
    const QLocale locale;
    m_amount->setText(QStringLiteral("%1 of %2 copied")
                          .arg(locale.formattedDataSize(copied, 1, QLocale::DataSizeSIFormat),
                               locale.formattedDataSize(total, 1, QLocale::DataSizeSIFormat)));
    emit progressShown(value);
}

RelocationResult RelocateWithNotice(const QString &programFolder, const QString &appDataFolder,
                                    MaintenanceWindow &notice)
{
    RelocationResult result;
    // The copy runs off this thread: the notice is painted and answers the window system while
    // the database is copied. Its calls reach the notice through the event loop.
    QThread *worker = QThread::create([&result, &notice, programFolder, appDataFolder] {
        result = RelocateDataFolder(
            programFolder, appDataFolder,
            [&notice] {
                QMetaObject::invokeMethod(&notice, &MaintenanceWindow::showNow,
                                          Qt::QueuedConnection);
            },
            [&notice](qint64 copied, qint64 total) {
                QMetaObject::invokeMethod(
                    &notice, [&notice, copied, total] { notice.setProgress(copied, total); },
                    Qt::QueuedConnection);
            });
    });
    // Start-up waits for the copy before anything else: this loop is the program's only one
    // until the copy has ended.
    QEventLoop copying;
    QObject::connect(worker, &QThread::finished, &copying, &QEventLoop::quit);
    worker->start();
    copying.exec();
    worker->wait();
    delete worker;
    // Progress still queued for the notice is dropped with it; the caller closes it.
    return result;
}

} // namespace kestrix::ui
