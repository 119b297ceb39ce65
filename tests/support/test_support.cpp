/*
 * Builds test fixtures in temporary folders: content databases created from the program's schema,
 * a sample data folder filled by the real FAR, AIM and PCG importers plus a hand-written glossary,
 * update databases and signed update packages, and a child update-server process. SampleDataFolder
 * and WriteUpdatePackage chain their steps with &&, so the first failing step skips the rest and
 * only leaves a false result. Signing keys are made lazily in one static temporary folder shared
 * by the whole run, so every package signed with the test key checks against the same
 * TestPublicKey. The small query and file helpers return -1, a null string or empty bytes when
 * they fail.
 */
#include "test_support.h"

#include "search/defined_terms.h"

#include "store/content_database.h"
#include "updates/aim_import.h"
#include "updates/archive.h"
#include "updates/far_import.h"
#include "updates/glossary_tables.h"
#include "updates/package_signature.h"
#include "updates/pcg_import.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

namespace kestrix::test {

namespace {
// Encodes a solid-colour RGB32 image of the given size as PNG bytes in memory through a QBuffer,
// so fixtures can store pictures as blobs or files without an image on disk.
QByteArray pngPicture(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Each early return leaves m_valid at its default false, so a test must check isValid() before it
// uses the folder.
SampleDataFolder::SampleDataFolder()
{
    const QString path = m_dir.filePath(QStringLiteral("kestrix.dat"));
    // The schema is created first so that the importers below write into the program's own tables.
    if (!CreateDatabaseFile(path, ContentSchemaSql()))
        return;
    Database db;
    if (!db.open(path))
        return;
    // Collects the importers' messages and notices instead of showing them; this constructor never
    // reads them back.
    RecordingInterface ui;
    // The importers run in FAR, AIM, PCG order, and the glossary SQL runs only after all three
    // succeed. The SQL gives term 3's definition a {{GLOBALIMAGE1}} placeholder and links
    // definition 3 to image 1, which is the picture inserted below.
    m_valid = ImportFAR(SampleText(QStringLiteral("far.txt")), db, ui) &&
              ImportAIM(SampleText(QStringLiteral("aim.txt")), db, ui) &&
              ImportPCG(SampleText(QStringLiteral("pcg.txt")), db, ui) &&
              db.exec(QStringLiteral(
                  "INSERT INTO tblDefSources (ID, Source) VALUES (1, 'Sample Glossary (2021)');"
                  "INSERT INTO tblTerms (ID, Term) VALUES (1, 'Aircraft'), (2, '3-Point Landing');"
                  "INSERT INTO tblDefinitions (ID, SourceID, Definition) VALUES "
                  "(1, 1, '<p>A machine for flight.</p>'), (2, 1, '<p>All wheels at once.</p>');"
                  "INSERT INTO tblTermsDefinitions (TermID, DefinitionID) VALUES (1, 1), (2, 2);"
                  "INSERT INTO tblTerms (ID, Term) VALUES (3, 'Airfoil');"
                  "INSERT INTO tblDefinitions (ID, SourceID, Definition) VALUES "
                  "(3, 1, '<p>A lifting surface.</p>{{GLOBALIMAGE1}}');"
                  "INSERT INTO tblTermsDefinitions (TermID, DefinitionID) VALUES (3, 3);"
                  "INSERT INTO tblImagesDefinitions (DefinitionID, ImageID, GlobalImageID) "
                  "VALUES (3, 1, 1);"));
    if (!m_valid)
        return;
    // The PNG is bound as a blob parameter rather than spliced into the SQL text. Row ID 1 matches
    // the ImageID and GlobalImageID that the glossary rows above point at.
    Statement picture(db, QStringLiteral("INSERT INTO Images (ID, ImageName, FileName, BinImage) "
                                         "VALUES (1, 'Airfoil', 'airfoil.png', ?)"));
    picture.bind(1, pngPicture(64, 32, Qt::darkBlue));
    // The definitions the pages mark, as the import records them.
    QString error;
    // This runs after every glossary row exists. The error text is only collected here.
    m_valid = picture.exec() && StoreDefinedTerms(db, &error);
    // The AIM figure the sample's paragraph 2-1-1 shows, as the import writes it.
    QDir(m_dir.path()).mkpath(QStringLiteral("AIMIMAGES"));
    QFile figure(m_dir.filePath(QStringLiteral("AIMIMAGES/fig2-1-1.png")));
    // Because m_valid comes first, a failed import skips writing the figure. A write of zero bytes
    // or an error (-1) also counts as failure.
    m_valid = m_valid && figure.open(QIODevice::WriteOnly) &&
              figure.write(pngPicture(120, 60, Qt::darkGreen)) > 0;
}

// Maps the dialog icon onto a notice kind, using Information for any icon not listed, and records
// it with add. It returns the preset answer so a test can script the user's choice; the offered
// buttons are ignored.
MessageAnswer RecordingInterface::showMessage(const QString &title, const QString &text,
                                              MessageIcon icon, MessageButtons buttons)
{
    Q_UNUSED(buttons);
    NoticeIcon kind = NoticeIcon::Information;
    if (icon == MessageIcon::Question)
        kind = NoticeIcon::Question;
    else if (icon == MessageIcon::Warning)
        kind = NoticeIcon::Warning;
    else if (icon == MessageIcon::Error)
        kind = NoticeIcon::Error;
    add(title, text, kind);
    return answer;
}

// Opens a fresh connection on each call, so the statements run against the file as stored. Returns
// false if either the open or the exec fails.
bool SampleDataFolder::exec(const QString &sql) const
{
    Database db;
    return db.open(m_dir.filePath(QStringLiteral("kestrix.dat"))) && db.exec(sql);
}

// The results of creating and opening are not checked here; a test sees any failure through db.
ContentFixture::ContentFixture()
{
    CreateDatabaseFile(path(), ContentSchemaSql());
    db.open(path());
}

QString ContentFixture::path() const
{
    return m_dir.filePath(QStringLiteral("kestrix.dat"));
}

// Stores each non-null document as UTF-8 bytes in BINARYDATA under FAR_DATA, AIM_DATA or PCG_DATA,
// then runs extraSql. A null QString skips its row, while an empty but non-null string still
// inserts an empty blob. A caller can therefore build an update that lacks a document or one that
// carries an empty one.
bool WriteUpdateDatabase(const QString &path, const QString &far, const QString &aim,
                         const QString &pcg, const QString &extraSql)
{
    if (!CreateDatabaseFile(path, UpdateSchemaSql()))
        return false;
    Database db;
    if (!db.open(path))
        return false;
    const QList<QPair<QString, QString>> documents{{QStringLiteral("FAR_DATA"), far},
                                                   {QStringLiteral("AIM_DATA"), aim},
                                                   {QStringLiteral("PCG_DATA"), pcg}};
    for (const auto &[name, text] : documents) {
        if (text.isNull())
            continue;
        // Each row gets its own statement, bound by position: parameter 1 is the row name and
        // parameter 2 is the bytes.
        Statement insert(db, QStringLiteral("INSERT INTO BINARYDATA (IMAGENAME, DATA) "
                                            "VALUES (?, ?)"));
        insert.bind(1, name);
        insert.bind(2, text.toUtf8());
        if (!insert.exec())
            return false;
    }
    // An empty extraSql counts as success without touching the database.
    return extraSql.isEmpty() || db.exec(extraSql);
}

QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    // The parent folder is created first; a failure there shows up as a failed open. Success
    // requires that every byte is written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Reads column 0 of the first row only, and returns -1 when the query yields no row.
qint64 QueryInt(Database &db, const QString &sql)
{
    Statement q(db, sql);
    return q.next() ? q.integer(0) : -1;
}

// Reads column 0 of the first row, or returns a null QString when there is no row.
QString QueryText(Database &db, const QString &sql)
{
    Statement q(db, sql);
    return q.next() ? q.text(0) : QString();
}

// Reads from the source tree through the compile-time KESTRIX_SOURCE_DIR, not from the build
// folder. An unreadable file yields an empty string, and the importers then receive that empty
// string as input.
QString SampleText(const QString &name)
{
    QFile file(QStringLiteral(KESTRIX_SOURCE_DIR "/data/sample/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString SmallFarDocument()
{
    return QStringLiteral(
        "<CHAPTER><VOLUME>1</VOLUME><NUMBER>I</NUMBER><TITLE>FAA</TITLE><PARTS>"
        "<PART><NUMBER>91</NUMBER><TITLE>General</TITLE><SECTION><NUMBER>91.3</NUMBER>"
        "<TITLE>Responsibility.</TITLE><BODY>(a) The pilot in command.</BODY></SECTION></PART>"
        "</PARTS></CHAPTER>");
}

// Each entry is split on '|' into number, title and body. QStringList::value turns missing pieces
// into empty strings, and any pieces past the third are dropped. The values go in unescaped, so a
// body may carry markup. The single three-argument arg() substitutes all markers at once, so a
// '%1' inside a value is not replaced again. Example: "91.3|Resp.|Text" gives
// <SECTION><NUMBER>91.3</NUMBER><TITLE>Resp.</TITLE><BODY>Text</BODY></SECTION>.
QString FarDocument(const QStringList &sections)
{
    QString far = QStringLiteral("<CHAPTER><VOLUME>1</VOLUME><NUMBER>I</NUMBER><TITLE>FAA</TITLE>"
                                 "<PARTS><PART><NUMBER>91</NUMBER><TITLE>General</TITLE>");
    for (const QString &section : sections) {
        const QStringList parts = section.split(QLatin1Char('|'));
        far += QStringLiteral("<SECTION><NUMBER>%1</NUMBER><TITLE>%2</TITLE><BODY>%3</BODY>"
                              "</SECTION>")
                   .arg(parts.value(0), parts.value(1), parts.value(2));
    }
    return far + QStringLiteral("</PART></PARTS></CHAPTER>");
}

QString SmallAimDocument()
{
    return QStringLiteral(
        "<CHAPTER><NAME>Air Navigation</NAME><SECTIONS><SECTION><NAME>Aids</NAME>"
        "<SUBSECTION><TITLE>1-1-1. General</TITLE><p>Text.</p></SUBSECTION></SECTION>"
        "</SECTIONS></CHAPTER>");
}

QString SmallPcgDocument()
{
    return QStringLiteral("<TERM><CONTENT>ALPHA- First.</CONTENT></TERM>");
}

namespace {
// The static QTemporaryDir lives until the program exits. A key pair is generated only when
// NAME.pub is absent, so each name is generated once per run and later calls reuse it.
QString keyPrefix(const QString &name)
{
    static QTemporaryDir keys;
    const QString prefix = keys.filePath(name);
    if (!QFile::exists(prefix + QStringLiteral(".pub")))
        GenerateSigningKey(prefix);
    return prefix;
}
} // namespace

QString TestKeyPrefix()
{
    return keyPrefix(QStringLiteral("kestrix-test"));
}

QByteArray TestPublicKey()
{
    return ReadPublicKeyFile(TestKeyPrefix() + QStringLiteral(".pub"));
}

QString ForeignKeyPrefix()
{
    return keyPrefix(QStringLiteral("foreign"));
}

// Builds the database in a scratch folder and signs it with the chosen key's .key file and the
// stamp. It then archives the file as NAME.db into folder/NAME.zip and writes the stamp text
// beside it as NAME.zip.stamp. The scratch folder is deleted when work goes out of scope on
// return.
bool WriteUpdatePackage(const QString &folder, const QString &name, const QString &stamp,
                        const QString &far, const QString &aim, const QString &pcg,
                        const QString &extraSql, Signing signing)
{
    QTemporaryDir work;
    const QString database = work.filePath(name + QStringLiteral(".db"));
    const QString zip = QDir(folder).filePath(name + QStringLiteral(".zip"));
    if (!WriteUpdateDatabase(database, far, aim, pcg, extraSql))
        return false;
    QByteArray signature;
    // With Unsigned, the archive gets an empty signature. Otherwise an empty signing result counts
    // as failure.
    if (signing != Signing::Unsigned) {
        const QString prefix = signing == Signing::TestKey ? TestKeyPrefix() : ForeignKeyPrefix();
        signature = SignUpdateDatabase(prefix + QStringLiteral(".key"), database, stamp);
        if (signature.isEmpty())
            return false;
    }
    return CreateUpdateArchive(zip, name + QStringLiteral(".db"), database, signature) &&
           WriteFile(zip + QStringLiteral(".stamp"), stamp.toUtf8());
}

// Starts the server binary fixed at build time with --packages and any extra options, and allows
// up to 10 s for it to start. It then waits in 10 s steps until a whole line is available and
// takes that first line as the URL. If no line arrives, m_url stays invalid and isRunning() is
// false.
UpdateServer::UpdateServer(const QString &packages, const QStringList &options)
{
    m_process.start(QStringLiteral(KESTRIX_UPDATE_SERVER),
                    QStringList{QStringLiteral("--packages"), packages} + options);
    if (!m_process.waitForStarted(10000))
        return;
    // The loop ends as soon as a line is ready, a wait times out, or the process ends.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
    }
    if (m_process.canReadLine())
        m_url = QUrl(QString::fromUtf8(m_process.readLine()).trimmed());
}

UpdateServer::~UpdateServer()
{
    stop();
}

// Asks the process to end with terminate and kills it if it has not finished within 10 s. A second
// call returns at once because the process is no longer running.
void UpdateServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

// Drains output in 50 ms waits while the process runs, then appends each complete line to m_log.
// Each call therefore returns everything logged so far, not only new lines. The address line was
// already consumed by the constructor, so it never appears here.
QStringList UpdateServer::log()
{
    // Every line is written before the answer it belongs to, so what a finished client caused
    // is in the pipe already.
    while (m_process.state() == QProcess::Running && m_process.waitForReadyRead(50)) {
    }
    while (m_process.canReadLine())
        m_log << QString::fromUtf8(m_process.readLine()).trimmed();
    return m_log;
}

} // namespace kestrix::test
