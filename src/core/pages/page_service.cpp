#include "page_service.h"

#include "term_marks.h"

#include "aim_pages.h"
#include "changes_page.h"
#include "citation_links.h"
#include "far_pages.h"
#include "glossary_pages.h"
#include "home_page.h"
#include "navigation/nav_tree.h"
#include "options/reading_options.h"
#include "page_frame.h"
#include "page_writer.h"
#include "pcg_pages.h"
#include "search/search_driver.h"
#include "search/search_text.h"
#include "store/content_database.h"
#include "store/database.h"
#include "term_marks.h"
#include "updates/update_changes.h"
#include "util/error_message.h"
#include "util/text_utils.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace kestrix {

namespace {

// The biggest picture file the reader reads into memory to show.
constexpr qint64 kMaxPictureBytes = 32 * 1024 * 1024;

QString dispatchError(const PageError &error)
{
    return FormatErrorMessage(error.number, error.description, error.step, QStringLiteral("Sub"),
                              QStringLiteral("tvwSec_NodeClick"), QStringLiteral("Form"),
                              QStringLiteral("frmParse"));
}

std::optional<qint64> decodedArgument(const QString &argument, int step, PageError *error)
{
    const std::optional<qint64> value = DecodeKeyNumber(argument);
    if (!value)
        *error = {13, QStringLiteral("Type mismatch: \"%1\"").arg(argument), step};
    return value;
}

std::optional<qint64> wholeNumber(const QString &argument, int step, PageError *error)
{
    bool ok = false;
    const qint64 value = argument.trimmed().toLongLong(&ok);
    if (!ok) {
        *error = {13, QStringLiteral("Type mismatch: \"%1\"").arg(argument), step};
        return std::nullopt;
    }
    return value;
}

// The leading number of a text, 0 when it has none.
qint64 numericValue(const QString &text)
{
    return static_cast<qint64>(ValOfText(text));
}

// What a renderer is asked for.
struct RenderRequest
{
    Database &db;
    const NavNode &node;
    // The key without its prefix.
    QString argument;
    const ReadingOptions &options;
};

// What a renderer gives back besides the page's content.
struct RenderedPage
{
    PageContent content;
    // The place the page opens at.
    QString anchor;
    // The node whose breadcrumb heads the page; null: the node itself.
    const NavNode *breadcrumbNode = nullptr;
    // True when the key names no page to show (the node is selected, nothing else).
    bool nothing = false;
};

using RenderResult = std::optional<RenderedPage>;
using Renderer = RenderResult (*)(const RenderRequest &, PageError *);

// A renderer of body lines, framed as a plain content page with its closing line.
RenderResult contentPage(std::optional<QStringList> lines, bool closing = true)
{
    if (!lines)
        return std::nullopt;
    RenderedPage page;
    page.content.lines = std::move(*lines);
    if (closing)
        page.content.closing = ClosingLine();
    return page;
}

QString aimPictures()
{
    return PictureFolderAddress(QStringLiteral("aim"));
}

// The part page of a part node, headed by headNode's breadcrumb and opened at anchor.
RenderResult partPage(const RenderRequest &request, const NavNode &partNode,
                      const NavNode &headNode, const QString &anchor, int step, PageError *error)
{
    const std::optional<qint64> pid = decodedArgument(partNode.key.mid(1), step, error);
    if (!pid)
        return std::nullopt;
    std::optional<PageContent> content = FarPartContent(request.db, *pid, partNode.index(), error);
    if (!content)
        return std::nullopt;
    RenderedPage page;
    page.content = std::move(*content);
    page.anchor = anchor;
    page.breadcrumbNode = &headNode;
    return page;
}

RenderResult renderFarPart(const RenderRequest &r, PageError *e)
{
    return partPage(r, r.node, r.node, QString(), 160, e);
}

RenderResult renderFarSection(const RenderRequest &r, PageError *e)
{
    if (r.options.bookmarkMode) {
        const NavNode *part = r.node.parent();
        if (!part || !part->caption.contains(QLatin1Char(' '))) {
            *e = {5, QStringLiteral("Invalid procedure call or argument: the section has no part"),
                  200};
            return std::nullopt;
        }
        // The whole part, headed by the section's breadcrumb and opened at the section.
        return partPage(r, *part, r.node, r.node.key, 210, e);
    }
    const std::optional<qint64> pid = DecodeKeyNumber(r.argument);
    if (!pid) {
        *e = {13, QStringLiteral("Type mismatch: \"%1\" is no section key").arg(r.node.key), 20};
        return std::nullopt;
    }
    std::optional<PageContent> content = FarSectionContent(r.db, *pid, e);
    if (!content)
        return std::nullopt;
    RenderedPage page;
    page.content = std::move(*content);
    return page;
}

RenderResult renderFarTop(const RenderRequest &r, PageError *e)
{
    return contentPage(FarChaptersBody(r.db, e));
}

RenderResult renderFarChapter(const RenderRequest &r, PageError *e)
{
    const auto pid = decodedArgument(r.argument, 160, e);
    return pid ? contentPage(FarChapterBody(r.db, *pid, e)) : std::nullopt;
}

RenderResult renderAimTop(const RenderRequest &r, PageError *e)
{
    return contentPage(AimChaptersBody(r.db, e));
}

RenderResult renderAimChapter(const RenderRequest &r, PageError *e)
{
    const auto id = decodedArgument(r.argument, 160, e);
    if (!id)
        return std::nullopt;
    // The chapter's subsections carry their own font lines.
    RenderResult page = contentPage(AimChapterBody(r.db, *id, r.options, aimPictures(), e), false);
    if (page)
        page->content.fontLine = false;
    return page;
}

RenderResult renderAimSection(const RenderRequest &r, PageError *e)
{
    const auto id = decodedArgument(r.argument, 160, e);
    return id ? contentPage(AimSectionBody(r.db, *id, r.options, aimPictures(), e), false)
              : std::nullopt;
}

RenderResult renderAimSubsection(const RenderRequest &r, PageError *e)
{
    const auto id = wholeNumber(r.argument, 160, e);
    return id ? contentPage(AimSubsectionBody(r.db, *id, aimPictures(), e)) : std::nullopt;
}

RenderResult renderPcgTop(const RenderRequest &r, PageError *e)
{
    return contentPage(PcgLettersBody(r.db, e));
}

RenderResult renderPcgLetter(const RenderRequest &r, PageError *e)
{
    return contentPage(PcgLetterBody(r.db, r.argument, r.options, e), false);
}

RenderResult renderPcgTerm(const RenderRequest &r, PageError *e)
{
    const auto id = wholeNumber(r.argument, 160, e);
    return id ? contentPage(PcgTermBody(r.db, *id, r.options, e), false) : std::nullopt;
}

RenderResult renderGlossaryTop(const RenderRequest &r, PageError *e)
{
    return contentPage(GlossarySourcesBody(r.db, e));
}

RenderResult renderGlossarySource(const RenderRequest &r, PageError *e)
{
    return contentPage(GlossarySourceBody(r.db, numericValue(r.argument), e));
}

// "source-rest": nothing to show when the dash is missing.
std::optional<std::pair<qint64, QString>> sourceAndRest(const QString &argument)
{
    const qsizetype dash = argument.indexOf(QLatin1Char('-'));
    if (dash < 0)
        return std::nullopt;
    return std::pair{numericValue(argument.left(dash)), argument.mid(dash + 1)};
}

RenderResult nothingToShow()
{
    RenderedPage page;
    page.nothing = true;
    return page;
}

RenderResult renderGlossaryLetter(const RenderRequest &r, PageError *e)
{
    const auto parts = sourceAndRest(r.argument);
    if (!parts)
        return nothingToShow();
    return contentPage(GlossaryLetterBody(r.db, parts->first, parts->second, e));
}

RenderResult renderGlossaryTerm(const RenderRequest &r, PageError *e)
{
    const auto parts = sourceAndRest(r.argument);
    if (!parts)
        return nothingToShow();
    return contentPage(GlossaryTermBody(r.db, parts->first, numericValue(parts->second), e));
}

RenderResult renderUpdateChanges(const RenderRequest &r, PageError *e)
{
    return contentPage(UpdateChangesBody(r.db, e));
}

struct RendererEntry
{
    PageKind kind;
    Renderer render;
};

// The renderer of every page kind.
constexpr RendererEntry kRenderers[] = {
    {PageKind::FarTop, renderFarTop},
    {PageKind::FarChapter, renderFarChapter},
    {PageKind::FarPart, renderFarPart},
    {PageKind::FarSection, renderFarSection},
    {PageKind::AimTop, renderAimTop},
    {PageKind::AimChapter, renderAimChapter},
    {PageKind::AimSection, renderAimSection},
    {PageKind::AimSubsection, renderAimSubsection},
    {PageKind::PcgTop, renderPcgTop},
    {PageKind::PcgLetter, renderPcgLetter},
    {PageKind::PcgTerm, renderPcgTerm},
    {PageKind::GlossaryTop, renderGlossaryTop},
    {PageKind::GlossarySource, renderGlossarySource},
    {PageKind::GlossaryLetter, renderGlossaryLetter},
    {PageKind::GlossaryTerm, renderGlossaryTerm},
    {PageKind::UpdateChanges, renderUpdateChanges},
};

Renderer rendererOf(PageKind kind)
{
    for (const RendererEntry &entry : kRenderers) {
        if (entry.kind == kind)
            return entry.render;
    }
    return nullptr;
}

PageOutcome failure(const QString &message, const QString &title)
{
    PageOutcome outcome;
    outcome.status = PageOutcome::Status::Failed;
    outcome.error = message;
    outcome.errorTitle = title;
    return outcome;
}

QByteArray pageBytes(const QString &text)
{
    return text.toUtf8();
}

} // namespace

