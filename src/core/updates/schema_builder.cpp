/*
 * Translates column type names between two naming schemes and creates tables from a request. Each
 * TypeRow pairs a Jet name and code with a SQL Server name and code. TranslateFieldType normalises
 * a declared type, looks it up by one of these four columns and writes out the chosen columns with
 * the size and trailing words restored. CreateTable builds two CREATE TABLE texts from one
 * request: one in the requested naming, returned as statement, and one whose types
 * SqliteColumnType has turned into SQLite declarations, which is the only one executed. A table
 * that already exists is left alone and reported as success.
 */
#include "schema_builder.h"

#include "store/database.h"
#include "store/notices.h"

#include <array>

namespace kestrix {

namespace {

// Columns 0 to 4 of a lookup, in this order; sized is 1 where a size in parentheses belongs after
// the name.
struct TypeRow
{
    const char *jetName;
    int jetCode;
    const char *sqlServerName;
    int sqlServerCode;
    int sized;
};

// Searched when the lookup is by Jet name or code; each Jet name and each SQL Server name appears
// in it once.
constexpr std::array<TypeRow, 13> kTableA{{
    {"TEXT", 202, "NVARCHAR", 202, 1},
    {"MEMO", 203, "NTEXT", 203, 0},
    {"BYTE", 17, "TINYINT", 17, 0},
    {"SMALLINT", 2, "SMALLINT", 2, 0},
    {"LONG", 3, "INT", 3, 0},
    {"SINGLE", 4, "REAL", 4, 0},
    {"DOUBLE", 5, "FLOAT", 5, 0},
    {"UNIQUEIDENTIFIER", 72, "UNIQUEIDENTIFIER", 72, 0},
    {"DECIMAL", 131, "DECIMAL", 131, 0},
    {"DATE", 7, "DATETIME", 135, 0},
    {"CURRENCY", 6, "MONEY", 6, 0},
    {"BIT", 11, "BIT", 11, 0},
    {"IMAGE", 205, "IMAGE", 205, 0},
}};

// Searched when the lookup is by SQL Server name or code. Several SQL Server names map to one Jet
// name here, and findRow returns the first row that matches.
constexpr std::array<TypeRow, 25> kTableB{{
    {"TEXT", 202, "BIGINT", 20, 0},
    {"BINARY", 204, "BINARY", 128, 0},
    {"BIT", 11, "BIT", 11, 0},
    {"TEXT", 202, "CHAR", 129, 1},
    {"DATE", 7, "DATETIME", 135, 0},
    {"DECIMAL", 131, "DECIMAL", 131, 0},
    {"DOUBLE", 5, "FLOAT", 5, 0},
    {"IMAGE", 205, "IMAGE", 205, 0},
    {"LONG", 3, "INT", 3, 0},
    {"CURRENCY", 6, "MONEY", 6, 0},
    {"TEXT", 202, "NCHAR", 130, 1},
    {"MEMO", 203, "NTEXT", 203, 0},
    {"DECIMAL", 131, "NUMERIC", 131, 0},
    {"TEXT", 202, "NVARCHAR", 202, 1},
    {"SINGLE", 4, "REAL", 4, 0},
    {"DATE", 7, "SMALLDATETIME", 135, 0},
    {"SMALLINT", 2, "SMALLINT", 2, 0},
    {"CURRENCY", 6, "SMALLMONEY", 6, 0},
    {"TEXT", 202, "SQL_VARIANT", 12, 0},
    {"MEMO", 203, "TEXT", 201, 0},
    {"BINARY", 204, "TIMESTAMP", 128, 0},
    {"BYTE", 17, "TINYINT", 17, 0},
    {"UNIQUEIDENTIFIER", 72, "UNIQUEIDENTIFIER", 72, 0},
    {"BINARY", 204, "VARBINARY", 204, 0},
    {"TEXT", 202, "VARCHAR", 200, 1},
}};

// Any column above 3 gives the sized flag, so column 4 is that flag; codes come back as decimal
// text.
QString entry(const TypeRow &row, int column)
{
    switch (column) {
    case 0:
        return QLatin1String(row.jetName);
    case 1:
        return QString::number(row.jetCode);
    case 2:
        return QLatin1String(row.sqlServerName);
    case 3:
        return QString::number(row.sqlServerCode);
    default:
        return QString::number(row.sized);
    }
}

// The caller passes text already upper-cased, and a code matches as its decimal text, such as
// "202".
template <std::size_t N>
const TypeRow *findRow(const std::array<TypeRow, N> &table, int column, const QString &text)
{
    for (const TypeRow &row : table) {
        if (entry(row, column).toUpper() == text)
            return &row;
    }
    return nullptr;
}

// QString::replace changes each occurrence found in one pass, so "   (" needs three passes to
// become "("; looping until none is left collapses any run of spaces.
void replaceRepeatedly(QString &text, const QString &from, const QString &to)
{
    while (text.contains(from))
        text.replace(from, to);
}

// Brackets and spaces are removed, so bracketed or spaced names form a single constraint
// identifier.
QString stripped(QString text)
{
    return text.remove(QLatin1Char('[')).remove(QLatin1Char(']')).remove(QLatin1Char(' '));
}

} // namespace

// A table that cannot be read also counts as missing: the result is false when the probe cannot be
// prepared or when stepping it sets an error. The name goes into the SQL text as given.
bool TableExists(Database &db, const QString &table)
{
    Statement probe(db, QStringLiteral("SELECT * FROM %1 LIMIT 1").arg(table));
    if (!probe.isValid())
        return false;
    probe.next();
    return !probe.hasError();
}

// Gives an empty string for a lookup column outside 0 to 3 or for an unknown type. Example: ("text
// (50) not null", 0, "2") normalises to "TEXT(50) NOT NULL", splits off " NOT NULL" and "(50)",
// finds TEXT in kTableA and returns "NVARCHAR(50) NOT NULL".
QString TranslateFieldType(const QString &type, int lookupColumn, const QString &outputColumns)
{
    if (lookupColumn < 0 || lookupColumn > 3)
        return {};
    QString text = type.toUpper().trimmed();
    replaceRepeatedly(text, QStringLiteral(" ("), QStringLiteral("("));
    replaceRepeatedly(text, QStringLiteral("( "), QStringLiteral("("));
    replaceRepeatedly(text, QStringLiteral(" )"), QStringLiteral(")"));
    QString suffix;
    // Everything from the first space on is kept as the suffix, such as NOT NULL or PRIMARY KEY,
    // and the size is split off only after that.
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    if (space >= 0) {
        suffix = text.mid(space);
        text = text.left(space);
    }
    QString size;
    const qsizetype paren = text.indexOf(QLatin1Char('('));
    if (paren >= 0) {
        size = text.mid(paren);
        text = text.left(paren);
    }
    // IDENTITY alone is accepted as a type name: it becomes the integer type of the naming in use
    // and moves into the suffix.
    if ((lookupColumn == 0 || lookupColumn == 2) && text == QLatin1String("IDENTITY")) {
        text = lookupColumn == 0 ? QStringLiteral("LONG") : QStringLiteral("INT");
        suffix = QStringLiteral(" IDENTITY") +
                 (suffix.isEmpty() ? QString() : QLatin1Char(' ') + suffix);
    }
    const TypeRow *row = lookupColumn <= 1 ? findRow(kTableA, lookupColumn, text)
                                           : findRow(kTableB, lookupColumn, text);
    if (!row)
        return {};
    // Output columns come as a comma list such as "2,3", and entries other than 0 to 4 are
    // skipped. Only even columns get the size (for sized rows) and the suffix back; codes are
    // returned bare.
    QStringList results;
    for (const QString &part : outputColumns.split(QLatin1Char(','))) {
        bool ok = false;
        const int column = part.trimmed().toInt(&ok);
        if (!ok || column < 0 || column > 4)
            continue;
        QString value = entry(*row, column);
        if (column % 2 == 0) {
            if (row->sized == 1)
                value += size;
            value += suffix;
        }
        results << value;
    }
    return results.join(QLatin1Char(','));
}

// Only the first word and its size decide the type. PRIMARY KEY and UNIQUE are found anywhere,
// with PRIMARY KEY taking precedence, and other words such as NOT NULL or IDENTITY are dropped.
// Example: "LONG IDENTITY PRIMARY KEY" gives "INTEGER PRIMARY KEY", and "NVARCHAR(50)" gives
// "TEXT(50) COLLATE NOCASE".
QString SqliteColumnType(const QString &jetType)
{
    const QString upper = jetType.toUpper();
    const bool primaryKey = upper.contains(QLatin1String("PRIMARY KEY"));
    const bool unique = upper.contains(QLatin1String("UNIQUE"));
    QString base = upper.section(QLatin1Char(' '), 0, 0);
    const qsizetype paren = base.indexOf(QLatin1Char('('));
    const QString size = paren >= 0 ? base.mid(paren) : QString();
    if (paren >= 0)
        base = base.left(paren);

    // Names from both schemes are recognised, and an unrecognised name falls back to NUMERIC; an
    // empty type gives no type word.
    QString declaration;
    if (base.isEmpty())
        declaration = QString();
    else if (base == QLatin1String("TEXT") || base == QLatin1String("NVARCHAR") ||
             base == QLatin1String("VARCHAR") || base == QLatin1String("CHAR") ||
             base == QLatin1String("NCHAR"))
        declaration = QStringLiteral("TEXT") + size + QStringLiteral(" COLLATE NOCASE");
    else if (base == QLatin1String("MEMO") || base == QLatin1String("NTEXT") ||
             base == QLatin1String("UNIQUEIDENTIFIER"))
        declaration = QStringLiteral("TEXT COLLATE NOCASE");
    else if (base == QLatin1String("LONG") || base == QLatin1String("INT") ||
             base == QLatin1String("SMALLINT") || base == QLatin1String("BYTE") ||
             base == QLatin1String("TINYINT") || base == QLatin1String("BIT") ||
             base == QLatin1String("BIGINT"))
        declaration = QStringLiteral("INTEGER");
    else if (base == QLatin1String("SINGLE") || base == QLatin1String("DOUBLE") ||
             base == QLatin1String("REAL") || base == QLatin1String("FLOAT"))
        declaration = QStringLiteral("REAL");
    else if (base == QLatin1String("IMAGE") || base == QLatin1String("BINARY") ||
             base == QLatin1String("VARBINARY"))
        declaration = QStringLiteral("BLOB");
    else if (base == QLatin1String("DATE") || base == QLatin1String("DATETIME"))
        declaration = QStringLiteral("DATE");
    else
        declaration = QStringLiteral("NUMERIC");

    // An identity key becomes the table's row id, which SQLite numbers itself.
    if (primaryKey)
        declaration += QStringLiteral(" PRIMARY KEY");
    else if (unique)
        declaration += QStringLiteral(" UNIQUE");
    return declaration;
}

CreateTableResult CreateTable(Database &db, const CreateTableRequest &request, Notices &notices)
{
    CreateTableResult result;
    // Nothing is executed, and statement stays empty, when the table already exists.
    if (TableExists(db, request.table)) {
        result.ok = true;
        return result;
    }
    const QString key = request.primaryKey.toUpper();
    QStringList columns;
    QStringList sqliteColumns;
    QStringList constraints;
    for (int i = 0; i < request.columnNames.size(); ++i) {
        const QString &name = request.columnNames.at(i);
        // A column without a type is declared TEXT(50). Types are read in the naming the request
        // states and written in the naming it asks for.
        const QString given =
            i < request.columnTypes.size() ? request.columnTypes.at(i) : QStringLiteral("TEXT(50)");
        QString type = TranslateFieldType(given, request.typesAreSqlServerNames ? 2 : 0,
                                          request.produceSqlServerNames ? QStringLiteral("2")
                                                                        : QStringLiteral("0"));
        // Key names compare without regard to case. A composite key such as "A,B" matches no
        // single column and is added below as a table constraint instead.
        if (name.toUpper() == key) {
            if (!type.contains(QLatin1String("PRIMARY KEY")))
                type += QStringLiteral(" PRIMARY KEY");
        } else if (type.contains(QLatin1String("IDENTITY")) &&
                   !type.contains(QLatin1String("UNIQUE"))) {
            // An identity column that is not the key is made UNIQUE.
            type += QStringLiteral(" UNIQUE");
        }
        // A relation reads "table,column[,onUpdate[,onDelete]]", where "1" turns the cascade on,
        // and one with either of the first two parts empty is ignored. Example: column CustID of
        // table Orders with "Customers,ID,1" gives CONSTRAINT Rel_Orders_CustID_Customers_ID
        // FOREIGN KEY (CustID) REFERENCES Customers (ID) ON UPDATE CASCADE, with the name cut to
        // 64 characters.
        if (i < request.relations.size()) {
            const QStringList pieces = request.relations.at(i).split(QLatin1Char(','));
            if (pieces.size() >= 2 && !pieces.at(0).trimmed().isEmpty() &&
                !pieces.at(1).trimmed().isEmpty()) {
                const QString refTable = pieces.at(0).trimmed();
                const QString refColumn = pieces.at(1).trimmed();
                const QString constraintName =
                    stripped(QStringLiteral("Rel_%1_%2_%3_%4")
                                 .arg(request.table, name, refTable, refColumn))
                        .left(64);
                QString constraint = QStringLiteral("CONSTRAINT %1 FOREIGN KEY (%2) REFERENCES "
                                                    "%3 (%4)")
                                         .arg(constraintName, name, refTable, refColumn);
                if (pieces.size() > 2 && pieces.at(2).trimmed() == QLatin1String("1"))
                    constraint += QStringLiteral(" ON UPDATE CASCADE");
                if (pieces.size() > 3 && pieces.at(3).trimmed() == QLatin1String("1"))
                    constraint += QStringLiteral(" ON DELETE CASCADE");
                constraints << constraint;
            }
        }
        columns << name + QLatin1Char(' ') + type;
        // When SQL Server names were produced, the type is turned back into Jet naming first. A
        // type that cannot be translated gives an empty declaration, and the column is then listed
        // by name alone.
        const QString sqliteType = SqliteColumnType(
            request.produceSqlServerNames ? TranslateFieldType(type, 2, QStringLiteral("0"))
                                          : type);
        sqliteColumns << (sqliteType.isEmpty() ? name : name + QLatin1Char(' ') + sqliteType);
    }
    if (request.primaryKey.contains(QLatin1Char(','))) {
        const QString constraint = QStringLiteral("CONSTRAINT PK_%1 PRIMARY KEY(%2)")
                                       .arg(stripped(request.table), request.primaryKey);
        constraints << constraint;
    }
    // Both statements share the same constraints; only their column lists differ.
    auto statementOf = [&](const QStringList &columnList) {
        QString body = columnList.join(QStringLiteral(", "));
        if (!constraints.isEmpty())
            body += QStringLiteral(", ") + constraints.join(QStringLiteral(", "));
        return QStringLiteral("CREATE TABLE %1 (%2)").arg(request.table, body);
    };
    result.statement = statementOf(columns);
    result.executedStatement = statementOf(sqliteColumns);
    if (db.exec(result.executedStatement)) {
        result.ok = true;
        return result;
    }
    result.errorText = db.lastError();
    // A permission error is replaced by an explanation, adds no notice and leaves fatal false. Any
    // other failure adds a warning notice and is fatal only when the request says so.
    if (result.errorText.toUpper().contains(QLatin1String("PERMISSION"))) {
        result.errorText = QStringLiteral("There is a security problem found.\r\n"
                                          "Administrator needs to run and configure this "
                                          "database first.");
    } else {
        notices.add(
            QStringLiteral("KESTRIX"),
            QStringLiteral("Cannot add table \"%1\"\r\n%2").arg(request.table, result.errorText),
            NoticeIcon::Warning);
        result.fatal = request.fatalOnFailure;
    }
    return result;
}

} // namespace kestrix
