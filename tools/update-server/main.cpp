// kestrix-update-server: the reference update service. It offers the newest update package of
// a folder (made by kestrix-pack, each zip beside its ".stamp" file) to clients whose data is
// older, and can misbehave on purpose so that the reader's handling of a broken service can be
// tried.

#include "command_line.h"
#include "updates/update_import.h"

// TLS through OpenSSL, for --tls-cert and --tls-key (Debian's cpp-httplib.pc defines it too).
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using namespace kestrix;

namespace {

// How the service misbehaves, when asked to.
enum class Fault
{
    None,
    Shorter,   // the check announces more bytes than the download sends
    Longer,    // the check announces fewer bytes than the download sends
    Truncated, // the download breaks off halfway (the connection is closed)
    ErrorPage, // the check answers with a server's error page
    Http500,   // the download answers with HTTP status 500
    Stall,     // the download sends a little and then nothing
    Reset,     // the check's connection is closed before any answer
    TwoLines,  // the check answers two lines instead of three
    BadName,   // the check names a file outside the client's folder
    Trickle,   // the download sends one byte every 200 ms, for ever
    Huge,      // the check announces a package of 3 GiB
    AnyClient  // the newest package is offered to every client, however new its data
};

const std::map<QString, Fault> kFaults = {{QStringLiteral("shorter"), Fault::Shorter},
                                          {QStringLiteral("longer"), Fault::Longer},
                                          {QStringLiteral("truncated"), Fault::Truncated},
                                          {QStringLiteral("error-page"), Fault::ErrorPage},
                                          {QStringLiteral("http500"), Fault::Http500},
                                          {QStringLiteral("stall"), Fault::Stall},
                                          {QStringLiteral("reset"), Fault::Reset},
                                          {QStringLiteral("two-lines"), Fault::TwoLines},
                                          {QStringLiteral("bad-name"), Fault::BadName},
                                          {QStringLiteral("trickle"), Fault::Trickle},
                                          {QStringLiteral("huge"), Fault::Huge},
                                          {QStringLiteral("any-client"), Fault::AnyClient}};

struct Package
{
    QString path;
    QString stamp;
    QDateTime moment;
};

// The newest package of the folder whose stamp is later than the client's data version.
std::optional<Package> newestPackageAfter(const QString &folder, const QDateTime &clientVersion)
{
    std::optional<Package> best;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.zip")}, QDir::Files)) {
        QFile stampFile(dir.filePath(name + QStringLiteral(".stamp")));
        if (!stampFile.open(QIODevice::ReadOnly))
            continue;
        const QString stamp = QString::fromUtf8(stampFile.readAll()).trimmed();
        const QDateTime moment = ParseDataVersion(stamp);
        if (!moment.isValid() || (clientVersion.isValid() && moment <= clientVersion))
            continue;
        if (!best || moment > best->moment)
            best = Package{dir.filePath(name), stamp, moment};
    }
    return best;
}

void log(const QString &line)
{
    QTextStream(stdout) << line << Qt::endl;
}

class UpdateService
{
public:
    // pace: when above 0, archives are sent in pieces of 1 KiB with that many milliseconds
    // between them, like a slow line.
    UpdateService(const QString &packages, const QString &programVersion, Fault fault, int pace)
        : m_packages(packages), m_programVersion(programVersion), m_fault(fault), m_pace(pace)
    {
    }

    void install(httplib::Server &server)
    {
        server.Get("/getupdates.asp", [this](const httplib::Request &request,
                                             httplib::Response &response) {
            if (request.has_param("ver")) {
                log(QStringLiteral("version %1")
                        .arg(QString::fromStdString(request.get_param_value("ver"))));
                programVersion(response);
            } else if (request.has_param("lu")) {
                check(request.get_param_value("lu"), response);
            } else if (request.has_param("filename")) {
                download(QString::fromStdString(request.get_param_value("filename")), response);
            } else if (request.has_param("del")) {
                release(QString::fromStdString(request.get_param_value("del")), response);
            } else {
                response.status = 400;
            }
        });
    }

    bool isValid() const { return m_copies.isValid(); }

private:
    void programVersion(httplib::Response &response)
    {
        response.set_content(m_programVersion.isEmpty()
                                 ? std::string("nodata")
                                 : "Kestrix;" + m_programVersion.toStdString() +
                                       ";https://www.kestrix.example/",
                             "text/plain");
    }

