#include "dispatcher.h"

#include "app/session.h"
#include "nav_tree.h"
#include "options/reading_options.h"
#include "page_display.h"
#include "pages/aim_pages.h"
#include "pages/changes_page.h"
#include "pages/far_pages.h"
#include "pages/glossary_pages.h"
#include "pages/page_frame.h"
#include "pages/pcg_pages.h"
#include "store/content_database.h"
#include "util/text_utils.h"
#include "util/user_interface.h"

#include <optional>

namespace kestrix {

namespace {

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
    Session &session;
    NavNode &node;
    // The key without its prefix.
    QString argument;
    const ReadingOptions &options;
};

// What a renderer gives back besides the page's content.
struct RenderedPage
{
    PageContent content;
    // The page file's name; empty: the node caption's page file name + ".html".
    QString fileName;
    // Appended to the address as "#" + anchor.
    QString anchor;
    // The node whose breadcrumb heads the page; null: the node itself.
    NavNode *breadcrumbNode = nullptr;
    // Set when the page is a FAR part page (it heads bookmark mode).
    NavNode *bookmark = nullptr;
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

QString aimImagesFolder(const RenderRequest &request)
{
    return request.session.aimImagesFolder() + QLatin1Char('/');
}

// The part page of a part node, headed by headNode's breadcrumb and opened at anchor.
RenderResult partPage(const RenderRequest &request, NavNode &partNode, NavNode &headNode,
                      const QString &anchor, int step, PageError *error)
{
    const std::optional<qint64> pid = decodedArgument(partNode.key.mid(1), step, error);
    if (!pid)
        return std::nullopt;
    std::optional<PageContent> content =
        FarPartContent(request.session.database(), *pid, partNode.index(), error);
    if (!content)
        return std::nullopt;
    RenderedPage page;
    page.content = std::move(*content);
    page.fileName = partNode.caption.section(QLatin1Char(' '), 0, 0) + QStringLiteral(".html");
    page.anchor = anchor;
    page.breadcrumbNode = &headNode;
    page.bookmark = &headNode;
    return page;
}

RenderResult renderFarPart(const RenderRequest &r, PageError *e)
{
    return partPage(r, r.node, r.node, QString(), 160, e);
}

RenderResult renderFarSection(const RenderRequest &r, PageError *e)
{
    if (r.options.bookmarkMode) {
        NavNode *part = r.node.parent();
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
    std::optional<PageContent> content = FarSectionContent(r.session.database(), *pid, e);
    if (!content)
        return std::nullopt;
    RenderedPage page;
    page.content = std::move(*content);
    page.fileName = r.node.key + QStringLiteral(".html");
    return page;
}

RenderResult renderFarTop(const RenderRequest &r, PageError *e)
{
    return contentPage(FarChaptersBody(r.session.database(), e));
}

RenderResult renderFarChapter(const RenderRequest &r, PageError *e)
{
    const auto pid = decodedArgument(r.argument, 160, e);
    return pid ? contentPage(FarChapterBody(r.session.database(), *pid, e)) : std::nullopt;
}

RenderResult renderAimTop(const RenderRequest &r, PageError *e)
{
    return contentPage(AimChaptersBody(r.session.database(), e));
}

RenderResult renderAimChapter(const RenderRequest &r, PageError *e)
{
    const auto id = decodedArgument(r.argument, 160, e);
    if (!id)
        return std::nullopt;
    // The chapter's subsections carry their own font lines.
    RenderResult page = contentPage(
        AimChapterBody(r.session.database(), *id, r.options, aimImagesFolder(r), e), false);
    if (page)
        page->content.fontLine = false;
    return page;
}

RenderResult renderAimSection(const RenderRequest &r, PageError *e)
{
    const auto id = decodedArgument(r.argument, 160, e);
    return id ? contentPage(
                    AimSectionBody(r.session.database(), *id, r.options, aimImagesFolder(r), e),
                    false)
              : std::nullopt;
}

RenderResult renderAimSubsection(const RenderRequest &r, PageError *e)
{
    const auto id = wholeNumber(r.argument, 160, e);
    return id ? contentPage(AimSubsectionBody(r.session.database(), *id, aimImagesFolder(r), e))
              : std::nullopt;
}

RenderResult renderPcgTop(const RenderRequest &r, PageError *e)
{
    return contentPage(PcgLettersBody(r.session.database(), e));
}

RenderResult renderPcgLetter(const RenderRequest &r, PageError *e)
{
    return contentPage(PcgLetterBody(r.session.database(), r.argument, r.options, e), false);
}

RenderResult renderPcgTerm(const RenderRequest &r, PageError *e)
{
    const auto id = wholeNumber(r.argument, 160, e);
    return id ? contentPage(PcgTermBody(r.session.database(), *id, r.options, e), false)
              : std::nullopt;
}

RenderResult renderGlossaryTop(const RenderRequest &r, PageError *e)
{
    return contentPage(GlossarySourcesBody(r.session.database(), e));
}

RenderResult renderGlossarySource(const RenderRequest &r, PageError *e)
{
    return contentPage(GlossarySourceBody(r.session.database(), numericValue(r.argument), e));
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
    return contentPage(GlossaryLetterBody(r.session.database(), parts->first, parts->second, e));
}

RenderResult renderGlossaryTerm(const RenderRequest &r, PageError *e)
{
    const auto parts = sourceAndRest(r.argument);
    if (!parts)
        return nothingToShow();
    return contentPage(GlossaryTermBody(r.session.database(), parts->first,
                                        numericValue(parts->second), r.session.pageFolder(),
                                        r.session.ui(), e));
}

RenderResult renderUpdateChanges(const RenderRequest &r, PageError *e)
{
    return contentPage(UpdateChangesBody(r.session.database(), e));
}

struct RendererEntry
{
    PageKind kind;
    Renderer render;
};

// The renderer of every page kind that is written to a page file.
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

} // namespace

Dispatcher::Dispatcher(Session &session, NavTree &tree) : m_session(session), m_tree(tree) {}

QString Dispatcher::homePageFile() const
{
    return m_session.dataFile(QStringLiteral("farhome.html"));
}

DispatchOutcome Dispatcher::dispatch(NavNode *node, const ReadingOptions &options)
{
    DispatchOutcome outcome;
    if (!node) {
        outcome.error = dispatchError(
            {91, QStringLiteral("Object variable or With block variable not set"), 20});
        return outcome;
    }
    outcome.select = node;
    outcome.setCaption = true;
    outcome.tabCaption = ShortenAtWord(node->caption, 10);
    const KeyMatch match = ClassifyKey(node->key);
    if (match.kind == PageKind::Home) {
        outcome.show = true;
        outcome.address = homePageFile();
        outcome.direct = true;
        return outcome;
    }
    const Renderer render = rendererOf(match.kind);
    if (!render)
        return outcome;

    PageError error;
    const RenderResult page = render({m_session, *node, match.argument, options}, &error);
    if (!page) {
        if (error.number == 0)
            error = MissingRecordError(170);
        outcome.error = dispatchError(error);
        return outcome;
    }
    if (page->nothing)
        return outcome;
    if (page->bookmark)
        m_bookmarkNode = page->bookmark;

    const QString path = m_session.pageFilePath(
        page->fileName.isEmpty() ? PageFileName(node->caption) + QStringLiteral(".html")
                                 : page->fileName);
    const QString breadcrumb =
        BreadcrumbHTML(page->breadcrumbNode ? page->breadcrumbNode : node, m_session);
    PageContent content = page->content;
    content.scriptHandlers += BreadcrumbHandlers(m_session);
    QString writeError;
    if (!WritePage(path, content, breadcrumb, options, m_highlighter, &writeError)) {
        outcome.error = dispatchError({75, writeError, 180});
        return outcome;
    }
    outcome.show = true;
    outcome.address = page->anchor.isEmpty() ? path : path + QLatin1Char('#') + page->anchor;
    return outcome;
}

} // namespace kestrix
