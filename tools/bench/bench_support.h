#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QCommandLineParser;
class QElapsedTimer;

namespace kestrix::bench {

// The middle value (0 for none).
double Median(std::vector<double> values);

// The time since the timer started, in milliseconds.
double ElapsedMs(const QElapsedTimer &timer);

// An optional whole number after the data folder, such as "[RUNS]"; at least 1.
struct CountArgument
{
    QString name;
    QString description;
    int defaultValue = 1;
};

struct BenchArguments
{
    QString dataFolder;
    // One value for each CountArgument, in order.
    std::vector<int> counts;
};

// Reads a benchmark's command line: --help, --version, DATA_FOLDER when withDataFolder, then the
// counts. Returns the status to exit with when the program ends here (help, version, a usage
// error); otherwise fills *arguments and returns nothing.
std::optional<int> ReadBenchArguments(QCommandLineParser &parser, const QStringList &commandLine,
                                      const QString &program, bool withDataFolder,
                                      const std::vector<CountArgument> &counts,
                                      BenchArguments *arguments);

} // namespace kestrix::bench
