#include "page_command.h"

#include "commands.h"

#include "navigation/nav_tree.h"
#include "navigation/page_address.h"
#include "navigation/tree_builder.h"
#include "options/reading_options.h"
#include "pages/page_service.h"
#include "pages/page_text.h"
#include "search/citations.h"
#include "store/content_database.h"
#include "store/database.h"
#include "updates/update_import.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTextStream>

namespace kestrix::cli {

int PageCommand(const QString &path, const QString &target, bool asText, QTextStream &out,
                QTextStream &err)
{
    RecoverInterruptedUpdate(path);
    const ContentFileCheck check = CheckContentFile(path);
    if (check.kind != ContentFileKind::ContentDatabase) {
        err << "kestrix-cli: " << path << " cannot be read: it is " << check.description << "."
            << Qt::endl;
        return 1;
    }
    Database db;
    if (!db.open(path, Database::Mode::ReadOnly)) {
        err << "kestrix-cli: " << path << " cannot be opened: " << db.lastError() << Qt::endl;
        return 1;
    }
    NavTree tree;
    const QString treeError = BuildNavigationTree(db, tree);
    if (!treeError.isEmpty())
        err << "kestrix-cli: " << treeError << Qt::endl;

    // A tree key names its page; anything else is read as a citation.
    PageAddress address{PageAddress::Kind::Node, target.trimmed()};
    const PageKind kind = ClassifyKey(address.key).kind;
    if (!tree.findNodeByKey(address.key) && kind != PageKind::UpdateDiff &&
        kind != PageKind::UpdateHistory) {
        const QList<GotoTarget> cited = ResolveCitations(db, target);
        if (cited.isEmpty()) {
            err << "kestrix-cli: no page for \"" << target
                << "\": it is no tree key and cites nothing in " << QFileInfo(path).fileName()
                << Qt::endl;
            return 1;
        }
        address.key = cited.first().key;
        address.anchor = cited.first().anchor;
    }
    PageService pages(db, tree, QFileInfo(path).absolutePath() + QStringLiteral("/AIMIMAGES"));
    const PageOutcome outcome = pages.render(address, ReadingOptions());
    if (outcome.status == PageOutcome::Status::Failed) {
        err << "kestrix-cli: " << outcome.error << Qt::endl;
        return 1;
    }
    if (outcome.status == PageOutcome::Status::Nothing) {
        err << "kestrix-cli: \"" << target << "\" has no page of its own" << Qt::endl;
        return 1;
    }
    const QString html = QString::fromUtf8(outcome.page.html);
    out << (asText ? PageAsText(html) : html);
    out.flush();
    return 0;
}

namespace {

int runPage(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption textOption(QStringLiteral("text"),
                                        QStringLiteral("Print the page's text, not its HTML."));
    parser.addOption(textOption);
    parser.addPositionalArgument(QStringLiteral("CONTENT"),
                                 QStringLiteral("The content database."));
    parser.addPositionalArgument(
        QStringLiteral("TARGET"),
        QStringLiteral("A tree key (FARTOP) or a citation (91.103, \"AIM 4-1-20\")."));
    if (const std::optional<int> status = ParseCommand(parser, kPageCommand, arguments))
        return *status;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2)
        return CommandUsage(kPageCommand, QStringLiteral("page takes CONTENT and TARGET"));
    return PageCommand(positional[0], positional[1], parser.isSet(textOption), Out(), Err());
}

} // namespace

const Command kPageCommand{
    "page", "CONTENT TARGET [--text]",
    "Prints the page the reader shows for TARGET, a tree key (FARTOP) or a\n"
    "citation (91.103, \"AIM 4-1-20\", \"Part 43 Appendix D\"): its HTML, or its\n"
    "text with --text.",
    runPage};

} // namespace kestrix::cli
