/*
 * Shared benchmark helpers: a median, a millisecond reading of a timer, and command-line parsing.
 * ReadBenchArguments registers DATA_FOLDER and the count arguments on the parser, then lets
 * ProcessCommandLine deal with help, version and parse errors. Finally it maps the remaining
 * positional values onto the counts, in order.
 */
#include "bench_support.h"

#include "command_line.h"

#include <QCommandLineParser>
#include <QElapsedTimer>

#include <algorithm>

namespace kestrix::bench {

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Values are not averaged. With an even count this takes the upper middle value: {1,2,3,4}
    // gives 3.
    return values.empty() ? 0 : values[values.size() / 2];
}

double ElapsedMs(const QElapsedTimer &timer)
{
    // Nanoseconds divided by 1e6 keep the fraction of a millisecond.
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

std::optional<int> ReadBenchArguments(QCommandLineParser &parser, const QStringList &commandLine,
                                      const QString &program, bool withDataFolder,
                                      const std::vector<CountArgument> &counts,
                                      BenchArguments *arguments)
{
    AddHelpAndVersion(parser);
    if (withDataFolder)
        parser.addPositionalArgument(QStringLiteral("DATA_FOLDER"),
                                     QStringLiteral("Folder of the content database."));
    for (const CountArgument &count : counts)
        parser.addPositionalArgument(count.name, count.description,
                                     QLatin1Char('[') + count.name + QLatin1Char(']'));
    // A status means the program should exit now with it.
    if (const std::optional<int> status = ProcessCommandLine(parser, commandLine))
        return status;
    QStringList values = parser.positionalArguments();
    if (withDataFolder) {
        if (values.isEmpty())
            return UsageError(parser, program, QStringLiteral("DATA_FOLDER is needed"));
        // Taking the folder off the front leaves values[0] matching counts[0].
        arguments->dataFolder = values.takeFirst();
    }
    arguments->counts.clear();
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const qsizetype at = static_cast<qsizetype>(i);
        // A given value is raised to at least 1, so "-3" or non-numeric text (toInt gives 0)
        // become 1. A missing trailing count takes its default, and values beyond the counts are
        // ignored.
        arguments->counts.push_back(at < values.size() ? std::max(1, values[at].toInt())
                                                       : counts[i].defaultValue);
    }
    return std::nullopt;
}

} // namespace kestrix::bench
