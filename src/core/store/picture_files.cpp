/*
 * Saves a glossary picture's bytes as a file in a folder and returns its path, turning each
 * failure into a warning in Notices and an empty result. The database overload reads the row from
 * Images by ID and hands its FileName and BinImage to the file overload. That overload builds the
 * name, refuses separators and writes the file.
 */
#include "picture_files.h"

#include "database.h"
#include "notices.h"
#include "util/error_message.h"

#include <QFile>

namespace kestrix {

namespace {

// Shows the failure in the warning box; the result of a failed save is an empty path.
QString reportFailure(Notices &notices, int number, const QString &description, int step)
{
    // Every failure carries the same function and module labels; the step value tells the failing
    // stages apart.
    notices.error(FormatErrorMessage(number, description, step, QStringLiteral("Function"),
                                     QStringLiteral("SaveImage"), QStringLiteral("Module"),
                                     QStringLiteral("modQuillNew")));
    return {};
}

QString fileFailure(Notices &notices, const QFile &file, int step)
{
    // Joins the file's name with the error Qt reports for it, so the warning says which path
    // failed and why.
    return reportFailure(
        notices, 75,
        QStringLiteral("Path/File access error: %1 (%2)").arg(file.fileName(), file.errorString()),
        step);
}

} // namespace

QString SaveImage(Database &db, const QString &folder, Notices &notices, qint64 pictureId,
                  const QString &suffix)
{
    Statement query(db, QStringLiteral("SELECT * FROM Images WHERE ID = ?"));
    if (!query.isValid())
        return reportFailure(notices, query.errorCode(), query.error(), 50);
    query.bind(1, pictureId);
    // A missing row for the id is not a failure: the result is empty and no warning is added. Only
    // a query error is reported.
    if (!query.next()) {
        if (query.hasError())
            return reportFailure(notices, query.errorCode(), query.error(), 50);
        return {};
    }
    const int bytesColumn = query.columnIndex(QStringLiteral("BinImage"));
    const int nameColumn = query.columnIndex(QStringLiteral("FileName"));
    // The columns are looked up by name, so the query works whatever column order Images has; a
    // table without either column is reported.
    if (bytesColumn < 0 || nameColumn < 0)
        return reportFailure(notices, 3265, QStringLiteral("Item not found in this collection."),
                             100);
    return SaveImage(folder, notices, pictureId, query.text(nameColumn), query.blob(bytesColumn),
                     suffix);
}

QString SaveImage(const QString &folder, Notices &notices, qint64 pictureId,
                  const QString &fileName, const QByteArray &bytes, const QString &suffix)
{
    // For id 12, FileName "wind.png" and suffix "print" the name is "print-12_wind.png"; without a
    // suffix it is "12_wind.png".
    QString name = QString::number(pictureId) + QLatin1Char('_') + fileName;
    if (!suffix.isEmpty())
        name = suffix + QLatin1Char('-') + name;
    // The name comes from the data; a separator in it would put the file somewhere else.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QChar(0)))
        return reportFailure(notices, 52, QStringLiteral("Bad file name or number: %1").arg(name),
                             110);
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    // Truncating makes a shorter picture replace a longer one completely.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fileFailure(notices, file, 150);
    if (file.write(bytes) != bytes.size())
        return fileFailure(notices, file, 180);
    if (!file.flush())
        return fileFailure(notices, file, 190);
    file.close();
    // Errors that show up only on closing are caught here, after close().
    if (file.error() != QFileDevice::NoError)
        return fileFailure(notices, file, 200);
    return path;
}

} // namespace kestrix
