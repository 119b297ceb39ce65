#include "update_scheduler.h"

#include "app/session.h"
#include "options/reader_settings.h"
#include "update_window.h"
#include "updates/package_signature.h"
#include "updates/update_schedule.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSettings>
#include <QWidget>

namespace kestrix::ui {

UpdateScheduler::UpdateScheduler(Session &session, UserInterface &messages,
                                 const QStringList &arguments, QWidget *owner,
                                 ReaderSettings &settings)
    : QObject(owner), m_session(session), m_messages(messages), m_arguments(arguments),
      m_owner(owner), m_settings(settings), m_store(settings.store()),
      m_service(DefaultUpdateServiceUrl())
{
    // A service of one's own (the reference server, for instance) is named in the environment.
    const QString service = qEnvironmentVariable("KESTRIX_UPDATE_SERVER");
    if (!service.isEmpty()) {
        m_service = QUrl(service.endsWith(QLatin1Char('/')) ? service : service + QLatin1Char('/'));
        // Such a service's packages may be signed with a key of its own (the build's test key):
        // named beside it, that key is trusted too. Without a service of one's own the reader
        // trusts its built-in keys only.
        const QString key = qEnvironmentVariable("KESTRIX_TRUSTED_KEY");
        const QByteArray trusted = key.isEmpty() ? QByteArray() : ReadPublicKeyFile(key);
        if (!trusted.isEmpty())
            m_trustedKeys = BuiltInTrustedKeys() << trusted;
    }
    m_launcher = [](const QString &program, const QStringList &args) {
        return QProcess::startDetached(program, args);
    };
    m_endRun = [this] {
        if (m_owner)
            m_owner->close();
        QCoreApplication::quit();
    };
}

UpdateScheduler::~UpdateScheduler()
{
    delete m_window;
}

bool UpdateScheduler::isRunAfterUpdate() const
{
    return m_arguments.mid(1).contains(QLatin1String(kRestartedArgument));
}

bool UpdateScheduler::applyMonthlyRule()
{
    if (!m_automatic || m_ruleApplied || isRunAfterUpdate())
        return false;
    m_ruleApplied = true;
    if (!IsUpdateCheckDue(ReadLastUpdateCheck(m_store), m_settings.monthlyUpdateCheck(),
                          QDateTime::currentDateTime()))
        return false;
    check(true);
    return true;
}

UpdateWindow *UpdateScheduler::window() const
{
    return m_window;
}

void UpdateScheduler::checkNow()
{
    check(false);
}

void UpdateScheduler::check(bool automatic)
{
    if (!m_window) {
        const UpdateTarget target{m_session.database(), m_session.contentDatabasePath(),
                                  m_session.dataFolder(), m_session.aimImagesFolder()};
        m_window = new UpdateWindow(target, m_messages, m_store, m_owner);
        connect(m_window, &UpdateWindow::restartRequested, this, &UpdateScheduler::restart);
        connect(m_window, &UpdateWindow::leaveRequested, this, [this] { m_endRun(); });
        connect(m_window, &UpdateWindow::automaticCheckFailed, this,
                &UpdateScheduler::automaticCheckFailed);
    }
    m_window->setServiceUrl(m_service);
    if (m_trustedKeys)
        m_window->setTrustedKeys(*m_trustedKeys);
    m_window->setStallTimeout(m_stallTimeout);
    m_window->startCheck(automatic);
}

void UpdateScheduler::restart()
{
    // What the new run reads of the per-user store (the tabs' pages among it) is on disk first.
    m_store.sync();
    emit restarting();
    // If the new run cannot be started this one still ends: the user starts it again by hand.
    m_launcher(QCoreApplication::applicationFilePath(), RestartArguments(m_arguments));
    m_endRun();
}

} // namespace kestrix::ui