    void check(const std::string &lu, httplib::Response &response)
    {
        const QString clientVersion = QString::fromStdString(lu);
        log(QStringLiteral("check %1").arg(clientVersion));
        if (m_fault == Fault::Reset) {
            response.set_content_provider(
                100, "text/plain", [](size_t, size_t, httplib::DataSink &) { return false; });
            return;
        }
        if (m_fault == Fault::ErrorPage) {
            response.set_content("<HTML><HEAD><TITLE>Error</TITLE></HEAD><BODY>The service is "
                                 "down.</BODY></HTML>",
                                 "text/html");
            return;
        }
        const std::optional<Package> package = newestPackageAfter(
            m_packages,
            m_fault == Fault::AnyClient ? QDateTime() : ParseDataVersion(clientVersion));
        if (!package) {
            response.set_content("nodata", "text/plain");
            return;
        }
        // Each client downloads its own copy, which the release removes.
        const QString name =
            QStringLiteral("kx%1.zip")
                .arg(QString::number(QRandomGenerator::global()->generate64(), 16));
        const QString copy = m_copies.filePath(name);
        if (!QFile::copy(package->path, copy)) {
            response.status = 500;
            response.set_content("Internal Server Error", "text/plain");
            return;
        }
        qint64 size = QFileInfo(copy).size();
        if (m_fault == Fault::Shorter)
            size += 1;
        else if (m_fault == Fault::Longer)
            size -= 1;
        else if (m_fault == Fault::Huge)
            size = qint64(3) << 30;
        {
            const std::lock_guard lock(m_mutex);
            m_served[name] = copy;
        }
        QString answer = (m_fault == Fault::BadName ? QStringLiteral("../kestrix.dat") : name) +
                         QStringLiteral("\r\n") + package->stamp;
        if (m_fault != Fault::TwoLines)
            answer += QStringLiteral("\r\n") + QString::number(size);
        log(QStringLiteral("offer %1 %2 %3").arg(name, package->stamp).arg(size));
        response.set_content(answer.toStdString(), "text/plain");
    }