PageService::PageService(Database &db, const NavTree &tree, const QString &aimPictureFolder)
    : m_db(db), m_tree(tree), m_aimPictureFolder(aimPictureFolder),
      m_citations(std::make_unique<CitationLinker>(db))
{
}

PageService::~PageService() = default;

void PageService::markDefinedTerms(const KeyMatch &match, QStringList &lines)
{
    if (match.kind == PageKind::AimChapter || match.kind == PageKind::AimSection ||
        match.kind == PageKind::AimSubsection) {
        TermMarker(m_db).markAim(lines);
        return;
    }
    if (match.kind != PageKind::FarSection && match.kind != PageKind::FarPart)
        return;
    const std::optional<qint64> pid = DecodeKeyNumber(match.argument);
    if (!pid)
        return;
    const bool section = match.kind == PageKind::FarSection;
    Statement q(m_db, section ? QStringLiteral("SELECT p.Part, s.[Section] FROM [Section] s "
                                               "INNER JOIN Part p ON p.PID = s.PartID WHERE "
                                               "s.PID = ?")
                              : QStringLiteral("SELECT Part, NULL FROM Part WHERE PID = ?"));
    q.bind(1, *pid);
    if (q.next())
        TermMarker(m_db).mark(lines, q.text(0).trimmed(), q.text(1).trimmed());
}

