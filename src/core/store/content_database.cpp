#include "content_database.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestrix {

QString ContentDatabaseFileName()
{
    return QStringLiteral("kestrix.dat");
}

ContentFileCheck CheckContentFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {ContentFileKind::Missing, QStringLiteral("missing")};
    if (!info.isFile())
        return {ContentFileKind::NotDatabase, QStringLiteral("a folder, not a file")};
    if (info.size() == 0)
        return {ContentFileKind::Empty, QStringLiteral("an empty file")};
    Database db;
    if (!db.open(path, Database::Mode::ReadOnly) ||
        !db.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
        return {ContentFileKind::NotDatabase,
                QStringLiteral("not a database (%1)").arg(db.lastError())};
    QStringList missing;
    // The FAR's tables make a content database; one that lacks another corpus is a damaged
    // one, which the reader still opens (its loaders report what is missing).
    for (const char *table : {"Volume", "Chapter", "Part", "Section"}) {
        Statement q(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                                       "name = ? COLLATE NOCASE"));
        q.bind(1, QString::fromLatin1(table));
        if (!q.next())
            missing << QString::fromLatin1(table);
    }
    if (!missing.isEmpty())
        return {ContentFileKind::OtherDatabase,
                QStringLiteral("a database without the content tables %1")
                    .arg(missing.join(QStringLiteral(", ")))};
    return {ContentFileKind::ContentDatabase, QStringLiteral("a content database")};
}

bool CompactDatabaseFile(const QString &path, bool protectResult, QString *error)
{
    Q_UNUSED(protectResult);
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    {
        Database probe;
        if (!probe.open(path, Database::Mode::ReadOnly))
            return fail(QStringLiteral("The database file \"%1\" could not be opened for "
                                       "compacting (%2). It was left as it was.")
                            .arg(QDir::toNativeSeparators(path), probe.lastError()));
    }
    // The copy is written beside the file so that the final rename stays on one file system
    // and replaces the file in one step.
    const QFileInfo info(path);
    const QString tempPath = info.absolutePath() + QStringLiteral("/Temp_") +
                             QDateTime::currentDateTime().toString(QStringLiteral("MMddyyhhmmss")) +
                             QStringLiteral(".mdb");
    const QString leftAsItWas =
        QStringLiteral("The database file \"%1\" could not be compacted (%2). It was left as it "
                       "was.");
    const QString native = QDir::toNativeSeparators(path);
    if (QFile::exists(tempPath) && !QFile::remove(tempPath))
        return fail(leftAsItWas.arg(native, QStringLiteral("\"%1\" is in the way").arg(tempPath)));
    {
        Database source;
        if (!source.open(path, Database::Mode::ReadWrite))
            return fail(leftAsItWas.arg(native, source.lastError()));
        Statement vacuum(source, QStringLiteral("VACUUM INTO ?"));
        vacuum.bind(1, tempPath);
        if (!vacuum.exec()) {
            QFile::remove(tempPath);
            return fail(leftAsItWas.arg(native, vacuum.error()));
        }
    }
    {
        Database check;
        if (!check.open(tempPath, Database::Mode::ReadOnly)) {
            QFile::remove(tempPath);
            return fail(leftAsItWas.arg(native, check.lastError()));
        }
    }
    if (std::rename(QFile::encodeName(tempPath).constData(),
                    QFile::encodeName(info.absoluteFilePath()).constData()) != 0) {
        QFile::remove(tempPath);
        return fail(leftAsItWas.arg(native, QString::fromLocal8Bit(std::strerror(errno))));
    }
    return true;
}

void RemoveCompactionLeftovers(const QString &path)
{
    static const QRegularExpression temporary(
        QStringLiteral("^Temp_[0-9]{12}\\.mdb(-journal|-wal|-shm)?$"));
    QDir folder = QFileInfo(path).absoluteDir();
    for (const QString &name : folder.entryList({QStringLiteral("Temp_*")}, QDir::Files)) {
        if (temporary.match(name).hasMatch())
            folder.remove(name);
    }
}

QString EncodeKeyNumber(qint64 number)
{
    QString text = QString::number(number);
    for (QChar &c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            c = QChar(u'A' + (c.unicode() - u'0'));
    }
    return text;
}

std::optional<qint64> DecodeKeyNumber(const QString &text)
{
    QString digits = text;
    for (QChar &c : digits) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('J'))
            c = QChar(u'0' + (c.unicode() - u'A'));
    }
    bool ok = false;
    const qint64 value = digits.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

bool CreateDatabaseFile(const QString &path, const QString &schemaSql, QString *error)
{
    Database db;
    if (!db.open(path, Database::Mode::Create) || !db.exec(schemaSql)) {
        if (error)
            *error = db.lastError();
        return false;
    }
    return true;
}

} // namespace kestrix
