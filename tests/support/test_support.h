#pragma once

#include "store/database.h"
#include "store/notices.h"
#include "updates/update_import.h"
#include "user_interface.h"

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

namespace kestrix::test {

// Records every message instead of showing it: the messages shown through the user interface
// and the notices the core collects, in one list.
class RecordingInterface : public UserInterface, public Notices
{
public:
    using Message = Notice;

    MessageAnswer showMessage(const QString &title, const QString &text, MessageIcon icon,
                              MessageButtons buttons) override;

    MessageAnswer answer = MessageAnswer::Ok;
};

// A content database file in a temporary folder, created from the program's schema.
class ContentFixture
{
public:
    ContentFixture();
    QString path() const;
    QString folder() const { return m_dir.path(); }
    Database db;

private:
    QTemporaryDir m_dir;
};

// A data folder with a content database made from the bundled sample documents by the
// program's own importers, a small glossary with one picture, and one AIM figure.
class SampleDataFolder
{
public:
    SampleDataFolder();
    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }
    // Runs statements on the folder's content database (to damage it, for instance).
    bool exec(const QString &sql) const;

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

// A file of the bundled sample's documents ("far.txt", "aim.txt", "pcg.txt"); empty when it
// cannot be read.
QString SampleText(const QString &name);

// A one-section FAR document (part 91, section 91.3), a one-paragraph AIM document (1-1-1) and a
// one-term PCG document (ALPHA), for small updates.
QString SmallFarDocument();
QString SmallAimDocument();
QString SmallPcgDocument();

// A FAR document of part 91 with the sections given as "NUMBER|TITLE|BODY".
QString FarDocument(const QStringList &sections);

// Builds an update database file at path from documents and optional glossary SQL.
bool WriteUpdateDatabase(const QString &path, const QString &far, const QString &aim,
                         const QString &pcg, const QString &extraSql = QString());

// A signing key pair made once per test run in a temporary folder: the key tests sign their
// packages with and name as trusted. TestKeyPrefix() + ".key" / ".pub" are its files.
QString TestKeyPrefix();
QByteArray TestPublicKey();
// A second key pair, trusted by nobody.
QString ForeignKeyPrefix();

// How a test package is signed.
enum class Signing
{
    TestKey,
    ForeignKey,
    Unsigned
};

// Writes an update package NAME.zip with its NAME.zip.stamp into folder, holding an update
// database built by WriteUpdateDatabase, signed with the test key unless told otherwise.
bool WriteUpdatePackage(const QString &folder, const QString &name, const QString &stamp,
                        const QString &far, const QString &aim, const QString &pcg,
                        const QString &extraSql = QString(), Signing signing = Signing::TestKey);

// The reference update server (kestrix-update-server) on 127.0.0.1, serving the packages of a
// folder; ended when destroyed.
class UpdateServer
{
public:
    explicit UpdateServer(const QString &packages, const QStringList &options = {});
    ~UpdateServer();
    UpdateServer(const UpdateServer &) = delete;
    UpdateServer &operator=(const UpdateServer &) = delete;

    bool isRunning() const { return m_url.isValid(); }
    // The address it prints on its first line.
    QUrl url() const { return m_url; }
    // The lines it logged so far ("check …", "offer NAME STAMP SIZE", "download NAME",
    // "release NAME").
    QStringList log();
    // Ends the server and waits for it.
    void stop();

private:
    QProcess m_process;
    QUrl m_url;
    QStringList m_log;
};

// A file's bytes; empty when it cannot be read.
QByteArray FileBytes(const QString &path);
// Writes the bytes as the whole file, making its folder when needed. False when it could not.
bool WriteFile(const QString &path, const QByteArray &bytes);

// The integer result of a one-value query.
qint64 QueryInt(Database &db, const QString &sql);
QString QueryText(Database &db, const QString &sql);

} // namespace kestrix::test
