/*
 * Finds the terms that regulatory sections define, stores them in the DefinedTerm table and reads
 * them back for a part's pages; it also builds glossary terms for AIM pages from the PCG table.
 * FindDefinedTerms scans the downloaded sections numbered 1.1 or 1.2, or whose description
 * mentions definitions or abbreviations. It splits each body into lines, matches definitionLine,
 * and joins any listed continuation lines. StoreDefinedTerms writes the result, and
 * TermsDefinedForPart reads it back, preferring a part's own definitions over the general ones.
 * Each definition is stripped of tags and cut to about kMaxDefinition characters.
 */
#include "defined_terms.h"

#include "search_text.h"
#include "store/content_database.h"
#include "store/database.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace kestrix {

namespace {

const QString kTable = QStringLiteral("DefinedTerm");

// "<i>Night</i> means", "(3) <i>Operate,</i> with respect to aircraft, means", "<i>Person</i>
// includes": the term in italics at the start of a line, the verb that defines it soon after.
const QRegularExpression &definitionLine()
{
    // Optional labels such as "(3)", each of 1 to 4 word characters, come first. Then comes the
    // italic term, up to 90 characters with no '<', with trailing spaces, commas and periods
    // inside the italics left out of group 1. At most 80 characters without a tag or sentence
    // punctuation may come before "means", "includes" or "refers to".
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(?:\(\w{1,4}\)\s*)*<i>\s*([^<]{1,90}?)[\s,.]*</i>\s*,?\s*)"
                       R"((?:[^<.;:]{0,80}?\s)?(?:means|includes|refers to)\b)"));
    return pattern;
}

// "Enhanced flight vision system (EFVS)": the words, then their abbreviation.
const QRegularExpression &withAbbreviation()
{
    // The lazy group 1 keeps the words, and group 2 takes a parenthesized name at the end of up to
    // 16 characters that starts with a letter.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(.+?)\s*\(([A-Za-z][A-Za-z0-9 /-]{0,15})\)$)"));
    return pattern;
}

// The text of a definition, cut at a word near the length a popup can show.
QString cutDefinition(QString text)
{
    // simplified collapses whitespace, so the length is measured on the text as shown.
    text = text.simplified();
    if (text.size() <= kMaxDefinition)
        return text;
    // The cut goes at the last space at or before index 600. If that space lies before index 300,
    // as in a long unbroken run, the cut goes at 600 in mid-word instead. For example, 1000
    // characters with the last space at 580 keep 580 characters plus " …".
    qsizetype cut = text.lastIndexOf(QLatin1Char(' '), kMaxDefinition);
    if (cut < kMaxDefinition / 2)
        cut = kMaxDefinition;
    return text.left(cut) + QStringLiteral(" …");
}

// The definitions one section holds.
void addDefinitions(const QString &body, const QString &part, const QString &section, qint64 pid,
                    std::vector<DefinedTerm> *terms)
{
    // Splits on LF or CRLF.
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    const QStringList lines = body.split(lineBreak);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = definitionLine().match(lines[i]);
        if (!m.hasMatch())
            continue;
        // A definition that goes on in listed paragraphs ("means—", then "(1) …") takes them
        // along, as far as a popup shows.
        QString text = StripTags(lines[i]);
        // Continuation lines are added only while the text is under kMaxDefinition, so the joined
        // text may run past it before cutDefinition trims it.
        for (qsizetype j = i + 1; j < lines.size() && text.size() < kMaxDefinition; ++j) {
            if (!lines[j].startsWith(QLatin1Char('(')) ||
                definitionLine().match(lines[j]).hasMatch())
                break;
            text += QLatin1Char(' ') + StripTags(lines[j]);
        }
        const QString definition = cutDefinition(text);
        const QString term = m.captured(1).simplified();
        const QRegularExpressionMatch abbreviated = withAbbreviation().match(term);
        // "Enhanced flight vision system (EFVS)" gives two names, "Enhanced flight vision system"
        // and "EFVS", both with the same definition.
        const QStringList names =
            abbreviated.hasMatch() ? QStringList{abbreviated.captured(1), abbreviated.captured(2)}
                                   : QStringList{term};
        for (const QString &name : names) {
            // Names shorter than two characters, such as a one-letter abbreviation, are skipped.
            if (name.size() < 2)
                continue;
            DefinedTerm found;
            found.term = name;
            found.part = part;
            found.definition = definition;
            found.section = section;
            found.sectionPid = pid;
            terms->push_back(std::move(found));
        }
    }
}

} // namespace

std::optional<std::vector<DefinedTerm>> FindDefinedTerms(Database &db)
{
    Statement q(db, QStringLiteral(
                        "SELECT s.PID, s.[Section], s.Body, p.Part FROM [Section] s INNER JOIN "
                        "Part p ON p.PID = s.PartID WHERE s.Downloaded = true AND (s.[Section] IN "
                        "('1.1', '1.2') OR s.Description LIKE '%definition%' OR s.Description "
                        "LIKE '%abbreviation%') ORDER BY s.PID"));
    std::vector<DefinedTerm> terms;
    while (q.next()) {
        const QString section = q.text(1).trimmed();
        // General sections get an empty part, which is the mark TermsDefinedForPart reads as
        // holding for parts 1 through 199.
        const bool general = section == QLatin1String("1.1") || section == QLatin1String("1.2");
        addDefinitions(q.text(2), general ? QString() : q.text(3).trimmed(), section, q.integer(0),
                       &terms);
    }
    // Returns nullopt on a failed read; the caller takes the message from the database.
    if (!q.isValid() || q.hasError())
        return std::nullopt;
    return terms;
}

