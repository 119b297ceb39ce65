#include "glossary_tables.h"

#include "schema_builder.h"

#include <QFile>

namespace kestrix {

const QList<GlossaryTable> &GlossaryTables()
{
    static const QList<GlossaryTable> tables{
        {QStringLiteral("tblDefinitions"),
         QStringLiteral("tblDefinitions"),
         {"ID", "SourceID", "Definition", "LastMod"},
         {"LONG IDENTITY", "LONG", "MEMO", "DATE"},
         {{QStringLiteral("idxDefinitionsSource"), QStringLiteral("SourceID")}}},
        {QStringLiteral("tblDefSources"),
         QStringLiteral("tblDefSources"),
         {"ID", "Source"},
         {"LONG IDENTITY", "TEXT(255)"},
         {}},
        {QStringLiteral("tblImagesDefinitions"),
         QStringLiteral("tblImagesDefinitions"),
         {"ID", "DefinitionID", "ImageID", "GlobalImageID"},
         {"LONG IDENTITY", "LONG", "LONG", "LONG"},
         {{QStringLiteral("idxImagesDefinitionsDefinition"), QStringLiteral("DefinitionID")}}},
        {QStringLiteral("tblTermsDefinitions"),
         QStringLiteral("tblTermsDefinitions"),
         {"ID", "TermID", "DefinitionID"},
         {"LONG IDENTITY", "LONG", "LONG"},
         {{QStringLiteral("idxTermsDefinitionsTerm"), QStringLiteral("TermID")},
          {QStringLiteral("idxTermsDefinitionsDefinition"), QStringLiteral("DefinitionID")}}},
        {QStringLiteral("tblTerms"),
         QStringLiteral("tblTerms"),
         {"ID", "Term"},
         {"LONG IDENTITY", "TEXT(255)"},
         {}},
        {QStringLiteral("Images"),
         QStringLiteral("DefinitionImages"),
         {"ID", "ImageName", "FileName", "BinImage"},
         {"LONG IDENTITY", "TEXT(255)", "TEXT(255)", "IMAGE"},
         {}},
    };
    return tables;
}

QString GlossaryIndexesSql(const GlossaryTable &table)
{
    QString sql;
    for (const auto &[index, column] : table.indexes)
        sql += QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3);\n")
                   .arg(index, table.name, column);
    return sql;
}

QString GlossaryTablesSql(bool updateDatabase)
{
    QString sql;
    for (const GlossaryTable &table : GlossaryTables()) {
        QStringList columns;
        for (qsizetype i = 0; i < table.columns.size(); ++i) {
            const QString &column = table.columns.at(i);
            const QString key =
                column == QLatin1String("ID") ? QStringLiteral(" PRIMARY KEY") : QString();
            columns << QStringLiteral("    ") + column + QLatin1Char(' ') +
                           SqliteColumnType(table.types.at(i) + key);
        }
        sql += QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\n%2\n);\n")
                   .arg(updateDatabase ? table.updateName : table.name,
                        columns.join(QStringLiteral(",\n")));
        if (!updateDatabase)
            sql += GlossaryIndexesSql(table);
    }
    return sql;
}

namespace {

QString readResource(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString ContentSchemaSql()
{
    return readResource(QStringLiteral(":/kestrix/schema/content_schema.sql")) +
           GlossaryTablesSql(false);
}

QString UpdateSchemaSql()
{
    return readResource(QStringLiteral(":/kestrix/schema/update_schema.sql")) +
           GlossaryTablesSql(true);
}

} // namespace kestrix