PageOutcome PageService::render(const QUrl &url, const ReadingOptions &options)
{
    const std::optional<PageAddress> address = ParsePageAddress(url);
    if (!address || address->kind == PageAddress::Kind::Picture) {
        return failure(
            QStringLiteral("There is no page at the address \"%1\".").arg(url.toDisplayString()),
            QStringLiteral("KESTRIX"));
    }
    return render(*address, options);
}

PageOutcome PageService::render(const PageAddress &address, const ReadingOptions &options)
{
    PageOutcome outcome;
    switch (address.kind) {
    case PageAddress::Kind::Home:
        outcome = renderHome(options.dark);
        break;
    case PageAddress::Kind::Node:
        outcome = renderNode(address, options);
        break;
    case PageAddress::Kind::Results:
        outcome = renderResults(address, options);
        break;
    case PageAddress::Kind::Picture:
        return failure(QStringLiteral("A picture is no page."), QStringLiteral("KESTRIX"));
    }
    outcome.page.request = address;
    return outcome;
}

namespace {

// The number of results pages kept: each tab's, and one more on its way.
constexpr std::size_t kKeptResultsPages = 6;

} // namespace

void PageService::keepResults(const PageOutcome &outcome, const ReadingOptions &options)
{
    if (!outcome.ok())
        return;
    const QString address = AddressText(outcome.page.address, false);
    std::erase_if(m_keptResults, [&](const KeptResults &kept) { return kept.address == address; });
    if (m_keptResults.size() >= kKeptResultsPages)
        m_keptResults.erase(m_keptResults.begin());
    m_keptResults.push_back({address, options, outcome});
}

