#include "update_package.h"

#include "placeholder_picture.h"
#include "store/content_database.h"
#include "store/database.h"
#include "updates/glossary_tables.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

namespace kestrix::tools {

namespace {

bool readFile(const QString &path, QByteArray *bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    *bytes = file.readAll();
    return true;
}

bool readJson(const QString &path, QJsonDocument *json, QString *error)
{
    QByteArray bytes;
    if (!readFile(path, &bytes, error))
        return false;
    QJsonParseError parseError;
    *json = QJsonDocument::fromJson(bytes, &parseError);
    if (json->isNull()) {
        *error = QStringLiteral("\"%1\" is not valid JSON: %2 at offset %3")
                     .arg(path, parseError.errorString())
                     .arg(parseError.offset);
        return false;
    }
    return true;
}

// The bytes of a picture entry: a file named by "path", or a placeholder drawn from "label"
// and "caption".
bool pictureBytes(const QJsonObject &entry, const QString &baseFolder, QByteArray *bytes,
                  QString *error)
{
    const QString path = entry.value(QLatin1String("path")).toString();
    if (!path.isEmpty())
        return readFile(QDir(baseFolder).absoluteFilePath(path), bytes, error);
    *bytes = DrawPlaceholderPicture(entry.value(QLatin1String("label")).toString(),
                                    entry.value(QLatin1String("caption")).toString());
    return true;
}

bool failWith(Database &db, QString *error)
{
    *error = db.lastError();
    return false;
}

// What a tagged document of this name begins with, as kestrix-convert writes it: the FAR and
// the AIM a chapter (the FAR's opens with its volume, the AIM's with its name), the PCG a term.
QByteArray documentOpening(const QString &name)
{
    if (name == QLatin1String("FAR_DATA"))
        return QByteArrayLiteral("<CHAPTER><VOLUME>");
    if (name == QLatin1String("AIM_DATA"))
        return QByteArrayLiteral("<CHAPTER><NAME>");
    return QByteArrayLiteral("<TERM><CONTENT>");
}

// Refuses a file that is not the tagged document the importer reads under this name (a
// picture, a database, another document): its text must be UTF-8 and open with the
// document's first tags.
bool checkDocument(const QString &name, const QString &path, const QByteArray &bytes,
                   QString *error)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    const QByteArray opening = documentOpening(name);
    if (decoder.hasError() || bytes.contains('\0'))
        *error = QStringLiteral("\"%1\" is not a tagged document: it is not UTF-8 text").arg(path);
    else if (!QStringView(text).trimmed().startsWith(QLatin1String(opening)))
        *error = QStringLiteral("\"%1\" is not a tagged document of the %2: it does not begin "
                                "with %3")
                     .arg(path, name.section(QLatin1Char('_'), 0, 0), QString::fromLatin1(opening));
    else
        return true;
    return false;
}

bool insertDocument(Database &db, const QString &name, const QString &path, QString *error)
{
    if (path.isEmpty())
        return true;
    QByteArray bytes;
    if (!readFile(path, &bytes, error) || !checkDocument(name, path, bytes, error))
        return false;
    Statement insert(db, QStringLiteral("INSERT INTO BINARYDATA (IMAGENAME, FILENAME, "
                                        "CONTENTTYPE, BYTESIZE, LASTMOD, DESCRIPTION, DATA) "
                                        "VALUES (?, ?, 'text/plain; charset=utf-8', ?, ?, ?, ?)"));
    insert.bind(1, name);
    insert.bind(2, QFileInfo(path).fileName());
    insert.bind(3, static_cast<qint64>(bytes.size()));
    insert.bind(4, QDateTime::currentDateTime().toString(Qt::ISODate));
    insert.bind(5, QStringLiteral("Tagged document"));
    insert.bind(6, bytes);
    return insert.exec() || failWith(db, error);
}

bool insertFigures(Database &db, const QString &jsonPath, QString *error)
{
    if (jsonPath.isEmpty())
        return true;
    QJsonDocument json;
    if (!readJson(jsonPath, &json, error))
        return false;
    if (!json.isArray()) {
        *error =
            QStringLiteral("\"%1\" is not a list of figures: it is no JSON array").arg(jsonPath);
        return false;
    }
    const QString base = QFileInfo(jsonPath).absolutePath();
    Statement insert(db, QStringLiteral("INSERT INTO IMAGES (IMAGENAME, DESCRIPTION, "
                                        "CONTENTTYPE, FILENAME, DATA) VALUES (?, ?, ?, ?, ?)"));
    for (const QJsonValue &value : json.array()) {
        const QJsonObject entry = value.toObject();
        const QString file = entry.value(QLatin1String("file")).toString();
        if (file.isEmpty()) {
            *error = QStringLiteral("a figure in \"%1\" has no file name").arg(jsonPath);
            return false;
        }
        QByteArray bytes;
        if (!pictureBytes(entry, base, &bytes, error))
            return false;
        insert.bind(1, entry.value(QLatin1String("label")).toString(file));
        insert.bind(2, entry.value(QLatin1String("caption")).toString());
        insert.bind(3, file.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)
                           ? QStringLiteral("image/png")
                           : QStringLiteral("application/octet-stream"));
        insert.bind(4, file);
        insert.bind(5, bytes);
        if (!insert.exec())
            return failWith(db, error);
    }
    return true;
}

