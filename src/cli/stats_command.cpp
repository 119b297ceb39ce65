// "kestrix-cli stats": the rows of each table and the data version.

#include "commands.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTextStream>

namespace kestrix::cli {

namespace {

int run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("CONTENT"),
                                 QStringLiteral("The content database."));
    if (const std::optional<int> status = ParseCommand(parser, kStatsCommand, arguments))
        return *status;
    if (parser.positionalArguments().size() != 1)
        return CommandUsage(kStatsCommand, QStringLiteral("stats takes CONTENT"));
    const QString path = parser.positionalArguments().constFirst();
    if (!QFileInfo(path).isFile()) {
        Err() << "kestrix-cli: \"" << path << "\" does not exist" << Qt::endl;
        return 1;
    }
    RecoverInterruptedUpdate(path);
    Database db;
    // A file SQLite cannot read says so as it opens; an empty or foreign database opens, and is
    // no content database to count.
    if (!OpenContent(db, path, Database::Mode::ReadOnly) || !IsContentFile(path))
        return 1;
    QStringList tables;
    {
        Statement list(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                          "ORDER BY name COLLATE NOCASE"));
        while (list.next())
            tables << list.text(0);
    }
    for (const QString &table : tables) {
        Statement count(db, QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table));
        if (!count.next()) {
            Err() << "kestrix-cli: " << count.error() << Qt::endl;
            return 1;
        }
        Out() << qSetFieldWidth(22) << Qt::left << table << qSetFieldWidth(0) << count.integer(0)
              << Qt::endl;
    }
    if (db.tableExists(QStringLiteral("VERSION")))
        Out() << "Data version: " << GetDataVersion(db) << Qt::endl;
    return 0;
}

} // namespace

const Command kStatsCommand{"stats", "CONTENT",
                            "Prints the rows of each table and the data version.", run};

} // namespace kestrix::cli