PageOutcome PageService::renderHome(bool dark)
{
    std::optional<PageOutcome> &home = m_home[dark ? 1 : 0];
    if (!home) {
        PageOutcome outcome;
        PageContent content;
        content.frame = PageContent::Frame::Menu;
        content.scriptNonce = ScriptNonce();
        content.scriptHandlers = HomePageHandlers();
        content.lines << HomePageBody(m_db, content.scriptNonce, &outcome.warning);
        ReadingOptions scheme;
        scheme.dark = dark;
        outcome.status = PageOutcome::Status::Page;
        outcome.page.html = pageBytes(FinalisePageText(FramePage(content, QString(), scheme)));
        outcome.page.address = HomeAddress();
        home = outcome;
    }
    PageOutcome outcome = *home;
    if (std::exchange(m_homeWarningTold, true))
        outcome.warning.clear();
    return outcome;
}

namespace {

// The page's own title, so that a screen reader, the window's history and a printout name
// the page: "14 CFR 91.103 Preflight action", "AIM 4-1-20 Transponder and ADS-B Out
// Operation", "Pilot/Controller Glossary: ABEAM".
QString pageTitle(const NavNode &node, const std::optional<ReferencedPage> &cited)
{
    if (!cited)
        return node.caption;
    const QString citation = QuotedCitation(cited->reference);
    QString heading = cited->title.simplified();
    if (heading.endsWith(QLatin1Char('.')))
        heading.chop(1);
    if (heading.isEmpty() || citation.contains(heading, Qt::CaseInsensitive))
        return citation;
    return citation + QLatin1Char(' ') + heading;
}

} // namespace

