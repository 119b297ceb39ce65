#include "dispatcher.h"

#include "nav_tree.h"
#include "options/reading_options.h"
#include "page_display.h"
#include "pages/aim_pages.h"
#include "pages/far_pages.h"
#include "pages/glossary_pages.h"
#include "pages/page_frame.h"
#include "pages/pcg_pages.h"
#include "store/content_database.h"
#include "store/database.h"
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

} // namespace

Dispatcher::Dispatcher(Database &db, NavTree &tree) : m_db(db), m_tree(tree) {}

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
    const QString fileName = PageFileName(node->caption);
    const QString breadcrumb = BreadcrumbHTML(node);
    const QString pagePath = PageFilePath(fileName + QStringLiteral(".html"));
    const KeyMatch match = ClassifyKey(node->key);

    PageError error;
    std::optional<QStringList> body;
    QString closing = ClosingLine();
    auto show = [&](const QString &address, bool direct = false) {
        outcome.show = true;
        outcome.address = address;
        outcome.direct = direct;
    };

    switch (match.kind) {
    case PageKind::None:
        return outcome;
    case PageKind::Home:
        show(m_homePageFile, true);
        return outcome;
    case PageKind::FarSection:
        if (options.bookmarkMode) {
            NavNode *part = node->parent();
            const QString partNumber =
                part ? part->caption.section(QLatin1Char(' '), 0, 0) : QString();
            if (!part || !part->caption.contains(QLatin1Char(' '))) {
                outcome.error = dispatchError({5,
                                               QStringLiteral("Invalid procedure call or "
                                                              "argument: the section has no "
                                                              "part"),
                                               200});
                return outcome;
            }
            m_bookmarkNode = node;
            const std::optional<qint64> partPid = decodedArgument(part->key.mid(1), 210, &error);
            if (!partPid || !RenderPartPage(m_db, *partPid, partNumber, part->index(), *node,
                                            options, &error)) {
                outcome.error = dispatchError(error);
                return outcome;
            }
            show(PageFilePath(partNumber + QStringLiteral(".html")) + QLatin1Char('#') + node->key);
        } else {
            if (!WriteSectionPage(m_db, *node, options, &error)) {
                outcome.error = dispatchError(error);
                return outcome;
            }
            show(PageFilePath(node->key + QStringLiteral(".html")));
        }
        return outcome;
    case PageKind::FarPart: {
        const QString partNumber = node->caption.section(QLatin1Char(' '), 0, 0);
        m_bookmarkNode = node;
        const std::optional<qint64> pid = decodedArgument(match.argument, 160, &error);
        if (!pid ||
            !RenderPartPage(m_db, *pid, partNumber, node->index(), *node, options, &error)) {
            outcome.error = dispatchError(error);
            return outcome;
        }
        show(PageFilePath(partNumber + QStringLiteral(".html")));
        return outcome;
    }
    case PageKind::FarTop:
        body = FarChaptersBody(m_db, &error);
        break;
    case PageKind::FarChapter:
        if (const auto pid = decodedArgument(match.argument, 160, &error))
            body = FarChapterBody(m_db, *pid, &error);
        break;
    case PageKind::AimTop:
        body = AimChaptersBody(m_db, &error);
        break;
    case PageKind::AimChapter:
        if (const auto id = decodedArgument(match.argument, 160, &error)) {
            body = AimChapterBody(m_db, *id, options, &error);
            closing.clear();
        }
        break;
    case PageKind::AimSection:
        if (const auto id = decodedArgument(match.argument, 160, &error)) {
            body = AimSectionBody(m_db, *id, breadcrumb, options, &error);
            closing.clear();
        }
        break;
    case PageKind::AimSubsection:
        if (const auto id = wholeNumber(match.argument, 160, &error))
            body = AimSubsectionBody(m_db, *id, &error);
        break;
    case PageKind::PcgTop:
        body = PcgLettersBody(m_db, &error);
        break;
    case PageKind::PcgLetter:
        body = PcgLetterBody(m_db, match.argument, options, &error);
        closing.clear();
        break;
    case PageKind::PcgTerm:
        if (const auto id = wholeNumber(match.argument, 160, &error)) {
            body = PcgTermBody(m_db, *id, options, &error);
            closing.clear();
        }
        break;
    case PageKind::GlossaryTop:
        body = GlossarySourcesBody(m_db, &error);
        break;
    case PageKind::GlossarySource:
        body = GlossarySourceBody(m_db, numericValue(match.argument), &error);
        break;
    case PageKind::GlossaryLetter: {
        const qsizetype dash = match.argument.indexOf(QLatin1Char('-'));
        if (dash < 0)
            return outcome;
        body = GlossaryLetterBody(m_db, numericValue(match.argument.left(dash)),
                                  match.argument.mid(dash + 1), &error);
        break;
    }
    case PageKind::GlossaryTerm: {
        const qsizetype dash = match.argument.indexOf(QLatin1Char('-'));
        if (dash < 0)
            return outcome;
        body = GlossaryTermBody(m_db, numericValue(match.argument.left(dash)),
                                numericValue(match.argument.mid(dash + 1)), &error);
        break;
    }
    }
    if (!body) {
        if (error.number == 0)
            error = MissingRecordError(170);
        outcome.error = dispatchError(error);
        return outcome;
    }
    QString writeError;
    const bool aimChapter = match.kind == PageKind::AimChapter;
    const bool aimSection = match.kind == PageKind::AimSection;
    if (aimChapter || aimSection) {
        // The AIM chapter and section pages carry their own font lines and breadcrumbs.
        PageFileWriter writer(pagePath);
        writer.writeLine(PageHead(false, false));
        writer.writeLine(aimChapter ? breadcrumb : FontLine(options));
        for (const QString &line : *body)
            writer.writeLine(line);
        if (!writer.close())
            writeError = writer.errorString();
    } else {
        WriteContentPage(pagePath, options, breadcrumb, *body, closing, &writeError);
    }
    if (!writeError.isEmpty()) {
        outcome.error = dispatchError({75, writeError, 180});
        return outcome;
    }
    show(pagePath);
    return outcome;
}

} // namespace kestrix
