#include "page_writer.h"

#include "options/reading_options.h"
#include "page_frame.h"
#include "util/text_utils.h"

namespace kestrix {

QString FramePage(const PageContent &content, const QString &breadcrumb,
                  const ReadingOptions &options)
{
    const QString eol = QStringLiteral("\r\n");
    QString text;
    const QString policy =
        SecurityPolicyMeta(PageHandlers() + content.scriptHandlers, content.scriptNonce);
    if (content.frame == PageContent::Frame::Menu) {
        text = PageHead(true, true, policy, content.scriptNonce, options.dark) + eol;
    } else {
        text = PageHead(false, false, policy, QString(), options.dark, content.title) + eol;
        if (content.fontLine)
            text += FontLine(options) + eol;
        if (content.breadcrumb)
            text += breadcrumb + eol;
    }
    for (const QString &line : content.lines)
        text += line + eol;
    if (!content.closing.isEmpty())
        text += content.closing + eol;
    return text;
}

QString FinalisePageText(const QString &text, const PageHighlighter &highlight)
{
    QString result;
    result.reserve(text.size());
    const QString eol = QStringLiteral("\r\n");
    for (const QStringView line : QStringView(text).split(eol)) {
        if (TrimBlanks(line.toString()).isEmpty())
            continue;
        result += line;
        result += eol;
    }
    // UTF-8 punctuation read one byte per character leaves three characters starting with
    // "â€" (as in "â€™"); they become one blank. A real euro sign is left alone.
    static const QString remains = QStringLiteral("\u00E2\u20AC");
    for (qsizetype p = result.indexOf(remains); p >= 0; p = result.indexOf(remains, p + 1))
        result.replace(p, qMin<qsizetype>(3, result.size() - p), QStringLiteral(" "));
    if (highlight && result.contains(QLatin1String("charset=UTF-8")))
        result = highlight(result);
    return result;
}

} // namespace kestrix
