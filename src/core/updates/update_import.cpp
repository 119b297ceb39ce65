#include "update_import.h"

#include "aim_import.h"
#include "far_import.h"
#include "glossary_tables.h"
#include "glossary_update.h"
#include "pcg_import.h"
#include "search/defined_terms.h"
#include "search/search_index.h"
#include "store/byte_fields.h"
#include "store/content_database.h"
#include "store/database.h"
#include "store/notices.h"
#include "update_changes.h"
#include "update_conversation.h"
#include "util/file_utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cstdio>

namespace kestrix {

QString DefaultDataVersion()
{
    return QStringLiteral("01/01/2000 00:00:01");
}

QDateTime ParseDataVersion(const QString &text)
{
    static const char *const formats[] = {"M/d/yyyy H:mm:ss",
                                          "M/d/yyyy H:mm",
                                          "M/d/yyyy",
                                          "M/d/yyyy h:mm:ss AP",
                                          "M/d/yyyy h:mm AP",
                                          "yyyy-MM-dd HH:mm:ss",
                                          "yyyy-MM-ddTHH:mm:ss",
                                          "yyyy-MM-dd",
                                          "yyyy/M/d H:mm:ss",
                                          "yyyy/M/d"};
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    for (const char *format : formats) {
        const QDateTime moment = QDateTime::fromString(trimmed, QLatin1String(format));
        if (moment.isValid())
            return moment;
    }
    return {};
}

bool IsValidDataVersion(const QString &text)
{
    return ParseDataVersion(text).isValid();
}

QString GetDataVersion(Database &db)
{
    Statement query(db, QStringLiteral("SELECT Version FROM VERSION"));
    if (!query.next())
        return DefaultDataVersion();
    const QString value = query.text(0).trimmed();
    return IsValidDataVersion(value) ? value : DefaultDataVersion();
}

bool SaveDataVersion(Database &db, const QString &stamp)
{
    Transaction transaction(db);
    if (!transaction.isActive() || !db.exec(QStringLiteral("DELETE FROM [VERSION]")))
        return false;
    Statement insert(db, QStringLiteral("INSERT INTO VERSION (Version) VALUES (?)"));
    insert.bind(1, stamp);
    if (!insert.exec())
        return false;
    return transaction.commit();
}

namespace {

// The file in the staging folder that says which import its pictures belong to: the data
// version on its first line and, on the second, the token that import wrote into the database
// (its user_version) inside its transaction.
const QString kStagedStamp = QStringLiteral(".data-version");

QString stagingFolder(const QString &aimImagesFolder)
{
    return aimImagesFolder + QStringLiteral(".new");
}

// Names the staging folder's marker that says the staged figures replace the folder's.
const QString kStagedReplaces = QStringLiteral(".replaces-all");

// The staging folder's list of every figure the import staged, written before the import is
// committed. Moving the figures empties the folder; the list still says which ones belong to
// the new content, so that a move interrupted at any point is finished the same way.
const QString kStagedList = QStringLiteral(".staged-figures");

// The picture folder's list of the figures the updates wrote into it, one name a line.
const QString kFigureList = QStringLiteral(".kestrix-figures");

QStringList readNames(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(qint64(4) << 20))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

QString FigureListName()
{
    return kFigureList;
}

QStringList ReadFigureList(const QString &aimImagesFolder)
{
    return readNames(QDir(aimImagesFolder).filePath(kFigureList));
}

namespace {

bool writeNames(const QString &path, const QStringList &names)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(names.join(QLatin1Char('\n')).toUtf8() + '\n') >= 0 && file.commit();
}

bool isMarker(const QString &name)
{
    return name == kStagedReplaces || name == kStagedStamp || name == kStagedList;
}

// Moves every staged picture into the picture folder, replacing files of the same name, and
// removes the staging folder. When the staged figures belong to a new AIM they take the place
// of the figures the earlier updates wrote (listed in the folder's figure list); files the
// updates did not write are never touched. Every step can be repeated: the picture folder's
// list changes last, and what belongs to the new content comes from the staging folder's
// list, so a crash at any point leaves the rest for the next start to finish alike.
bool installStagedPictures(const QString &staging, const QString &target)
{
    if (!MakeDirPath(target))
        return false;
    QDir from(staging);
    QDir folder(target);
    QStringList present = from.entryList(QDir::Files | QDir::Hidden);
    const bool replacesAll = present.contains(kStagedReplaces);
    present.removeIf(isMarker);
    QStringList staged = from.exists(kStagedList) ? readNames(from.filePath(kStagedList)) : present;
    staged.removeIf([](const QString &name) { return !IsPlainFileName(name) || isMarker(name); });
    const QStringList listed = readNames(folder.filePath(kFigureList));
    QStringList installed = staged;
    for (const QString &name : listed) {
        if (staged.contains(name) || !IsPlainFileName(name) || name == kFigureList)
            continue;
        if (replacesAll)
            folder.remove(name);
        else
            installed << name;
    }
    bool ok = true;
    // A rename replaces a picture of the same name in one step.
    for (const QString &name : std::as_const(present)) {
        ok &= ::rename(QFile::encodeName(from.filePath(name)).constData(),
                       QFile::encodeName(folder.filePath(name)).constData()) == 0;
    }
    ok &= writeNames(folder.filePath(kFigureList), installed);
    return ok && from.removeRecursively();
}

bool writableFolder(const QString &folder)
{
    MakeDirPath(folder);
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

} // namespace

namespace {

// The most characters or bytes a copied glossary column may hold, by its declared type.
qint64 columnBound(const QString &type)
{
    const QString upper = type.toUpper();
    if (upper.startsWith(QLatin1String("TEXT(")))
        return upper.mid(5).chopped(1).toLongLong();
    if (upper == QLatin1String("MEMO"))
        return qint64(1) << 20; // 1 MiB of definition text
    if (upper == QLatin1String("IMAGE"))
        return qint64(16) << 20; // 16 MiB a picture
    if (upper == QLatin1String("DATE"))
        return 64;
    return 20; // numbers
}

// Why a table the import reads has a column whose values are not what the file stores.
std::optional<QString> computedColumn(Database &db, const QString &table)
{
    Statement columns(db, QStringLiteral("SELECT name, hidden FROM pragma_table_xinfo(?)"));
    columns.bind(1, table);
    while (columns.next()) {
        if (columns.integer(1) != 0)
            return QStringLiteral("its table %1 has a computed or hidden column (%2); update "
                                  "databases hold stored values only")
                .arg(table, columns.text(0));
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> CheckUpdateDatabase(const QString &path)
{
    constexpr qint64 kMaxFile = qint64(2) << 30;            // 2 GiB
    constexpr qint64 kMaxDocument = qint64(256) << 20;      // 256 MiB a document
    constexpr qint64 kMaxPictures = qint64(1) << 30;        // 1 GiB of figures
    constexpr qint64 kMaxPicture = qint64(16) << 20;        // 16 MiB a figure
    constexpr qint64 kMaxFigureCount = 10000;               // the AIM has a few hundred
    constexpr qint64 kMaxGlossaryRows = 1000000;            // per table
    constexpr qint64 kMaxGlossaryBytes = qint64(512) << 20; // all glossary tables together
    const QFileInfo info(path);
    if (!info.isFile())
        return QStringLiteral("it is missing");
    if (info.size() > kMaxFile)
        return QStringLiteral("it is larger than %1 bytes").arg(kMaxFile);
    Database db;
    if (!db.open(path, Database::Mode::ReadOnly))
        return QStringLiteral("it is not a database (%1)").arg(db.lastError());
    // Nothing the file defines runs while it is read.
    db.exec(QStringLiteral("PRAGMA trusted_schema = OFF"));
    {
        Statement code(db, QStringLiteral("SELECT type, name FROM sqlite_master WHERE type IN "
                                          "('view', 'trigger') OR sql LIKE 'CREATE VIRTUAL%' "
                                          "LIMIT 1"));
        if (!code.isValid())
            return QStringLiteral("it is not a database (%1)").arg(code.error());
        if (code.next())
            return QStringLiteral("it holds a %1 (%2); update databases hold tables only")
                .arg(code.text(0) == QLatin1String("table") ? QStringLiteral("virtual table")
                                                            : code.text(0),
                     code.text(1));
    }
    // A generated column is computed as it is read: a few bytes of file can stand for gigabytes
    // of copied values. No table the import reads may have one.
    QStringList tables = {QStringLiteral("BINARYDATA"), QStringLiteral("IMAGES")};
    for (const GlossaryTable &table : GlossaryTables())
        tables << table.updateName;
    for (const QString &table : tables) {
        if (const std::optional<QString> computed = computedColumn(db, table))
            return computed;
    }
    const auto columnsOf = [&db](const QString &table) { return db.columnNames(table); };
    const QStringList binary = columnsOf(QStringLiteral("BINARYDATA"));
    if (binary.size() < 8 ||
        binary.at(1).compare(QLatin1String("IMAGENAME"), Qt::CaseInsensitive) ||
        binary.at(7).compare(QLatin1String("DATA"), Qt::CaseInsensitive))
        return QStringLiteral("its BINARYDATA table is missing or has not the IMAGENAME and DATA "
                              "columns");
    Statement sizes(db, QStringLiteral("SELECT IMAGENAME, length(DATA) FROM BINARYDATA WHERE "
                                       "length(DATA) > ? LIMIT 1"));
    sizes.bind(1, kMaxDocument);
    if (sizes.next())
        return QStringLiteral("its document %1 is larger than %2 bytes")
            .arg(sizes.text(0))
            .arg(kMaxDocument);
    // An update that brings nothing must not record a new data version.
    Statement documents(db, QStringLiteral("SELECT 1 FROM BINARYDATA WHERE IMAGENAME IN "
                                           "('FAR_DATA', 'AIM_DATA', 'PCG_DATA') AND "
                                           "length(DATA) > 0 LIMIT 1"));
    bool hasContent = documents.next();
    if (!hasContent && !columnsOf(QStringLiteral("tblDefinitions")).isEmpty()) {
        Statement definitions(db, QStringLiteral("SELECT 1 FROM tblDefinitions LIMIT 1"));
        hasContent = definitions.next();
    }
    if (!hasContent)
        return QStringLiteral("it holds no documents and no definitions");
    const QStringList images = columnsOf(QStringLiteral("IMAGES"));
    if (!images.isEmpty()) {
        if (images.size() < 8)
            return QStringLiteral("its IMAGES table has not its file name and data columns");
        Statement total(db, QStringLiteral("SELECT count(*), total(length(DATA)), "
                                           "max(length(DATA)), max(length(FILENAME)) FROM IMAGES"));
        if (total.next()) {
            if (total.integer(0) > kMaxFigureCount)
                return QStringLiteral("it holds %1 figures; an update holds at most %2")
                    .arg(total.integer(0))
                    .arg(kMaxFigureCount);
            if (total.integer(1) > kMaxPictures || total.integer(2) > kMaxPicture)
                return QStringLiteral("its figures are larger than %1 bytes, or one of them "
                                      "larger than %2")
                    .arg(kMaxPictures)
                    .arg(kMaxPicture);
            if (total.integer(3) > 255)
                return QStringLiteral("one of its figures has a file name longer than 255 "
                                      "characters");
        }
    }
    // Every glossary column the merge copies, within the size its type allows, and the tables
    // within a total.
    qint64 glossaryBytes = 0;
    for (const GlossaryTable &table : GlossaryTables()) {
        const QStringList present = columnsOf(table.updateName);
        if (present.isEmpty())
            continue;
        QStringList lengths;
        QStringList tooLong;
        for (qsizetype i = 0; i < table.columns.size(); ++i) {
            if (!present.contains(table.columns.at(i), Qt::CaseInsensitive))
                continue;
            const QString column = table.columns.at(i);
            lengths << QStringLiteral("max(length(%1))").arg(column);
            tooLong << column;
        }
        if (lengths.isEmpty())
            continue;
        QStringList sums;
        for (const QString &column : tooLong)
            sums << QStringLiteral("coalesce(length(%1), 0)").arg(column);
        Statement measure(db, QStringLiteral("SELECT count(*), total(%1), %2 FROM %3")
                                  .arg(sums.join(QLatin1Char('+')), lengths.join(QLatin1Char(',')),
                                       table.updateName));
        if (!measure.next())
            return QStringLiteral("its table %1 cannot be read (%2)")
                .arg(table.updateName, measure.error());
        if (measure.integer(0) > kMaxGlossaryRows)
            return QStringLiteral("its table %1 has %2 rows; at most %3 are taken")
                .arg(table.updateName)
                .arg(measure.integer(0))
                .arg(kMaxGlossaryRows);
        glossaryBytes += measure.integer(1);
        for (qsizetype c = 0; c < tooLong.size(); ++c) {
            const qsizetype typeIndex = table.columns.indexOf(tooLong.at(c));
            const qint64 bound = columnBound(table.types.at(typeIndex));
            if (measure.integer(int(2 + c)) > bound)
                return QStringLiteral("its column %1.%2 holds a value of %3 characters or bytes; "
                                      "at most %4 are taken")
                    .arg(table.updateName, tooLong.at(c))
                    .arg(measure.integer(int(2 + c)))
                    .arg(bound);
        }
    }
    if (glossaryBytes > kMaxGlossaryBytes)
        return QStringLiteral("its glossaries are larger than %1 bytes").arg(kMaxGlossaryBytes);
    return std::nullopt;
}

void RecoverStagedPictures(Database &db, const QString &aimImagesFolder)
{
    const QString staging = stagingFolder(aimImagesFolder);
    if (!DirExists(staging))
        return;
    const QStringList marker = readNames(QDir(staging).filePath(kStagedStamp));
    bool committed = false;
    if (marker.size() >= 2) {
        Statement token(db, QStringLiteral("PRAGMA main.user_version"));
        committed = token.next() && QString::number(token.integer(0)) == marker.at(1).trimmed();
    } else if (marker.size() == 1) {
        // Staged by an earlier program, which named the data version only.
        committed = marker.at(0).trimmed() == GetDataVersion(db);
    }
    if (committed)
        installStagedPictures(staging, aimImagesFolder);
    else
        QDir(staging).removeRecursively();
}

void RecoverInterruptedUpdate(const QString &contentPath, const QString &aimImagesFolder)
{
    RemoveCompactionLeftovers(contentPath);
    RemoveUpdateLeftovers(QFileInfo(contentPath).absolutePath());
    if (!DirExists(stagingFolder(aimImagesFolder)))
        return;
    // A read-only open first rolls back what a killed import left of its transaction.
    Database db;
    if (db.open(contentPath, Database::Mode::ReadOnly))
        RecoverStagedPictures(db, aimImagesFolder);
}

void RecoverInterruptedUpdate(const QString &contentPath)
{
    const QFileInfo content(contentPath);
    if (content.isFile())
        RecoverInterruptedUpdate(content.absoluteFilePath(),
                                 content.absolutePath() + QStringLiteral("/AIMIMAGES"));
}

ImportOutcome ImportUpdateDatabase(Database &db, const QString &path, const QString &stamp,
                                   const QString &aimImagesFolder, UpdateProgress &progress,
                                   Notices &notices)
{
    struct HideOnExit
    {
        UpdateProgress &progress;
        ~HideOnExit() { progress.showProgressControls(false); }
    } hide{progress};

    progress.showProgressControls(true);
    progress.setCaption(QStringLiteral("Importing data ..."));
    progress.setProgress(0);

    if (const std::optional<QString> refused = CheckUpdateDatabase(path)) {
        notices.error(QStringLiteral("The downloaded update database \"%1\" cannot be used: %2.")
                          .arg(path, *refused));
        return ImportOutcome::Failed;
    }
    Database downloaded;
    if (!downloaded.open(path, Database::Mode::ReadOnly)) {
        notices.error(
            QStringLiteral("The downloaded update database \"%1\" could not be opened: %2")
                .arg(path, downloaded.lastError()));
        return ImportOutcome::Failed;
    }
    RecoverStagedPictures(db, aimImagesFolder);
    if (!writableFolder(aimImagesFolder)) {
        notices.error(QStringLiteral("The picture folder \"%1\" cannot be written to; nothing "
                                     "was imported.")
                          .arg(aimImagesFolder));
        return ImportOutcome::Failed;
    }
    // The glossary merge reads the download through an attachment, which cannot be made inside
    // the transaction below.
    const QString alias = QStringLiteral("upd");
    if (!db.isAttached(alias) && !db.attach(path, alias)) {
        notices.error(QStringLiteral("The downloaded update database \"%1\" could not be "
                                     "read: %2")
                          .arg(path, db.lastError()));
        return ImportOutcome::Failed;
    }
    struct DetachOnExit
    {
        Database &db;
        QString alias;
        ~DetachOnExit() { db.detach(alias); }
    } detach{db, alias};

    // Everything or nothing: the corpora, the glossaries and the data version change in one
    // transaction; the pictures wait in a staging folder until it is committed.
    const QString staging = stagingFolder(aimImagesFolder);
    QDir(staging).removeRecursively();
    // The result's size is checked while the import copies: the content may grow by twice the
    // update database and 64 MiB, no more; beyond that SQLite reports the file full and the
    // import is rolled back.
    struct PageCap
    {
        Database &db;
        ~PageCap() { db.exec(QStringLiteral("PRAGMA main.max_page_count = 4294967294")); }
    } cap{db};
    {
        Statement pages(db, QStringLiteral("SELECT page_count, page_size FROM "
                                           "pragma_page_count(), pragma_page_size()"));
        if (pages.next() && pages.integer(1) > 0)
            db.exec(QStringLiteral("PRAGMA main.max_page_count = %1")
                        .arg(pages.integer(0) +
                             (2 * QFileInfo(path).size() + (qint64(64) << 20)) / pages.integer(1)));
    }
    Transaction whole(db);
    if (!whole.isActive()) {
        notices.error(QStringLiteral("The update could not be started: %1").arg(db.lastError()));
        return ImportOutcome::Failed;
    }
    auto abandon = [&](ImportOutcome outcome) {
        whole.rollback();
        QDir(staging).removeRecursively();
        return outcome;
    };

    // What the content held, and the data version it belongs to, to record what the update
    // changes.
    const ContentSnapshot before = SnapshotContent(db);
    const QString edition = GetDataVersion(db);

    if (progress.cancelRequested())
        return abandon(ImportOutcome::Cancelled);
    const QString aim = ReadBinaryDataText(QStringLiteral("AIM_DATA"), downloaded, notices);
    progress.setProgress(15);
    if (!ImportAIM(aim, db, notices))
        return abandon(ImportOutcome::Failed);
    if (!MakeDirPath(staging)) {
        notices.error(QStringLiteral("The folder \"%1\" could not be created.").arg(staging));
        return abandon(ImportOutcome::Failed);
    }
    WriteAIMImages(downloaded, staging);
    progress.setProgress(30);

    if (progress.cancelRequested())
        return abandon(ImportOutcome::Cancelled);
    const QString far = ReadBinaryDataText(QStringLiteral("FAR_DATA"), downloaded, notices);
    progress.setProgress(45);
    if (!ImportFAR(far, db, notices))
        return abandon(ImportOutcome::Failed);
    progress.setProgress(60);

    if (progress.cancelRequested())
        return abandon(ImportOutcome::Cancelled);
    const QString pcg = ReadBinaryDataText(QStringLiteral("PCG_DATA"), downloaded, notices);
    progress.setProgress(70);
    if (!ImportPCG(pcg, db, notices))
        return abandon(ImportOutcome::Failed);
    progress.setProgress(80);

    if (!EnsureDefinitionTablesExistAndUpdateDefinitions(db, path, downloaded, notices))
        return abandon(ImportOutcome::Failed);
    // The search's indexes are kept with the content, made anew here.
    if (QString indexError;
        !StoreSearchIndexes(db, &indexError) || !StoreDefinedTerms(db, &indexError)) {
        notices.error(QStringLiteral("The search index could not be made: %1").arg(indexError));
        return abandon(ImportOutcome::Failed);
    }
    if (!RecordUpdateChanges(db, before, edition, stamp)) {
        notices.error(QStringLiteral("The changes of the update could not be recorded: %1")
                          .arg(db.lastError()));
        return abandon(ImportOutcome::Failed);
    }
    if (!SaveDataVersion(db, stamp)) {
        notices.error(
            QStringLiteral("The data version could not be recorded: %1").arg(db.lastError()));
        return abandon(ImportOutcome::Failed);
    }
    if (progress.cancelRequested())
        return abandon(ImportOutcome::Cancelled);

    // The staged pictures name the version they belong to: after a crash, the next start
    // installs them when that version was committed and drops them otherwise.
    QFile replaces(QDir(staging).filePath(kStagedReplaces));
    if (!aim.isEmpty() && !replaces.open(QIODevice::WriteOnly)) {
        notices.error(QStringLiteral("The pictures could not be prepared in \"%1\".").arg(staging));
        return abandon(ImportOutcome::Failed);
    }
    // The token tells this import's commit from any other, also from one of the same version.
    const quint32 token = QRandomGenerator::global()->bounded(1u, 0x7fffffffu);
    QStringList stagedNames = QDir(staging).entryList(QDir::Files | QDir::Hidden);
    stagedNames.removeIf(isMarker);
    if (!db.exec(QStringLiteral("PRAGMA main.user_version = %1").arg(token)) ||
        !writeNames(QDir(staging).filePath(kStagedList), stagedNames) ||
        !writeNames(QDir(staging).filePath(kStagedStamp),
                    {stamp.trimmed(), QString::number(token)}) ||
        !SyncFolderToDisk(staging)) {
        notices.error(QStringLiteral("The pictures could not be prepared in \"%1\".").arg(staging));
        return abandon(ImportOutcome::Failed);
    }
    if (!whole.commit()) {
        notices.error(QStringLiteral("The update could not be saved: %1").arg(db.lastError()));
        return abandon(ImportOutcome::Failed);
    }
    if (!installStagedPictures(staging, aimImagesFolder))
        notices.error(QStringLiteral("Some pictures could not be moved into \"%1\"; they are "
                                     "moved at the next start.")
                          .arg(aimImagesFolder));
    downloaded.close();
    progress.setProgress(90);
    return ImportOutcome::Imported;
}

} // namespace kestrix