PageOutcome PageService::renderNode(const PageAddress &address, const ReadingOptions &options)
{
    const KeyMatch diff = ClassifyKey(address.key);
    if (diff.kind == PageKind::UpdateDiff || diff.kind == PageKind::UpdateHistory) {
        // One changed item of the last update, or an earlier edition of an item against its
        // current text: a page of its own under "What changed".
        PageOutcome outcome;
        PageError error;
        std::optional<QStringList> lines = diff.kind == PageKind::UpdateDiff
                                               ? UpdateDiffBody(m_db, diff.argument, &error)
                                               : HistoryDiffBody(m_db, diff.argument, &error);
        const NavNode *changes = m_tree.findNodeByKey(QLatin1String(kUpdateChangesKey));
        if (changes) {
            outcome.page.caption = ShortenAtWord(changes->caption, 10);
            outcome.page.treeKey = changes->key;
        }
        if (!lines) {
            outcome.status = PageOutcome::Status::Failed;
            outcome.error = dispatchError(error);
            outcome.errorTitle = QStringLiteral("KESTRIX");
            return outcome;
        }
        PageContent content;
        content.lines = std::move(*lines);
        content.closing = ClosingLine();
        content.scriptHandlers += BreadcrumbHandlers();
        outcome.status = PageOutcome::Status::Page;
        outcome.page.html = pageBytes(FinalisePageText(
            FramePage(content, changes ? BreadcrumbHTML(changes) : QString(), options)));
        outcome.page.address = NodeAddress(address.key, {}, address.anchor);
        return outcome;
    }
    const NavNode *node = m_tree.findNodeByKey(address.key);
    if (!node) {
        return failure(
            dispatchError({91,
                           QStringLiteral("Object variable or With block variable not set: "
                                          "there is no page \"%1\"")
                               .arg(address.key),
                           20}),
            QStringLiteral("KESTRIX"));
    }
    const KeyMatch match = ClassifyKey(node->key);
    PageOutcome outcome;
    if (match.kind == PageKind::Home)
        outcome = renderHome(options.dark);
    outcome.page.caption = ShortenAtWord(node->caption, 10);
    outcome.page.treeKey = node->key;
    if (match.kind == PageKind::Home)
        return outcome;
    const std::optional<ReferencedPage> cited = ReferToKey(m_db, node->key);
    if (cited)
        outcome.page.reference = cited->reference;

    const Renderer render = rendererOf(match.kind);
    PageError error;
    const RenderResult page =
        render ? render({m_db, *node, match.argument, options}, &error) : nothingToShow();
    if (!page) {
        if (error.number == 0)
            error = MissingRecordError(170);
        outcome.status = PageOutcome::Status::Failed;
        outcome.error = dispatchError(error);
        outcome.errorTitle = QStringLiteral("KESTRIX");
        return outcome;
    }
    if (page->nothing) {
        outcome.status = PageOutcome::Status::Nothing;
        return outcome;
    }
    PageContent content = page->content;
    // Citations of other rules become links as the page is served; the stored text keeps them
    // plain.
    for (QString &line : content.lines)
        line = m_citations->link(line);
    if (options.defineTerms)
        markDefinedTerms(match, content.lines);
    content.scriptHandlers += BreadcrumbHandlers();
    const QString breadcrumb = BreadcrumbHTML(page->breadcrumbNode ? page->breadcrumbNode : node);
    PageHighlighter highlight;
    if (!address.mark.isEmpty()) {
        highlight = [term = address.mark, yellow = options.highlight](const QString &text) {
            return HighlightPage(text, term, yellow);
        };
    }
    outcome.status = PageOutcome::Status::Page;
    content.title = pageTitle(*node, cited);
    outcome.page.html =
        pageBytes(FinalisePageText(FramePage(content, breadcrumb, options), highlight));
    // The page's own place wins over the one asked for (a part opens at its section).
    outcome.page.address = NodeAddress(node->key, address.mark,
                                       page->anchor.isEmpty() ? address.anchor : page->anchor);
    return outcome;
}

PageOutcome PageService::renderResults(const PageAddress &address, const ReadingOptions &options)
{
    const QString wanted = AddressText(AddressUrl(address), false);
    for (const KeptResults &kept : m_keptResults) {
        if (kept.address == wanted && kept.options == options)
            return kept.outcome;
    }
    return RenderResultsPage(m_db, address, options);
}

