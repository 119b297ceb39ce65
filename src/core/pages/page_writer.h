#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace kestrix {

struct ReadingOptions;

// What a renderer returns: the lines of its page below the head. The page writer frames them.
struct PageContent
{
    enum class Frame
    {
        // The plain head with its body tag, the font line (unless fontLine is false), the
        // breadcrumb band (unless breadcrumb is false), the lines and the closing line.
        Content,
        // The menu head without a body tag (style sheet and script embedded), then the lines
        // as they are: the home page.
        Menu
    };

    QStringList lines;
    Frame frame = Frame::Content;
    bool fontLine = true;
    bool breadcrumb = true;
    // Written after the lines unless empty.
    QString closing;
    // The program's own event handlers the page may run (besides the body tag's), and the
    // nonce its own script elements carry; nothing else in the page runs.
    QStringList scriptHandlers;
    QString scriptNonce;
    // The page's own title ("14 CFR 91.103 Preflight action"); empty: the general one.
    QString title;
};

// Marks a search term in a page's text; given the whole finalised text, returns it marked.
using PageHighlighter = std::function<QString(const QString &)>;

// The whole text of a page: head, font line, breadcrumb, lines and closing as the content asks,
// each line ended by CR LF.
QString FramePage(const PageContent &content, const QString &breadcrumb,
                  const ReadingOptions &options);

// The repairs every page gets before it is shown: blank lines are dropped (every other line
// ends in CR LF) and the remains of
// doubly encoded punctuation ("â€" and the character after it) become one blank. A page that
// declares charset=UTF-8 is then marked by highlight, when given.
QString FinalisePageText(const QString &text, const PageHighlighter &highlight = {});

} // namespace kestrix
