// "kestrix-cli import": an update database or package into a content database.

#include "commands.h"
#include "updates/package_installer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

namespace kestrix::cli {

namespace {

// Says why the installation of package into contentPath stopped before the import.
void printRefusal(const InstallResult &result, const QString &package, const QString &contentPath)
{
    Err() << "kestrix-cli: ";
    switch (result.step) {
    case InstallStep::Unpack:
        Err() << result.reason;
        break;
    case InstallStep::Verify:
        Err() << "\"" << package << "\" was refused: " << result.reason << "; nothing was imported";
        break;
    case InstallStep::Probe:
        Err() << "\"" << package << "\" is not an update database: " << result.reason;
        break;
    case InstallStep::Create:
        Err() << "cannot create \"" << contentPath << "\": " << result.reason;
        break;
    case InstallStep::Open:
        Err() << "cannot open \"" << contentPath << "\": " << result.reason;
        break;
    case InstallStep::Import:
        break;
    }
    Err() << Qt::endl;
}

int run(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption stampOption(
        QStringLiteral("stamp"),
        QStringLiteral("The data version to record, \"MM/DD/YYYY hh:mm:ss\" (default: now)."),
        QStringLiteral("STAMP"));
    const QCommandLineOption imagesOption(
        QStringLiteral("images"),
        QStringLiteral("Folder of the AIM figures (default: AIMIMAGES beside CONTENT)."),
        QStringLiteral("DIR"));
    const QCommandLineOption keyOption(
        QStringLiteral("trusted-key"),
        QStringLiteral("Accept the zip package only when this public key signed it; its signed "
                       "data version is recorded. Repeatable."),
        QStringLiteral("FILE.pub"));
    parser.addOptions({stampOption, imagesOption, keyOption});
    parser.addPositionalArgument(QStringLiteral("UPDATE"),
                                 QStringLiteral("The update database or zip archive."));
    parser.addPositionalArgument(QStringLiteral("CONTENT"),
                                 QStringLiteral("The content database to import into."));
    if (const std::optional<int> status = ParseCommand(parser, kImportCommand, arguments))
        return *status;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2)
        return CommandUsage(kImportCommand, QStringLiteral("import takes UPDATE and CONTENT"));
    const QString package = positional[0];
    const QString contentPath = positional[1];
    InstallRequest request;
    request.package = package;
    request.contentPath = contentPath;
    request.stamp = parser.value(stampOption);
    request.aimImagesFolder = parser.value(imagesOption);
    if (!ReadTrustedKeys(parser.values(keyOption), &request.trustedKeys))
        return 1;
    request.requireSignature = !request.trustedKeys.isEmpty();
    // A signed package neither rolls the content back nor freezes it with a date to come.
    request.refuseStaleStamp = request.requireSignature;
    request.createContent = true;
    if (!QFileInfo(package).isFile()) {
        Err() << "kestrix-cli: the update file \"" << package << "\" does not exist" << Qt::endl;
        return 1;
    }
    if (!request.stamp.isEmpty() && !IsValidDataVersion(request.stamp)) {
        Err() << "kestrix-cli: \"" << request.stamp << "\" is not a date and time" << Qt::endl;
        return 2;
    }
    if (request.requireSignature && !package.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
        Err() << "kestrix-cli: \"" << package
              << "\" is not a zip package; only a package carries a signature" << Qt::endl;
        return 1;
    }
    // Written to only when it is a content database, or nothing yet.
    RecoverInterruptedUpdate(contentPath);
    if (!MayWriteContent(contentPath))
        return 1;
    if (request.aimImagesFolder.isEmpty())
        request.aimImagesFolder =
            QFileInfo(contentPath).absolutePath() + QStringLiteral("/AIMIMAGES");
    const QTemporaryDir work;
    request.unpackFolder = work.filePath(QStringLiteral("unpacked"));

    PackageInstaller installer;
    ConsoleProgress progress;
    QObject::connect(&installer, &PackageInstaller::captionChanged, &installer,
                     [&progress](const QString &caption) { progress.setCaption(caption); });
    InstallResult result;
    QObject::connect(&installer, &PackageInstaller::finished, &installer,
                     [&result](const InstallResult &installed) {
                         result = installed;
                         QCoreApplication::exit(0);
                     });
    installer.start(request);
    QCoreApplication::exec();

    if (result.step != InstallStep::Import) {
        printRefusal(result, package, contentPath);
        return 1;
    }
    PrintNotices(result.notices);
    if (result.outcome != ImportOutcome::Imported) {
        Err() << "kestrix-cli: the import failed; the data version was not changed" << Qt::endl;
        return 1;
    }
    Database content;
    if (!OpenContent(content, contentPath, Database::Mode::ReadOnly))
        return 1;
    Out() << "Imported \"" << package << "\" into \"" << contentPath << "\", data version "
          << GetDataVersion(content) << Qt::endl;
    return 0;
}

} // namespace

const Command kImportCommand{
    "import", "UPDATE CONTENT [--stamp STAMP] [--images DIR] [--trusted-key FILE.pub]",
    "Imports an update database (or a zip archive holding one) into the\n"
    "content database CONTENT, creating it when missing, and records the data\n"
    "version. AIM figures go to DIR (default: AIMIMAGES beside CONTENT). With\n"
    "--trusted-key the zip package must be signed by that key, and its signed\n"
    "data version is recorded.",
    run};

} // namespace kestrix::cli
