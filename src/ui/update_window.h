#pragma once

#include "image_button.h"
#include "updates/update_conversation.h"
#include "user_interface.h"

#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QUrl>

class QProgressBar;
class QSettings;

namespace kestrix::ui {

// The window a data update runs in ("frmUpdates"): a caption, a progress bar, Cancel while the
// update can be stopped and Continue once the data turned out to be up to date. Half a second
// after it opens it runs the update conversation; it records the time of the check unless the
// check failed. It stays loaded, hidden, between checks. It asks the conversation's questions and
// shows its messages in message boxes (through ui).
class UpdateWindow : public QDialog, public UpdateProgress
{
    Q_OBJECT
public:
    UpdateWindow(const UpdateTarget &target, UserInterface &ui, QSettings &store,
                 QWidget *parent = nullptr);
    ~UpdateWindow() override;

    void setServiceUrl(const QUrl &url) { m_conversation.setServiceUrl(url); }
    void setTrustedKeys(const QList<QByteArray> &keys) { m_conversation.setTrustedKeys(keys); }
    void setStallTimeout(int milliseconds) { m_conversation.setStallTimeout(milliseconds); }

    // Opens the window (modal to its parent, without a loop of its own) and starts the check
    // half a second later. An automatic check that fails before it has offered anything shows no
    // message: the window closes and automaticCheckFailed() says why.
    void startCheck(bool automatic = false);

    QLabel *caption() const { return m_caption; }
    QProgressBar *progressBar() const { return m_bar; }
    ImageButton *cancelButton() const { return m_cancel; }
    ImageButton *continueButton() const { return m_continue; }

    // UpdateProgress
    void showProgressControls(bool visible) override;
    void setCaption(const QString &caption) override;
    void setProgress(int value) override;
    bool cancelRequested() const override { return m_cancelRequested; }

public slots:
    // Closing the window (its frame's close button, Escape) cancels a running update.
    void reject() override;

protected:
    void hideEvent(QHideEvent *event) override;

signals:
    // Every caption the window shows, in order.
    void captionShown(const QString &caption);
    void checkFinished(kestrix::UpdateResult result);
    // An automatic check failed before it offered anything (it could not reach the service, or
    // got an answer it cannot use); the check was not recorded.
    void automaticCheckFailed(kestrix::UpdateFailure failure);
    // New data was imported: the reader must restart to show it.
    void restartRequested();
    // The user chose to leave for the newer program; its web address was handed to the system.
    // The reader ends through its normal path.
    void leaveRequested();

private:
    void onFinished(UpdateResult result);
    void askUser(UpdateQuestion question, const Notice &message);
    void showNotice(const Notice &notice);
    void showDownloadProgress(qint64 received, qint64 total);

    UserInterface &m_ui;
    UpdateConversation m_conversation;
    QSettings &m_store;
    QTimer m_delay;
    QLabel *m_background = nullptr;
    QLabel *m_caption = nullptr;
    QProgressBar *m_bar = nullptr;
    ImageButton *m_cancel = nullptr;
    ImageButton *m_continue = nullptr;
    bool m_cancelRequested = false;
    // The running check was started by the monthly rule, and has asked nothing yet.
    bool m_automatic = false;
    bool m_asked = false;
    UpdateFailure m_failure = UpdateFailure::None;
};

} // namespace kestrix::ui
