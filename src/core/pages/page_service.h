#pragma once

#include "navigation/page_address.h"
#include "options/reading_options.h"
#include "search/page_reference.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace kestrix {

struct KeyMatch;

class CitationLinker;
class Database;
class NavTree;
struct ReadingOptions;

// A page as the reader shows it.
struct ServedPage
{
    // The whole page, UTF-8.
    QByteArray html;
    // The address that shows it (with the place it opens at as its fragment).
    QUrl address;
    // The tab's caption for it.
    QString caption;
    // The tree node it belongs to; empty for the home and results pages.
    QString treeKey;
    // Results pages: the normalised term the hits are marked with.
    QString searchTerm;
    // Results pages of a query written as a citation: the address of the cited page, at its
    // paragraph, which opens instead while the results stay for Back and Home; empty otherwise.
    QUrl cited;
    // The address the page was asked for.
    PageAddress request;
    // How the page is cited (a section, part, AIM paragraph, term); null for pages that are
    // not cited.
    PageReference reference;
};

// What rendering an address gives: a page, nothing to show (the node is selected, no page
// changes), or a failure with its message. The caption and tree key are known once the
// address names a node, even when its page then fails.
struct PageOutcome
{
    enum class Status
    {
        Page,
        Nothing,
        Failed
    };

    Status status = Status::Failed;
    ServedPage page;
    // Failed: the message, and the title it is shown under.
    QString error;
    QString errorTitle;
    // Set when the page was made but a part of it failed (the home page without its menu).
    QString warning;

    bool ok() const { return status == Status::Page; }
};

// A picture a page shows.
struct ServedPicture
{
    QByteArray bytes;
    QByteArray mimeType;
};

// Makes every page of the reader from the content database and the navigation tree, in memory:
// the home page, the page of every tree node (with the search term marked when asked), the
// results page of a search, and the pictures pages refer to. Nothing is written anywhere and no
// window is involved; failures are returned as values.
class PageService
{
public:
    // aimPictureFolder: the folder of the AIM figures (read only).
    PageService(Database &db, const NavTree &tree, const QString &aimPictureFolder);
    ~PageService();

    PageOutcome render(const PageAddress &address, const ReadingOptions &options);
    PageOutcome render(const QUrl &url, const ReadingOptions &options);

    // A picture of the data: "aim/NAME" or "glossary/ID/NAME". Interface pictures ("ui/...")
    // are the windows' own.
    std::optional<ServedPicture> picture(const QString &path);

    // Keeps a results page made elsewhere (by the search worker) in these options: the next
    // render of its address in the same options gives it instead of searching again. The last
    // few are kept, so that each tab's results come back at once.
    void keepResults(const PageOutcome &outcome, const ReadingOptions &options);

    // The page shown for an address the service does not know, light or dark.
    static QByteArray ErrorPage(const QString &message, bool dark = false);

private:
    PageOutcome renderNode(const PageAddress &address, const ReadingOptions &options);
    // Marks the defined terms of a FAR section's or part's page, or of an AIM page.
    void markDefinedTerms(const KeyMatch &match, QStringList &lines);
    PageOutcome renderHome(bool dark);
    PageOutcome renderResults(const PageAddress &address, const ReadingOptions &options);

    Database &m_db;
    const NavTree &m_tree;
    QString m_aimPictureFolder;
    // The home page depends on the content only: it is made once in each scheme, light and
    // dark. Its failure is told once.
    std::optional<PageOutcome> m_home[2];
    bool m_homeWarningTold = false;
    // Turns citations into links; what it found is kept, as the content does not change while
    // the service lives (an update restarts the program).
    std::unique_ptr<CitationLinker> m_citations;
    struct KeptResults
    {
        QString address;
        ReadingOptions options;
        PageOutcome outcome;
    };
    // Newest last.
    std::vector<KeptResults> m_keptResults;
};

// The results page of a results address, made on db: what PageService::render gives for it.
// cancel, when given, ends the search early once it is true: the outcome is then Nothing with
// the error "cancelled", never a page of partial results.
PageOutcome RenderResultsPage(Database &db, const PageAddress &address,
                              const ReadingOptions &options,
                              const std::atomic<bool> *cancel = nullptr);

// The address a page opens at: in bookmark mode a section opens its whole part at the section,
// so a section's address without a place of its own gets the section's anchor; every other
// address stays as it is.
PageAddress OpeningAddress(const PageAddress &address, const ReadingOptions &options);

// The MIME type of a picture file by its name, or empty when it is no picture the reader shows.
QByteArray PictureMimeType(const QString &fileName);

} // namespace kestrix