    void download(const QString &name, httplib::Response &response)
    {
        log(QStringLiteral("download %1").arg(name));
        QString path;
        {
            const std::lock_guard lock(m_mutex);
            const auto found = m_served.find(name);
            if (found != m_served.end())
                path = found->second;
        }
        if (path.isEmpty() || m_fault == Fault::Http500) {
            response.status = path.isEmpty() ? 404 : 500;
            response.set_content(path.isEmpty() ? "Could not find file" : "Internal Server Error",
                                 "text/plain");
            return;
        }
        auto file = std::make_shared<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) {
            response.status = 404;
            response.set_content("Could not find file", "text/plain");
            return;
        }
        const size_t size = size_t(file->size());
        const Fault fault = m_fault;
        const int pace = m_pace;
        response.set_content_provider(
            size, "application/zip",
            [file, size, fault, pace](size_t offset, size_t length, httplib::DataSink &sink) {
                if (fault == Fault::Truncated) {
                    if (offset >= size / 2)
                        return false;
                    length = std::min(length, size / 2 - offset);
                }
                if (fault == Fault::Stall && offset > 0) {
                    // Nothing more until the client gives up.
                    for (int i = 0; i < 600 && sink.is_writable(); ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    return false;
                }
                if (fault == Fault::Trickle) {
                    if (offset > 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    length = 1;
                }
                if (fault == Fault::Stall || pace > 0)
                    length = std::min<size_t>(length, 1024);
                if (pace > 0 && offset > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(pace));
                QByteArray chunk(qsizetype(std::min<size_t>(length, 65536)), Qt::Uninitialized);
                if (!file->seek(qint64(offset)))
                    return false;
                const qint64 read = file->read(chunk.data(), chunk.size());
                if (read <= 0)
                    return false;
                return sink.write(chunk.constData(), size_t(read));
            });
    }

    void release(const QString &name, httplib::Response &response)
    {
        QString path;
        {
            const std::lock_guard lock(m_mutex);
            const auto found = m_served.find(name);
            if (found != m_served.end()) {
                path = found->second;
                m_served.erase(found);
            }
        }
        if (!path.isEmpty())
            QFile::remove(path);
        log(QStringLiteral("release %1").arg(name));
        response.set_content("ok", "text/plain");
    }

    QString m_packages;
    QString m_programVersion;
    Fault m_fault;
    int m_pace;
    QTemporaryDir m_copies;
    std::mutex m_mutex;
    std::map<QString, QString> m_served;
};

httplib::Server *g_server = nullptr;

void stopOnSignal(int)
{
    if (g_server)
        g_server->stop();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Kestrix reference update service."));
    AddHelpAndVersion(parser);
    const QCommandLineOption packages(QStringLiteral("packages"),
                                      QStringLiteral("Folder of update packages (zip + .stamp)."),
                                      QStringLiteral("folder"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port on 127.0.0.1 (default: a free one)."),
                                  QStringLiteral("number"), QStringLiteral("0"));
    const QCommandLineOption version(QStringLiteral("program-version"),
                                     QStringLiteral("Newest program version to announce."),
                                     QStringLiteral("version"));
    const QCommandLineOption fault(
        QStringLiteral("fault"),
        QStringLiteral("Misbehave on purpose: shorter, longer, truncated, error-page, http500, "
                       "stall, reset, two-lines, bad-name, trickle, huge or any-client."),
        QStringLiteral("kind"));
    const QCommandLineOption pace(QStringLiteral("pace"),
                                  QStringLiteral("Send archives in 1 KiB pieces, this many "
                                                 "milliseconds apart."),
                                  QStringLiteral("milliseconds"), QStringLiteral("0"));
    const QCommandLineOption tlsCert(QStringLiteral("tls-cert"),
                                     QStringLiteral("Serve https with this certificate (PEM)."),
                                     QStringLiteral("file"));
    const QCommandLineOption tlsKey(QStringLiteral("tls-key"),
                                    QStringLiteral("The certificate's private key (PEM)."),
                                    QStringLiteral("file"));
    parser.addOptions({packages, port, version, fault, pace, tlsCert, tlsKey});
    if (const std::optional<int> status = ProcessCommandLine(parser, app.arguments()))
        return *status;

    QTextStream err(stderr);
    if (!parser.isSet(packages) || !QDir(parser.value(packages)).exists())
        return UsageError(parser, QStringLiteral("kestrix-update-server"),
                          QStringLiteral("--packages must name a folder"));
    // A number option holds a whole number in its range, or it is a usage error naming it (a
    // port of 99999 would be cut to another port while the address printed says 99999).
    const auto number = [&parser](const QCommandLineOption &option, int low, int high,
                                  int fallback) -> std::optional<int> {
        if (!parser.isSet(option))
            return fallback;
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (!ok || value < low || value > high)
            return std::nullopt;
        return value;
    };
    const std::optional<int> wanted = number(port, 1, 65535, 0);
    if (!wanted)
        return UsageError(parser, QStringLiteral("kestrix-update-server"),
                          QStringLiteral("--port takes a port from 1 to 65535, not \"%1\"")
                              .arg(parser.value(port)));
    const std::optional<int> paceMs = number(pace, 0, 60000, 0);
    if (!paceMs)
        return UsageError(parser, QStringLiteral("kestrix-update-server"),
                          QStringLiteral("--pace takes milliseconds from 0 to 60000, not \"%1\"")
                              .arg(parser.value(pace)));
    Fault chosen = Fault::None;
    if (parser.isSet(fault)) {
        const auto found = kFaults.find(parser.value(fault));
        if (found == kFaults.end()) {
            err << "kestrix-update-server: unknown fault " << parser.value(fault) << Qt::endl;
            return 2;
        }
        chosen = found->second;
    }
    UpdateService service(QDir(parser.value(packages)).absolutePath(), parser.value(version),
                          chosen, *paceMs);
    if (!service.isValid()) {
        err << "kestrix-update-server: no temporary folder for the served copies" << Qt::endl;
        return 1;
    }
    if (parser.isSet(tlsCert) != parser.isSet(tlsKey)) {
        err << "kestrix-update-server: --tls-cert and --tls-key go together" << Qt::endl;
        return 2;
    }
    const bool tls = parser.isSet(tlsCert);
    std::unique_ptr<httplib::Server> listener;
    if (tls) {
        auto secure = std::make_unique<httplib::SSLServer>(
            QFile::encodeName(parser.value(tlsCert)).constData(),
            QFile::encodeName(parser.value(tlsKey)).constData());
        if (!secure->is_valid()) {
            err << "kestrix-update-server: the certificate or its key cannot be used" << Qt::endl;
            return 1;
        }
        listener = std::move(secure);
    } else {
        listener = std::make_unique<httplib::Server>();
    }
    httplib::Server &server = *listener;
    service.install(server);
    int bound = -1;
    if (*wanted > 0)
        bound = server.bind_to_port("127.0.0.1", *wanted) ? *wanted : -1;
    else
        bound = server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) {
        err << "kestrix-update-server: cannot listen on 127.0.0.1" << Qt::endl;
        return 1;
    }
    log(QStringLiteral("%1://127.0.0.1:%2/")
            .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(bound));
    g_server = &server;
    std::signal(SIGTERM, stopOnSignal);
    std::signal(SIGINT, stopOnSignal);
    server.listen_after_bind();
    g_server = nullptr;
    return 0;
}
