#include "maintenance_window.h"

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

DataRelocation::DataRelocation(MaintenanceWindow &notice, QObject *parent)
    : QObject(parent), m_notice(notice)
{
}

DataRelocation::~DataRelocation()
{
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
    }
}

void DataRelocation::start(const QString &programFolder, const QString &appDataFolder,
                           InstalledUpgrade upgrade)
{
    if (m_worker)
        return;
    // The worker's calls reach the notice through the event loop; progress still queued when
    // the notice goes is dropped with it.
    MaintenanceWindow *notice = &m_notice;
    m_worker = QThread::create([this, notice, programFolder, appDataFolder, upgrade] {
        m_result = RelocateDataFolder(
            programFolder, appDataFolder,
            [notice] {
                QMetaObject::invokeMethod(notice, &MaintenanceWindow::showNow,
                                          Qt::QueuedConnection);
            },
            [notice](qint64 copied, qint64 total) {
                QMetaObject::invokeMethod(
                    notice, [notice, copied, total] { notice->setProgress(copied, total); },
                    Qt::QueuedConnection);
            },
            upgrade);
    });
    // The result is read once the worker has ended, on this object's thread.
    connect(m_worker, &QThread::finished, this, [this] { emit finished(m_result); });
    m_worker->start();
}

} // namespace kestrix::ui