bool insertGlossary(Database &db, const QString &jsonPath, QString *error)
{
    if (jsonPath.isEmpty())
        return true;
    QJsonDocument json;
    if (!readJson(jsonPath, &json, error))
        return false;
    if (!json.isObject() || !json.object().value(QLatin1String("sources")).isArray()) {
        *error = QStringLiteral("\"%1\" is not a glossary: it is no JSON object with a "
                                "\"sources\" list")
                     .arg(jsonPath);
        return false;
    }
    const QString base = QFileInfo(jsonPath).absolutePath();
    const QJsonObject root = json.object();

    // Pictures first, so that definitions can name them by file.
    QHash<QString, qint64> imageIds;
    Statement addImage(db, QStringLiteral("INSERT INTO DefinitionImages (ImageName, FileName, "
                                          "BinImage) VALUES (?, ?, ?)"));
    for (const QJsonValue &value : root.value(QLatin1String("images")).toArray()) {
        const QJsonObject entry = value.toObject();
        const QString file = entry.value(QLatin1String("file")).toString();
        QByteArray bytes;
        if (file.isEmpty() || !pictureBytes(entry, base, &bytes, error)) {
            if (error->isEmpty())
                *error = QStringLiteral("a glossary picture has no file name");
            return false;
        }
        addImage.bind(1, entry.value(QLatin1String("name")).toString(file));
        addImage.bind(2, file);
        addImage.bind(3, bytes);
        if (!addImage.exec())
            return failWith(db, error);
        imageIds.insert(file, db.lastInsertId());
    }

    Statement addSource(db, QStringLiteral("INSERT INTO tblDefSources (Source) VALUES (?)"));
    Statement addTerm(db, QStringLiteral("INSERT INTO tblTerms (Term) VALUES (?)"));
    Statement addDefinition(db, QStringLiteral("INSERT INTO tblDefinitions (SourceID, "
                                               "Definition, LastMod) VALUES (?, ?, ?)"));
    Statement link(db, QStringLiteral("INSERT INTO tblTermsDefinitions (TermID, DefinitionID) "
                                      "VALUES (?, ?)"));
    Statement linkImage(db, QStringLiteral("INSERT INTO tblImagesDefinitions (DefinitionID, "
                                           "ImageID, GlobalImageID) VALUES (?, ?, ?)"));
    static const QRegularExpression imageMarker(QStringLiteral("\\{\\{IMAGE:([^}]+)\\}\\}"));
    QHash<QString, qint64> termIds; // by upper-cased term
    for (const QJsonValue &sourceValue : root.value(QLatin1String("sources")).toArray()) {
        const QJsonObject source = sourceValue.toObject();
        addSource.bind(1, source.value(QLatin1String("name")).toString());
        if (!addSource.exec())
            return failWith(db, error);
        const qint64 sourceId = db.lastInsertId();
        for (const QJsonValue &definitionValue :
             source.value(QLatin1String("definitions")).toArray()) {
            const QJsonObject definition = definitionValue.toObject();
            QString text = definition.value(QLatin1String("definition")).toString();
            QList<qint64> pictures;
            QRegularExpressionMatch match;
            while ((match = imageMarker.match(text)).hasMatch()) {
                const QString file = match.captured(1);
                if (!imageIds.contains(file)) {
                    *error = QStringLiteral("a definition shows the picture \"%1\", which the "
                                            "glossary does not list")
                                 .arg(file);
                    return false;
                }
                const qint64 id = imageIds.value(file);
                pictures << id;
                text.replace(match.capturedStart(), match.capturedLength(),
                             QStringLiteral("{{GLOBALIMAGE%1}}").arg(id));
            }
            addDefinition.bind(1, sourceId);
            addDefinition.bind(2, text);
            addDefinition.bind(3, definition.value(QLatin1String("lastMod"))
                                      .toString(QStringLiteral("2021-01-01 00:00:00")));
            if (!addDefinition.exec())
                return failWith(db, error);
            const qint64 definitionId = db.lastInsertId();
            for (qint64 picture : pictures) {
                linkImage.bind(1, definitionId);
                linkImage.bind(2, picture);
                linkImage.bind(3, picture);
                if (!linkImage.exec())
                    return failWith(db, error);
            }
            for (const QJsonValue &termValue : definition.value(QLatin1String("terms")).toArray()) {
                const QString term = termValue.toString().trimmed();
                if (term.isEmpty())
                    continue;
                qint64 termId = termIds.value(term.toUpper(), 0);
                if (termId == 0) {
                    addTerm.bind(1, term);
                    if (!addTerm.exec())
                        return failWith(db, error);
                    termId = db.lastInsertId();
                    termIds.insert(term.toUpper(), termId);
                }
                link.bind(1, termId);
                link.bind(2, definitionId);
                if (!link.exec())
                    return failWith(db, error);
            }
        }
    }
    return true;
}

} // namespace

