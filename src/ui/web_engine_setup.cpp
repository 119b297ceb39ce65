#include "web_engine_setup.h"

#include <QAccessible>
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QFont>
#include <QFontInfo>
#include <QLoggingCategory>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QtGlobal>

#include <unistd.h>

namespace kestrix::ui {

namespace {

void setUnlessSet(const char *name, const QByteArray &value)
{
    if (qEnvironmentVariableIsEmpty(name))
        qputenv(name, value);
}

} // namespace

void ConfigureWebEngine()
{
    if (geteuid() == 0)
        setUnlessSet("QTWEBENGINE_DISABLE_SANDBOX", "1");
    setUnlessSet("QT_QUICK_BACKEND", "software");
    setUnlessSet("QT_XCB_GL_INTEGRATION", "none");
    // The engine reports its set-up (GL type, surface format, init parameters: some 25 lines)
    // at every start under this category's info level; quiet unless asked for. Rules in
    // QT_LOGGING_RULES or QT_LOGGING_CONF are read after these, so a user's own rule wins.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--renderer-process-limit")) {
        flags += flags.isEmpty() ? "" : " ";
        flags += "--renderer-process-limit=1";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
}

bool AssistiveTechnologyActive()
{
    if (QAccessible::isActive())
        return true;
    const QByteArray always = qgetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    if (!always.isEmpty() && always != "0")
        return true;
    QDBusInterface status(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                          QStringLiteral("org.a11y.Status"), QDBusConnection::sessionBus());
    return status.isValid() && status.property("ScreenReaderEnabled").toBool();
}

void ExposePagesToAssistiveTechnology()
{
    if (!AssistiveTechnologyActive())
        return;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--force-renderer-accessibility"))
        return;
    flags += flags.isEmpty() ? "" : " ";
    flags += "--force-renderer-accessibility";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

} // namespace kestrix::ui

namespace kestrix::ui {

QWebEngineProfile *MakeReaderProfile(int baseFontSize, QObject *parent)
{
    auto *profile = new QWebEngineProfile(parent);
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    QFont sans;
    sans.setStyleHint(QFont::SansSerif);
    const QString sansFamily = QFontInfo(sans).family();
    QWebEngineSettings *settings = profile->settings();
    settings->setFontFamily(QWebEngineSettings::StandardFont, sansFamily);
    settings->setFontFamily(QWebEngineSettings::SansSerifFont, sansFamily);
    settings->setFontSize(QWebEngineSettings::DefaultFontSize, baseFontSize);
    return profile;
}

} // namespace kestrix::ui
