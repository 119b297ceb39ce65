#include "command_line.h"

#include "console.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

namespace kestrix {

QString CommandLineVersion()
{
    return QStringLiteral(KESTRIX_VERSION);
}

void AddHelpAndVersion(QCommandLineParser &parser)
{
    // Qt's own help option brings --help-all, whose Qt options only Qt's exit path prints.
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Prints this help and exits.")));
    parser.addOption(QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")},
                                        QStringLiteral("Prints the version and exits.")));
}

QString ProgramName(const QStringList &arguments)
{
    return arguments.isEmpty() ? QString() : QFileInfo(arguments.first()).fileName();
}

QString UsageText(const QCommandLineParser &parser, const QString &program)
{
    // Qt starts with "Usage: " and the path the program was started by (a placeholder before
    // the application object exists): that becomes the program's name.
    QString text = parser.helpText();
    const QString started = QCoreApplication::instance() && !QCoreApplication::arguments().isEmpty()
                                ? QCoreApplication::arguments().constFirst()
                                : QStringLiteral("<executable_name>");
    const QString prefix = QStringLiteral("Usage: ");
    if (text.startsWith(prefix + started))
        text.replace(prefix.size(), started.size(), program);
    return text;
}

int UsageError(const QCommandLineParser &parser, const QString &program, const QString &message)
{
    StandardError() << program << ": " << message << "\n\n"
                    << UsageText(parser, program) << Qt::flush;
    return kExitUsage;
}

std::optional<int> ProcessCommandLine(QCommandLineParser &parser, const QStringList &arguments,
                                      const QString &usageName)
{
    const QString program = ProgramName(arguments);
    const QString usage = usageName.isEmpty() ? program : usageName;
    if (!parser.parse(arguments))
        return UsageError(parser, usage, parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        StandardOutput() << UsageText(parser, usage) << Qt::flush;
        return FinishStandardOutput(program, 0);
    }
    if (parser.isSet(QStringLiteral("version"))) {
        StandardOutput() << program << ' ' << CommandLineVersion() << Qt::endl;
        return FinishStandardOutput(program, 0);
    }
    return std::nullopt;
}

std::optional<int> AnswerHelpOrVersion(QCommandLineParser &parser, int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (!parser.parse(arguments) ||
        !(parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("version"))))
        return std::nullopt;
    return ProcessCommandLine(parser, arguments);
}

std::optional<QSize> ParseWindowSize(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{3,5})[xX](\\d{3,5})$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    constexpr int kLeast = 200;
    constexpr int kMost = 10000;
    const int width = match.captured(1).toInt();
    const int height = match.captured(2).toInt();
    if (width < kLeast || width > kMost || height < kLeast || height > kMost)
        return std::nullopt;
    return QSize(width, height);
}

} // namespace kestrix