bool BuildUpdateDatabase(const PackageInputs &inputs, const QString &outPath, QString *error)
{
    error->clear();
    const QString partPath = outPath + QStringLiteral(".part");
    QFile::remove(partPath);
    bool ok = false;
    {
        if (!CreateDatabaseFile(partPath, UpdateSchemaSql(), error)) {
            *error = QStringLiteral("cannot create \"%1\": %2").arg(outPath, *error);
            return false;
        }
        Database db;
        if (!db.open(partPath))
            return failWith(db, error);
        Transaction transaction(db);
        ok = transaction.isActive() &&
             insertDocument(db, QStringLiteral("FAR_DATA"), inputs.farDocument, error) &&
             insertDocument(db, QStringLiteral("AIM_DATA"), inputs.aimDocument, error) &&
             insertDocument(db, QStringLiteral("PCG_DATA"), inputs.pcgDocument, error) &&
             insertFigures(db, inputs.figuresJson, error) &&
             insertGlossary(db, inputs.glossaryJson, error);
        if (ok)
            ok = transaction.commit() || failWith(db, error);
    }
    if (ok) {
        QFile::remove(outPath);
        ok = QFile::rename(partPath, outPath);
        if (!ok)
            *error = QStringLiteral("cannot write \"%1\"").arg(outPath);
    }
    if (!ok)
        QFile::remove(partPath);
    return ok;
}

} // namespace kestrix::tools
