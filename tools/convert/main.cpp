// kestrix-convert SOURCE_DIR OUT_DIR: turns the public Markdown copies of the FAR, the AIM and
// the Pilot/Controller Glossary into the tagged documents and JSON inputs of kestrix-pack.
// kestrix-convert --ecfr XML_FILE... OUT_DIR: turns the eCFR's XML of Title 14 into the FAR
// document alone.

#include "aim_converter.h"
#include "command_line.h"
#include "console.h"
#include "ecfr_converter.h"
#include "far_converter.h"
#include "glossary_builder.h"
#include "pcg_converter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTextStream>

#include <optional>

namespace {

using namespace kestrix::convert;

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The folders of SOURCE_DIR the converter reads.
const char *const kSourceFolders[] = {"FAR", "AIM", "Pilot Controller Glossary"};

// Why a source folder cannot be read, in words; empty when it can.
QString folderProblem(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("does not exist");
    if (!info.isDir())
        return QStringLiteral("is not a folder");
    if (!info.isReadable() || !info.isExecutable())
        return QStringLiteral("cannot be read");
    return {};
}

// Share of see-targets that the importer can resolve: exactly, or as the prefix of a term.
QString seeTargetReport(const QList<PcgEntry> &entries)
{
    QSet<QString> terms;
    for (const PcgEntry &e : entries)
        terms.insert(e.term.toUpper());
    int total = 0;
    int exact = 0;
    int prefix = 0;
    QStringList missing;
    static const QRegularExpression see(QStringLiteral(R"(^\(See\s+(.*?)\.?\)$)"),
                                        QRegularExpression::CaseInsensitiveOption);
    for (const PcgEntry &e : entries) {
        for (const QString &reference : e.references) {
            const auto m = see.match(reference);
            if (!m.hasMatch())
                continue;
            QString target = m.captured(1).toUpper();
            if (target.startsWith(QLatin1String("ICAO TERM ")))
                target = target.mid(10) + QStringLiteral(" [ICAO]");
            ++total;
            if (terms.contains(target)) {
                ++exact;
                continue;
            }
            bool found = false;
            for (const QString &t : terms) {
                if (t.startsWith(target)) {
                    found = true;
                    break;
                }
            }
            if (found)
                ++prefix;
            else
                missing << target;
        }
    }
    QString report = QStringLiteral("see-targets: %1, exact %2, prefix %3, unresolved %4")
                         .arg(total)
                         .arg(exact)
                         .arg(prefix)
                         .arg(missing.size());
    if (!missing.isEmpty())
        report += QStringLiteral("\n  unresolved: ") + missing.join(QStringLiteral(" | "));
    return report;
}

// The stamp of a package of the FAR of the date, as kestrix-pack takes it.
QString stampOf(const QDate &date)
{
    return date.toString(QStringLiteral("MM/dd/yyyy")) + QStringLiteral(" 00:00:00");
}

// kestrix-convert --ecfr: writes far.txt, and far-stamp.txt with the date of the text when it
// is known (a stamp left by an earlier run is removed).
int convertEcfr(const QStringList &args, const QString &versions, const QString &dateText)
{
    using namespace kestrix;
    QTextStream &err = StandardError();
    QDate date;
    if (!dateText.isEmpty()) {
        date = QDate::fromString(dateText, Qt::ISODate);
        if (!date.isValid()) {
            err << "kestrix-convert: --ecfr-date \"" << dateText
                << "\" is not a date such as 2026-12-01; nothing was written" << Qt::endl;
            return 1;
        }
    }
    const QStringList files = args.mid(0, args.size() - 1);
    const QString outDir = args.last();
    QString error;
    const auto summary = ConvertEcfrFiles(files, versions, date, outDir, &error);
    if (!summary) {
        err << "kestrix-convert: " << error << "; nothing was written" << Qt::endl;
        return 1;
    }
    const QString stampPath = QDir(outDir).filePath(QStringLiteral("far-stamp.txt"));
    QFile::remove(stampPath);
    if (summary->date.isValid() &&
        !writeFile(stampPath, (stampOf(summary->date) + QLatin1Char('\n')).toUtf8())) {
        err << "kestrix-convert: cannot write " << stampPath << Qt::endl;
        return FinishStandardOutput(QStringLiteral("kestrix-convert"), 1);
    }
    StandardOutput() << "FAR (eCFR XML): " << summary->parts << " parts, " << summary->sections
                     << " sections (of them " << summary->appendices << " appendices, "
                     << summary->sfars << " SFARs); " << summary->withAmendment
                     << " with an amendment citation, " << summary->withDates
                     << " with amendment dates; text of "
                     << (summary->date.isValid() ? summary->date.toString(Qt::ISODate)
                                                 : QStringLiteral("an unknown date"))
                     << "\n";
    return FinishStandardOutput(QStringLiteral("kestrix-convert"), 0);
}

} // namespace

