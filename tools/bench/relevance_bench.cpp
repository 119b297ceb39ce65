// kestrix-relevance-bench: how well the search answers questions people ask. Reads a question
// file (one question a line with the citations that answer it; see questions.txt beside this
// file), runs each question as the search box does and finds the rank of the first answer in
// what the results page lists first: the pages the query cites ("Go to"), then the best
// matches. Prints the share of questions answered first and among the first three, the mean
// reciprocal rank, the median and slowest time per question, and every question not answered
// first with what came instead.
//
//   kestrix-relevance-bench DATA_FOLDER [QUESTION_FILE]

#include "app/session.h"
#include "bench_support.h"
#include "search/best_matches.h"
#include "search/search_driver.h"
#include "store/database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <vector>

using namespace kestrix;

namespace {

struct Question
{
    QString text;
    QStringList answers; // citations, PCG terms as "PCG TERM"; compared without letter case
    int line = 0;
};

std::optional<std::vector<Question>> readQuestions(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = file.errorString();
        return std::nullopt;
    }
    std::vector<Question> questions;
    QTextStream in(&file);
    for (int line = 1; !in.atEnd(); ++line) {
        const QString text = in.readLine().trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype bar = text.lastIndexOf(QLatin1String(" | "));
        if (bar < 0) {
            *error =
                QStringLiteral("line %1 has no \" | \" between question and answers").arg(line);
            return std::nullopt;
        }
        Question question{text.left(bar).trimmed(), {}, line};
        for (const QString &answer : text.mid(bar + 3).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            question.answers << answer.simplified();
        if (question.text.isEmpty() || question.answers.isEmpty()) {
            *error = QStringLiteral("line %1 lacks a question or an answer").arg(line);
            return std::nullopt;
        }
        questions.push_back(question);
    }
    return questions;
}

// How a listed record is named for the answers: "§ 91.103" (a cited paragraph's page is its
// section's), "AIM 4-1-20", "Appendix A to Part 43", "PCG ABEAM"; a glossary's term from a FAR
// definitions section ("14 CFR 1.1 (General definitions)") as that section, other glossary
// terms as their source and term.
QString answerName(const QString &citation, const QString &title)
{
    static const QRegularExpression paragraph(QStringLiteral(R"(^(§ [0-9A-Za-z.\-]+)\(.*$)"));
    static const QRegularExpression farGlossary(
        QStringLiteral(R"(^14 CFR ([0-9]+\.[0-9a-z]+) \()"));
    if (const QRegularExpressionMatch m = paragraph.match(citation); m.hasMatch())
        return m.captured(1);
    if (const QRegularExpressionMatch m = farGlossary.match(citation); m.hasMatch())
        return QStringLiteral("§ ") + m.captured(1);
    for (const char *prefix : {"§", "AIM ", "Appendix", "SFAR"}) {
        if (citation.startsWith(QString::fromUtf8(prefix)))
            return citation;
    }
    return citation + QLatin1Char(' ') + title;
}

// What the results page lists first, in its order: the pages the query cites, then the best
// matches, each once.
QStringList listed(const SearchOutcome &outcome)
{
    QStringList names;
    const auto add = [&names](const QString &name) {
        if (!names.contains(name, Qt::CaseInsensitive))
            names << name;
    };
    for (const GotoTarget &target : outcome.gotoTargets)
        add(answerName(target.citation, target.title));
    for (const BestHit &hit : outcome.best)
        add(answerName(hit.citation, hit.title));
    return names;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.size() > 3 || args[1].startsWith(QLatin1Char('-'))) {
        QTextStream(stderr) << "usage: kestrix-relevance-bench DATA_FOLDER [QUESTION_FILE]\n";
        return 2;
    }
    const QString questionPath =
        args.size() == 3 ? args[2]
                         : QStringLiteral(KESTRIX_SOURCE_DIR "/tools/bench/questions.txt");
    QString error;
    const std::optional<std::vector<Question>> questions = readQuestions(questionPath, &error);
    if (!questions) {
        QTextStream(stderr) << "cannot read " << questionPath << ": " << error << "\n";
        return 1;
    }
    Session session(QDir(args[1]).absolutePath());
    if (!session.openContentDatabase()) {
        QTextStream(stderr) << "cannot open " << session.contentDatabasePath() << ": "
                            << session.database().lastError() << "\n";
        return 1;
    }
    Database &db = session.database();
    // The first search of a connection may build its indexes; that is not a question's time.
    RunSearch(db, QStringLiteral("pilot"));

    int first = 0;
    int firstThree = 0;
    double reciprocal = 0;
    std::vector<double> times;
    std::vector<double> bestTimes;
    QStringList misses;
    for (const Question &question : *questions) {
        QElapsedTimer timer;
        timer.start();
        const SearchOutcome outcome = RunSearch(db, question.text);
        times.push_back(bench::ElapsedMs(timer));
        if (!outcome.ok && !outcome.error.isEmpty()) {
            QTextStream(stderr) << "the search for \"" << question.text
                                << "\" failed: " << outcome.error << "\n";
            return 1;
        }
        timer.restart();
        QString bestError;
        if (!SearchBestMatches(db, outcome.term, 10, &bestError)) {
            QTextStream(stderr) << "the best matches for \"" << question.text
                                << "\" failed: " << bestError << "\n";
            return 1;
        }
        bestTimes.push_back(bench::ElapsedMs(timer));
        const QStringList shown = listed(outcome);
        qsizetype rank = 0;
        for (qsizetype i = 0; i < shown.size() && rank == 0; ++i) {
            if (question.answers.contains(shown[i], Qt::CaseInsensitive))
                rank = i + 1;
        }
        first += rank == 1;
        firstThree += rank >= 1 && rank <= 3;
        reciprocal += rank > 0 ? 1.0 / static_cast<double>(rank) : 0;
        if (rank != 1) {
            misses << QStringLiteral("  %1 \"%2\" wants %3; got %4")
                          .arg(rank == 0 ? QStringLiteral("--") : QString::number(rank))
                          .arg(question.text, question.answers.join(QStringLiteral("; ")),
                               shown.mid(0, 3).join(QStringLiteral(", ")));
        }
    }
    const double count = static_cast<double>(questions->size());
    out << questions->size() << " questions from " << questionPath << "\n";
    out << "answer first:             " << QString::number(100.0 * first / count, 'f', 1) << " %\n";
    out << "answer in the first three: " << QString::number(100.0 * firstThree / count, 'f', 1)
        << " %\n";
    out << "mean reciprocal rank:      " << QString::number(reciprocal / count, 'f', 3) << "\n";
    out << "time per question:         median " << bench::Median(times) << " ms, slowest "
        << *std::max_element(times.begin(), times.end()) << " ms (whole search)\n";
    const auto slowest = std::max_element(bestTimes.begin(), bestTimes.end());
    out << "best matches alone:        median " << bench::Median(bestTimes) << " ms, slowest "
        << *slowest << " ms (\"" << (*questions)[std::size_t(slowest - bestTimes.begin())].text
        << "\")\n";
    if (!misses.isEmpty())
        out << "\nNot answered first (rank, question, answers, first three listed):\n"
            << misses.join(QLatin1Char('\n')) << "\n";
    return 0;
}
