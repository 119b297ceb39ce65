#pragma once

#include "app/data_folder.h"

#include <QWidget>

class QLabel;
class QThread;
class QProgressBar;

namespace kestrix::ui {

// The notice shown while the installation's files are copied into the user's data folder, with
// the share of the bytes copied so far.
class MaintenanceWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MaintenanceWindow(QWidget *parent = nullptr);
    // Shows the notice at the top-left corner of the screen.
    void showNow();
    // copied of total bytes are in the user's folder.
    void setProgress(qint64 copied, qint64 total);

    QProgressBar *progressBar() const { return m_bar; }

signals:
    // The bar moved to value (0 to 1000).
    void progressShown(int value);

private:
    QProgressBar *m_bar;
    QLabel *m_amount;
};

// Brings the installation's data into the user's folder (RelocateDataFolder) on a worker thread,
// while the notice shows itself as the copy begins and keeps painting its progress; finished
// follows on the notice's thread once the copy has ended. Destroying it waits for the copy.
class DataRelocation : public QObject
{
    Q_OBJECT
public:
    explicit DataRelocation(MaintenanceWindow &notice, QObject *parent = nullptr);
    ~DataRelocation() override;

    // Starts the copy; once only.
    void start(const QString &programFolder, const QString &appDataFolder,
               InstalledUpgrade upgrade = InstalledUpgrade::Apply);

signals:
    void finished(const kestrix::RelocationResult &result);

private:
    MaintenanceWindow &m_notice;
    QThread *m_worker = nullptr;
    RelocationResult m_result;
};

} // namespace kestrix::ui