int main(int argc, char **argv)
{
    using namespace kestrix;
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Turns the public Markdown copies of the FAR, the AIM and the "
                       "Pilot/Controller Glossary (the folders FAR, AIM and \"Pilot Controller "
                       "Glossary\" of SOURCE_DIR) into the tagged documents and JSON inputs of "
                       "kestrix-pack in OUT_DIR.\n"
                       "With --ecfr, turns the eCFR's XML of Title 14 (a whole title or part "
                       "files, as the official online edition serves them) into the FAR "
                       "document far.txt in OUT_DIR, with far-stamp.txt holding the date of the "
                       "text (AMDDATE or --ecfr-date) as kestrix-pack --stamp takes it; the "
                       "arguments are then XML_FILE... OUT_DIR."));
    AddHelpAndVersion(parser);
    const QCommandLineOption ecfr(
        QStringLiteral("ecfr"),
        QStringLiteral("Convert the eCFR XML files given before OUT_DIR into far.txt."));
    const QCommandLineOption versions(
        QStringLiteral("ecfr-versions"),
        QStringLiteral("With --ecfr: the eCFR's versions JSON of Title 14, for the dates on "
                       "which each section was amended."),
        QStringLiteral("FILE"));
    const QCommandLineOption date(
        QStringLiteral("ecfr-date"),
        QStringLiteral("With --ecfr: the date of the text (2026-12-01), when the XML does not "
                       "state it or states another."),
        QStringLiteral("DATE"));
    parser.addOptions({ecfr, versions, date});
    parser.addPositionalArgument(QStringLiteral("SOURCE_DIR"),
                                 QStringLiteral("Folder of the public Markdown texts."));
    parser.addPositionalArgument(QStringLiteral("OUT_DIR"),
                                 QStringLiteral("Folder to write the documents to."));
    if (const std::optional<int> status = ProcessCommandLine(parser, app.arguments()))
        return *status;
    QTextStream &err = StandardError();
    const QStringList args = parser.positionalArguments();
    if (parser.isSet(ecfr)) {
        if (args.size() < 2)
            return UsageError(parser, QStringLiteral("kestrix-convert"),
                              QStringLiteral("--ecfr needs XML files and OUT_DIR"));
        return convertEcfr(args, parser.value(versions), parser.value(date));
    }
    if (parser.isSet(versions) || parser.isSet(date))
        return UsageError(parser, QStringLiteral("kestrix-convert"),
                          QStringLiteral("--ecfr-versions and --ecfr-date go with --ecfr"));
    if (args.size() != 2)
        return UsageError(parser, QStringLiteral("kestrix-convert"),
                          QStringLiteral("SOURCE_DIR and OUT_DIR are needed"));
    const QDir source(args.at(0));
    const QDir out(args.at(1));
    // Each corpus has its folder; without one the documents would be empty. Nothing is written.
    for (const char *name : kSourceFolders) {
        const QString folder = source.filePath(QString::fromUtf8(name));
        if (const QString problem = folderProblem(folder); !problem.isEmpty()) {
            err << "kestrix-convert: \"" << folder << "\" " << problem << "; nothing was written"
                << Qt::endl;
            return 1;
        }
    }
    QStringList problems;

    const QList<FarPart> parts = ReadFarFolder(source.filePath(QStringLiteral("FAR")), &problems);
    qsizetype sections = 0;
    qsizetype appendices = 0;
    qsizetype sfars = 0;
    qsizetype tables = 0;
    for (const FarPart &p : parts) {
        sections += p.sections.size();
        for (const FarSection &s : p.sections) {
            appendices += s.number.startsWith(u"Appendix") ? 1 : 0;
            sfars += s.number.startsWith(u"SFAR ") ? 1 : 0;
            tables += s.number.startsWith(u"Table ") ? 1 : 0;
        }
    }
    const QJsonObject glossary = BuildGlossary(parts);

    QList<AimFigure> figures;
    const QList<AimChapter> chapters =
        ReadAimFolder(source.filePath(QStringLiteral("AIM")), &figures, &problems);
    qsizetype aimSections = 0;
    qsizetype aimParagraphs = 0;
    for (const AimChapter &c : chapters) {
        aimSections += c.sections.size();
        for (const AimSection &s : c.sections)
            aimParagraphs += s.paragraphs.size();
    }

    QList<PcgEntry> entries;
    const QDir pcgDir(source.filePath(QStringLiteral("Pilot Controller Glossary")));
    for (const QString &letter :
         pcgDir.entryList({QStringLiteral("?.md")}, QDir::Files, QDir::Name))
        entries << ParsePcgLetter(readText(pcgDir.filePath(letter)), &problems);

    // Folders that hold none of the texts give nothing to pack: refused before anything is
    // written.
    const QString emptyCorpus = parts.isEmpty()      ? QStringLiteral("FAR parts")
                                : chapters.isEmpty() ? QStringLiteral("AIM chapters")
                                : entries.isEmpty()  ? QStringLiteral("glossary entries")
                                                     : QString();
    if (!emptyCorpus.isEmpty()) {
        for (const QString &p : problems)
            err << "warning: " << p << "\n";
        err << "kestrix-convert: \"" << source.absolutePath() << "\" holds no " << emptyCorpus
            << "; nothing was written" << Qt::endl;
        return 1;
    }
    if (!QDir().mkpath(out.absolutePath())) {
        err << "kestrix-convert: cannot create " << out.absolutePath() << Qt::endl;
        return 1;
    }

    QJsonArray figureList;
    for (const AimFigure &f : figures)
        figureList.append(
            QJsonObject{{"file", f.file}, {"label", f.label}, {"caption", f.caption}});

    const bool written =
        writeFile(out.filePath(QStringLiteral("far.txt")), WriteFarDocument(parts).toUtf8()) &&
        writeFile(out.filePath(QStringLiteral("aim.txt")), WriteAimDocument(chapters).toUtf8()) &&
        writeFile(out.filePath(QStringLiteral("pcg.txt")), WritePcgDocument(entries).toUtf8()) &&
        writeFile(out.filePath(QStringLiteral("glossary.json")),
                  QJsonDocument(glossary).toJson(QJsonDocument::Indented)) &&
        writeFile(out.filePath(QStringLiteral("figures.json")),
                  QJsonDocument(figureList).toJson(QJsonDocument::Indented));

    qsizetype definitions = 0;
    for (const auto &s : glossary.value(QStringLiteral("sources")).toArray())
        definitions += s.toObject().value(QStringLiteral("definitions")).toArray().size();
    QTextStream &outStream = StandardOutput();
    outStream << "FAR: " << parts.size() << " parts, " << sections << " sections (of them "
              << appendices << " appendices, " << sfars << " SFARs, " << tables << " tables)\n"
              << "AIM: " << chapters.size() << " chapters, " << aimSections << " sections, "
              << aimParagraphs << " paragraphs, " << figures.size() << " figures\n"
              << "PCG: " << entries.size() << " entries; " << seeTargetReport(entries) << "\n"
              << "Glossary: " << glossary.value(QStringLiteral("sources")).toArray().size()
              << " sources, " << definitions << " definitions\n";
    for (const QString &p : problems)
        err << "warning: " << p << "\n";
    if (!written) {
        err << "cannot write the output files in " << out.absolutePath() << "\n";
        return FinishStandardOutput(QStringLiteral("kestrix-convert"), 1);
    }
    return FinishStandardOutput(QStringLiteral("kestrix-convert"), 0);
}
