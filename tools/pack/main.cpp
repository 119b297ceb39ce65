// kestrix-pack: builds an update database, and optionally its zip package, from the tagged
// documents, the AIM figures and the glossaries.

#include "command_line.h"
#include "console.h"
#include "update_package.h"
#include "updates/archive.h"
#include "updates/package_signature.h"
#include "updates/update_import.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QTextStream>

#include <optional>

using namespace kestrix;

int main(int argc, char *argv[])
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Builds a Kestrix update package."));
    AddHelpAndVersion(parser);
    const QCommandLineOption far(QStringLiteral("far"), QStringLiteral("FAR document."),
                                 QStringLiteral("file"));
    const QCommandLineOption aim(QStringLiteral("aim"), QStringLiteral("AIM document."),
                                 QStringLiteral("file"));
    const QCommandLineOption pcg(QStringLiteral("pcg"), QStringLiteral("PCG document."),
                                 QStringLiteral("file"));
    const QCommandLineOption glossary(QStringLiteral("glossary"),
                                      QStringLiteral("Glossaries (JSON)."), QStringLiteral("file"));
    const QCommandLineOption figures(QStringLiteral("figures"),
                                     QStringLiteral("AIM figures (JSON)."), QStringLiteral("file"));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Update database to write."),
                                 QStringLiteral("file"));
    const QCommandLineOption zip(QStringLiteral("zip"),
                                 QStringLiteral("Zip package to write with the database."),
                                 QStringLiteral("file"));
    const QCommandLineOption stamp(QStringLiteral("stamp"),
                                   QStringLiteral("Data version stamp of the package, written "
                                                  "beside the zip package as <zip>.stamp."),
                                   QStringLiteral("date and time"));
    const QCommandLineOption keygen(
        QStringLiteral("keygen"),
        QStringLiteral(
            "Writes a new signing key pair PREFIX.key and PREFIX.pub, and nothing else."),
        QStringLiteral("prefix"));
    const QCommandLineOption sign(QStringLiteral("sign"),
                                  QStringLiteral("Signs the zip package with the private key "
                                                 "(needs --zip and --stamp)."),
                                  QStringLiteral("key file"));
    parser.addOptions({far, aim, pcg, glossary, figures, out, zip, stamp, keygen, sign});
    // --help and --version need no application object.
    if (const std::optional<int> status = AnswerHelpOrVersion(parser, argc, argv))
        return *status;
    // Pictures are drawn off screen; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (const std::optional<int> status = ProcessCommandLine(parser, app.arguments()))
        return *status;

    QTextStream &err = StandardError();
    if (parser.isSet(keygen)) {
        QString error;
        if (!GenerateSigningKey(parser.value(keygen), &error)) {
            err << "kestrix-pack: " << error << Qt::endl;
            return 1;
        }
        return 0;
    }
    if (parser.isSet(sign) && (!parser.isSet(zip) || !parser.isSet(stamp)))
        return UsageError(parser, QStringLiteral("kestrix-pack"),
                          QStringLiteral("--sign needs --zip and --stamp: the signature covers "
                                         "the package's database and its data version"));
    if (!parser.isSet(out))
        return UsageError(parser, QStringLiteral("kestrix-pack"),
                          QStringLiteral("--out is required"));
    if (parser.isSet(stamp) && !IsValidDataVersion(parser.value(stamp))) {
        err << "kestrix-pack: \"" << parser.value(stamp) << "\" is not a date and time" << Qt::endl;
        return 2;
    }
    tools::PackageInputs inputs{parser.value(far), parser.value(aim), parser.value(pcg),
                                parser.value(glossary), parser.value(figures)};
    QString error;
    if (!tools::BuildUpdateDatabase(inputs, parser.value(out), &error)) {
        err << "kestrix-pack: " << error << Qt::endl;
        return 1;
    }
    QByteArray signature;
    if (parser.isSet(sign)) {
        signature =
            SignUpdateDatabase(parser.value(sign), parser.value(out), parser.value(stamp), &error);
        if (signature.isEmpty()) {
            err << "kestrix-pack: " << error << Qt::endl;
            return 1;
        }
    }
    if (parser.isSet(zip) &&
        !CreateUpdateArchive(parser.value(zip), QFileInfo(parser.value(out)).fileName(),
                             parser.value(out), signature, &error)) {
        err << "kestrix-pack: " << error << Qt::endl;
        return 1;
    }
    if (parser.isSet(zip) && parser.isSet(stamp)) {
        QSaveFile file(parser.value(zip) + QStringLiteral(".stamp"));
        if (!file.open(QIODevice::WriteOnly) || file.write(parser.value(stamp).toUtf8()) < 0 ||
            !file.commit()) {
            err << "kestrix-pack: cannot write the stamp file" << Qt::endl;
            return 1;
        }
    }
    return 0;
}
