#pragma once

#include "updates/update_failure.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QSettings;
class QWidget;

namespace kestrix {
class ReaderSettings;
class Session;
class UserInterface;
} // namespace kestrix

namespace kestrix::ui {

class UpdateWindow;

// When the update window opens and what follows new data. The monthly rule runs at the main
// window's first activation, at most once per run and never in the run started after an update
// ("RESTARTED"); "Check for updates now" opens the window whatever the rule says. After new data
// was imported a new run is started with this run's arguments and "RESTARTED", and this run
// ends.
class UpdateScheduler : public QObject
{
    Q_OBJECT
public:
    // Starts a program with arguments; true when it started.
    using Launcher = std::function<bool(const QString &program, const QStringList &arguments)>;

    // arguments: this run's command line, the program first; settings: the reader's settings
    // (the monthly check, and the per-user store the last check is kept in).
    UpdateScheduler(Session &session, UserInterface &messages, const QStringList &arguments,
                    QWidget *owner, ReaderSettings &settings);
    ~UpdateScheduler() override;

    // The monthly rule only acts once enabled (the reader enables it; windows made by tests and
    // screenshot runs leave it off).
    void setAutomaticCheck(bool enabled) { m_automatic = enabled; }
    void setServiceUrl(const QUrl &url) { m_service = url; }
    // The keys a package must be signed with; the program's own keys unless set.
    void setTrustedKeys(const QList<QByteArray> &keys) { m_trustedKeys = keys; }
    void setStallTimeout(int milliseconds) { m_stallTimeout = milliseconds; }
    // Defaults to QProcess::startDetached.
    void setLauncher(Launcher launcher) { m_launcher = std::move(launcher); }
    // What ends this run after the new one started; defaults to closing the owner and leaving
    // the event loop.
    void setEndRun(std::function<void()> endRun) { m_endRun = std::move(endRun); }

    // This run was started after new data was imported ("RESTARTED").
    bool isRunAfterUpdate() const;
    // The monthly rule; true when it opened the window.
    bool applyMonthlyRule();
    UpdateWindow *window() const;

public slots:
    // "Check for updates now".
    void checkNow();

signals:
    // The monthly check failed before it offered anything: it could not reach the service
    // (NoConnection) or got an answer it cannot use. Nothing was shown and the check was not
    // recorded: it runs again at the next start.
    void automaticCheckFailed(kestrix::UpdateFailure failure);
    // New data was imported and the run after the update is about to start: what this run
    // offers to other processes (the socket later starts hand off to) goes first.
    void restarting();

private:
    void restart();
    void check(bool automatic);

    Session &m_session;
    UserInterface &m_messages;
    QStringList m_arguments;
    QWidget *m_owner;
    ReaderSettings &m_settings;
    QSettings &m_store;
    QPointer<UpdateWindow> m_window;
    QUrl m_service;
    std::optional<QList<QByteArray>> m_trustedKeys;
    int m_stallTimeout = 60000;
    Launcher m_launcher;
    std::function<void()> m_endRun;
    bool m_automatic = false;
    bool m_ruleApplied = false;
};

} // namespace kestrix::ui