PageOutcome RenderResultsPage(Database &db, const PageAddress &address,
                              const ReadingOptions &options, const std::atomic<bool> *cancel)
{
    const SearchOutcome search =
        RunSearch(db, address.query, cancel, address.allHits ? kAllHitTexts : kListedHits);
    if (search.cancelled) {
        PageOutcome outcome;
        outcome.status = PageOutcome::Status::Nothing;
        outcome.error = search.error;
        return outcome;
    }
    if (!search.ok) {
        return failure(search.error.isEmpty() ? QStringLiteral("There is nothing to search for.")
                                              : search.error,
                       QStringLiteral("Kestrix"));
    }
    PageContent content;
    content.fontLine = false;
    content.breadcrumb = false;
    // A section an update removed is still found: a line that says so, linking to its last text.
    const QString removed = search.removed
                                ? QStringLiteral("<P class=kx-removed-item><B>%1</B> %2 &mdash; <A "
                                                 "HREF=\"VVVSEARCHVVV~UPDHIST%3\">%4</A></P>")
                                      .arg(search.removed->citation.toHtmlEscaped(),
                                           search.removed->title.toHtmlEscaped())
                                      .arg(search.removed->id)
                                      .arg(HistoryChangeText(*search.removed).toHtmlEscaped())
                                : QString();
    content.lines << ResultsPageBody(address.query, search.term, search.gotoTargets, search.best,
                                     search.results, options, search.suggestion,
                                     address.allHits ? 0 : kListedHits, removed);
    content.closing = QStringLiteral("</Body></HTML>");
    PageOutcome outcome;
    outcome.status = PageOutcome::Status::Page;
    content.title = QStringLiteral("Search results for \u201C%1\u201D").arg(search.term);
    outcome.page.html = pageBytes(FinalisePageText(FramePage(content, QString(), options)));
    outcome.page.address = ResultsAddress(address.tab, address.query, address.allHits);
    outcome.page.caption = search.caption;
    outcome.page.searchTerm = search.term;
    if (search.cited)
        outcome.page.cited = NodeAddress(search.cited->key, QString(), search.cited->anchor);
    return outcome;
}

std::optional<ServedPicture> PageService::picture(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() == 2 && parts[0] == QLatin1String("aim")) {
        // A plain file name of the AIM picture folder, nothing outside it.
        const QString &name = parts[1];
        const QByteArray mime = PictureMimeType(name);
        if (mime.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('\\')))
            return std::nullopt;
        QFile file(m_aimPictureFolder + QLatin1Char('/') + name);
        if (!QFileInfo(file).isFile() || file.size() > kMaxPictureBytes ||
            !file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return ServedPicture{file.readAll(), mime};
    }
    if (parts.size() == 3 && parts[0] == QLatin1String("glossary")) {
        bool ok = false;
        const qint64 id = parts[1].toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        Statement q(m_db, QStringLiteral("SELECT FileName, BinImage FROM Images WHERE ID = ?"));
        q.bind(1, id);
        if (!q.next())
            return std::nullopt;
        const QByteArray mime = PictureMimeType(q.text(0));
        const QByteArray bytes = q.blob(1);
        if (mime.isEmpty() || bytes.size() > kMaxPictureBytes)
            return std::nullopt;
        return ServedPicture{bytes, mime};
    }
    return std::nullopt;
}

QByteArray PageService::ErrorPage(const QString &message, bool dark)
{
    PageContent content;
    content.fontLine = false;
    content.breadcrumb = false;
    content.lines << QStringLiteral("<h3>KESTRIX</h3><p style='white-space:pre-wrap'>%1</p>")
                         .arg(message.toHtmlEscaped());
    content.closing = QStringLiteral("</body></html>");
    ReadingOptions scheme;
    scheme.dark = dark;
    return pageBytes(FinalisePageText(FramePage(content, QString(), scheme)));
}

PageAddress OpeningAddress(const PageAddress &address, const ReadingOptions &options)
{
    PageAddress opening = address;
    if (options.bookmarkMode && address.kind == PageAddress::Kind::Node &&
        address.anchor.isEmpty() && ClassifyKey(address.key).kind == PageKind::FarSection)
        opening.anchor = address.key;
    return opening;
}

QByteArray PictureMimeType(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("gif"))
        return "image/gif";
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "image/jpeg";
    if (suffix == QLatin1String("bmp"))
        return "image/bmp";
    return {};
}

} // namespace kestrix