bool StoreDefinedTerms(Database &db, QString *error)
{
    const auto fail = [&](const QString &message) {
        *error = message;
        return false;
    };
    // Terms are found before the table is dropped, so a failed read leaves the old table in place.
    const std::optional<std::vector<DefinedTerm>> terms = FindDefinedTerms(db);
    if (!terms)
        return fail(db.lastError());
    if (!db.exec(QStringLiteral("DROP TABLE IF EXISTS main.%1; CREATE TABLE main.%1 (Term TEXT "
                                "NOT NULL, Part TEXT NOT NULL, Definition TEXT NOT NULL, "
                                "Section TEXT NOT NULL, SectionID INTEGER NOT NULL); CREATE "
                                "INDEX main.%1Part ON %1 (Part);")
                     .arg(kTable)))
        return fail(db.lastError());
    Statement insert(db, QStringLiteral("INSERT INTO main.%1 VALUES (?, ?, ?, ?, ?)").arg(kTable));
    for (const DefinedTerm &term : *terms) {
        // Resetting lets the one prepared statement be bound and run again for each term.
        insert.reset();
        insert.bind(1, term.term);
        insert.bind(2, term.part);
        insert.bind(3, term.definition);
        insert.bind(4, term.section);
        insert.bind(5, term.sectionPid);
        // The first failed insert ends the loop; whether the rows already written stay is up to
        // the caller's transaction.
        if (!insert.exec())
            return fail(insert.error());
    }
    return true;
}

std::vector<DefinedTerm> TermsDefinedForPart(Database &db, const QString &part)
{
    std::vector<DefinedTerm> terms;
    // Content imported without the table yields no terms rather than an error.
    if (!db.tableExists(kTable))
        return terms;
    const auto sectionTerm = [](const Statement &q) {
        DefinedTerm term;
        term.term = q.text(0);
        term.part = q.text(1);
        term.definition = q.text(2);
        term.section = q.text(3);
        term.sectionPid = q.integer(4);
        // The key is "S" plus the encoded section PID, the same form ReferToKey decodes.
        term.pageKey = QLatin1Char('S') + EncodeKeyNumber(term.sectionPid);
        term.source = QStringLiteral("§ ") + term.section;
        // Exact case holds when the term equals its upper case: "VFR" does, "Night" does not.
        term.exactCase = term.term == term.term.toUpper();
        return term;
    };
    // §§ 1.1 and 1.2 speak for Subchapters A through K, parts 1 through 199.
    bool isNumber = false;
    const int number = part.toInt(&isNumber);
    // "107" parses to 107 and is general, but "200" and "0" are not. A part like "107a" fails
    // toInt and gets only its own terms.
    const bool general = isNumber && number >= 1 && number <= 199;
    // ?2 is 1 or 0 and switches the general rows on or off. Part DESC puts the part's rows before
    // the empty-part rows, and rowid keeps the order in which FindDefinedTerms found them.
    Statement q(db, QStringLiteral("SELECT Term, Part, Definition, Section, SectionID FROM %1 "
                                   "WHERE Part = ?1 OR (?2 AND Part = '') ORDER BY Part DESC, "
                                   "rowid")
                        .arg(kTable));
    q.bind(1, part);
    q.bind(2, general ? 1 : 0);
    // A part's own definition of a term wins over the general one; within a source, the first.
    QSet<QString> seen;
    while (q.next()) {
        DefinedTerm term = sectionTerm(q);
        // Case-folded names are compared, so "Night" and "night" count as one term and the first
        // row wins.
        if (!seen.contains(term.term.toCaseFolded())) {
            seen.insert(term.term.toCaseFolded());
            terms.push_back(std::move(term));
        }
    }
    return terms;
}

std::vector<DefinedTerm> TermsDefinedForAim(Database &db)
{
    std::vector<DefinedTerm> terms;
    // Two to six characters in all: an uppercase letter, then uppercase letters, digits or
    // hyphens.
    static const QRegularExpression abbreviation(QStringLiteral(R"(^[A-Z][A-Z0-9-]{1,5}$)"));
    Statement q(db, QStringLiteral("SELECT PCGTermIDm, Term, Definition FROM PCG ORDER BY Term"));
    while (q.next()) {
        const QString name = q.text(1).simplified();
        const bool several = name.contains(QLatin1Char(' '));
        const bool abbreviated = abbreviation.match(name).hasMatch();
        const QString definition = cutDefinition(StripTags(q.text(2)));
        // Kept only when the name has several words or is an abbreviation, and the stripped
        // definition is not empty.
        if ((!several && !abbreviated) || definition.isEmpty())
            continue;
        DefinedTerm term;
        term.term = name;
        // The definition shown starts with the term and an em dash.
        term.definition = name + QStringLiteral(" \u2014 ") + definition;
        // "PCGITE" plus the decimal term id, the form ReferToKey parses.
        term.pageKey = QStringLiteral("PCGITE") + QString::number(q.integer(0));
        term.source = QStringLiteral("Pilot/Controller Glossary");
        term.exactCase = abbreviated;
        terms.push_back(std::move(term));
    }
    return terms;
}

} // namespace kestrix
