// "kestrix-cli cited-by": the places that cite a FAR section, by part.

#include "commands.h"

#include "search/search_index.h"
#include "store/database.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

namespace kestrix::cli {

namespace {

int run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("CONTENT"),
                                 QStringLiteral("The content database."));
    parser.addPositionalArgument(QStringLiteral("SECTION"),
                                 QStringLiteral("A FAR section: 91.205 or § 91.205."));
    if (const std::optional<int> status = ParseCommand(parser, kCitedByCommand, arguments))
        return *status;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2)
        return CommandUsage(kCitedByCommand, QStringLiteral("cited-by takes CONTENT and SECTION"));
    static const QRegularExpression sectionForm(
        QStringLiteral(R"(^\s*(?:§\s*)?(\d{1,4}[a-z]?\.\d+[a-z]?(?:-\d+)?)\s*$)"));
    const QRegularExpressionMatch section = sectionForm.match(positional[1]);
    if (!section.hasMatch()) {
        return CommandUsage(
            kCitedByCommand,
            QStringLiteral("\"%1\" is no FAR section number such as 91.205").arg(positional[1]));
    }
    const QString path = positional[0];
    if (!QFileInfo(path).isFile()) {
        Err() << "kestrix-cli: \"" << path << "\" does not exist" << Qt::endl;
        return 1;
    }
    Database db;
    if (!OpenExistingContent(db, path, Database::Mode::ReadOnly))
        return 1;
    const QString number = section.captured(1);
    if (!db.tableExists(QStringLiteral("CitedBy"))) {
        Err() << "kestrix-cli: \"" << path
              << "\" keeps no citations; import its data again with this version" << Qt::endl;
        return 1;
    }
    const std::optional<std::vector<SectionCitation>> citing = CitingRecords(db, number);
    if (!citing) {
        Err() << "kestrix-cli: the citations cannot be read: " << db.lastError() << Qt::endl;
        return 1;
    }
    Out() << "§ " << number << " is cited in " << citing->size()
          << (citing->size() == 1 ? " place" : " places") << Qt::endl;
    QString group;
    for (const SectionCitation &place : *citing) {
        if (place.group != group) {
            group = place.group;
            Out() << group << Qt::endl;
        }
        Out() << "  " << place.citing << Qt::endl;
    }
    return 0;
}

} // namespace

const Command kCitedByCommand{
    "cited-by", "CONTENT SECTION",
    "Prints the places that cite the FAR section SECTION (91.205): the sections\n"
    "and appendices with the paragraph that cites it, and the AIM paragraphs,\n"
    "grouped by part.",
    run};

} // namespace kestrix::cli
