// "kestrix-cli update": the reader's data update against an update service.

#include "commands.h"
#include "updates/package_signature.h"
#include "updates/update_conversation.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace kestrix::cli {

namespace {

// SIGINT and SIGTERM reach the event loop through a pipe, so that an update they stop ends
// through its normal path: the download's partial file and the unpacked database are removed,
// an import is rolled back. A second signal ends the program at once.
class StopSignals
{
public:
    StopSignals()
    {
        if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(s_pipe[0], QSocketNotifier::Read);
        struct sigaction action = {};
        action.sa_handler = &StopSignals::handle;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND; // the second signal takes its default action
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
    ~StopSignals()
    {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        if (m_notifier) {
            m_notifier.reset();
            ::close(s_pipe[0]);
            ::close(s_pipe[1]);
        }
    }
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    QSocketNotifier *notifier() const { return m_notifier.get(); }
    static int received() { return s_signal; }
    static void drain()
    {
        char byte;
        while (::read(s_pipe[0], &byte, 1) > 0) {
        }
    }

private:
    static void handle(int signal)
    {
        s_signal = signal;
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
    }

    static inline int s_pipe[2] = {-1, -1};
    static inline volatile std::sig_atomic_t s_signal = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// Adds the certificate authorities of a PEM file to the ones https requests trust.
bool addCertificateAuthorities(const QString &file)
{
    const QList<QSslCertificate> authorities = QSslCertificate::fromPath(file);
    if (authorities.isEmpty()) {
        Err() << "kestrix-cli: \"" << file << "\" holds no PEM certificate" << Qt::endl;
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

// The download's progress, one line per whole per cent.
class DownloadLines
{
public:
    void show(qint64 received, qint64 total)
    {
        const int percent = DownloadPercent(received, total);
        if (percent < 0 || percent == m_lastPercent)
            return;
        m_lastPercent = percent;
        Err() << ProgressCaption(received, total) << Qt::endl;
    }

private:
    int m_lastPercent = -1;
};

// The update service is reached over http or https at a named host; anything else (a bare
// word, a file path, another scheme) cannot be reached and is a mistake of the command line.
bool isServiceAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

int run(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption serverOption(QStringLiteral("server"),
                                          QStringLiteral("Address of the update service."),
                                          QStringLiteral("URL"));
    const QCommandLineOption yesOption(
        QStringLiteral("yes"),
        QStringLiteral("Install the updates (otherwise they are declined)."));
    const QCommandLineOption keyOption(
        QStringLiteral("trusted-key"),
        QStringLiteral("Also trust packages signed by this public key. Repeatable."),
        QStringLiteral("FILE.pub"));
    const QCommandLineOption caOption(
        QStringLiteral("ca"),
        QStringLiteral("Also trust the certificate authorities of this PEM file for https."),
        QStringLiteral("FILE.pem"));
    parser.addOptions({serverOption, yesOption, keyOption, caOption});
    parser.addPositionalArgument(QStringLiteral("CONTENT"),
                                 QStringLiteral("The content database to update."));
    if (const std::optional<int> status = ParseCommand(parser, kUpdateCommand, arguments))
        return *status;
    const QStringList positional = parser.positionalArguments();
    QString server = parser.value(serverOption);
    if (positional.size() != 1 || server.isEmpty())
        return CommandUsage(kUpdateCommand,
                            QStringLiteral("update takes CONTENT and --server URL"));
    if (!isServiceAddress(server))
        return CommandUsage(
            kUpdateCommand,
            QStringLiteral("\"%1\" is not an http or https address with a host").arg(server));
    const bool yes = parser.isSet(yesOption);
    QList<QByteArray> trustedKeys = BuiltInTrustedKeys();
    if (!ReadTrustedKeys(parser.values(keyOption), &trustedKeys))
        return 1;
    for (const QString &file : parser.values(caOption)) {
        if (!addCertificateAuthorities(file))
            return 1;
    }
    const QString contentPath = QFileInfo(positional[0]).absoluteFilePath();
    Database content;
    if (!OpenExistingContent(content, contentPath, Database::Mode::ReadWrite))
        return 1;
    if (!server.endsWith(QLatin1Char('/')))
        server += QLatin1Char('/');
    const QString folder = QFileInfo(contentPath).absolutePath();
    ConsoleProgress progress;
    UpdateConversation conversation(
        UpdateTarget{content, contentPath, folder, folder + QStringLiteral("/AIMIMAGES")},
        progress);
    QObject::connect(&conversation, &UpdateConversation::noticeShown, &conversation, &PrintNotice);
    DownloadLines download;
    QObject::connect(
        &conversation, &UpdateConversation::downloadProgress, &conversation,
        [&download](qint64 received, qint64 total) { download.show(received, total); });
    // Installs the updates with --yes; goes on with the data update when a newer program is
    // announced.
    QObject::connect(&conversation, &UpdateConversation::questionAsked, &conversation,
                     [&conversation, yes](UpdateQuestion question, const Notice &message) {
                         PrintNotice(message);
                         const UpdateAnswer answer =
                             question == UpdateQuestion::InstallUpdates && yes ? UpdateAnswer::Yes
                                                                               : UpdateAnswer::No;
                         QTimer::singleShot(0, &conversation, [&conversation, answer] {
                             conversation.answer(answer);
                         });
                     });
    conversation.setServiceUrl(QUrl(server));
    conversation.setTrustedKeys(trustedKeys);
    UpdateResult result = UpdateResult::Failed;
    QObject::connect(&conversation, &UpdateConversation::finished, &conversation,
                     [&result](UpdateResult r) {
                         result = r;
                         QCoreApplication::exit(0);
                     });
    StopSignals stop;
    if (stop.notifier()) {
        QObject::connect(stop.notifier(), &QSocketNotifier::activated, &conversation,
                         [&conversation] {
                             StopSignals::drain();
                             Err() << "kestrix-cli: stopping the update" << Qt::endl;
                             conversation.cancel();
                         });
    }
    QTimer::singleShot(0, &conversation, &UpdateConversation::start);
    QCoreApplication::exec();
    if (StopSignals::received() != 0) {
        Err() << "kestrix-cli: the update was stopped; the content was not changed" << Qt::endl;
        return 128 + StopSignals::received();
    }
    switch (result) {
    case UpdateResult::UpToDate:
        Out() << "up to date" << Qt::endl;
        return 0;
    case UpdateResult::Updated:
        Out() << "updated to " << conversation.offeredStamp() << Qt::endl;
        return 0;
    case UpdateResult::Declined:
        Err() << "kestrix-cli: updates are available; nothing was installed (--yes installs "
                 "them)"
              << Qt::endl;
        return 3;
    case UpdateResult::Cancelled:
    case UpdateResult::Failed:
    case UpdateResult::LeaveForNewVersion:
        break;
    }
    Err() << "kestrix-cli: the update failed; the content was not changed" << Qt::endl;
    return 1;
}

} // namespace

const Command kUpdateCommand{
    "update", "CONTENT --server URL [--yes] [--trusted-key FILE.pub] [--ca FILE.pem]",
    "Asks the update service at URL (http or https) for newer data and, with\n"
    "--yes, downloads and imports it as the reader does; prints \"up to date\"\n"
    "or \"updated to STAMP\". Packages must be signed by a key built into the\n"
    "program or named by --trusted-key (repeatable); --ca adds certificate\n"
    "authorities for https.",
    run};

} // namespace kestrix::cli
