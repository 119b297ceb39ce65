#pragma once

#include <QString>
#include <QStringView>

#include <functional>

namespace kestrix::convert {

// Called for each Markdown image ![alt](url); its return value is written in the image's place
// (already HTML). Without a handler images are left out.
using ImageHandler = std::function<QString(const QString &alt, const QString &url)>;

// Converts one paragraph of the sources' Markdown to simple HTML:
// - backslash escapes become the character itself; "<", ">" and "&" that are text become
//   entities, so no text can open an element of a tagged document;
// - *x* becomes <i>x</i>, **x** becomes <b>x</b> (unmatched stars stay as they are);
// - wiki links [[target|text]], links [text](url) and [text]{.class} keep their text only
//   ({.ul} underlines it); autolinks <http://...> keep their address;
// - lower-case HTML tags of a small set (tables, line breaks, emphasis, sub/superscripts,
//   lists, paragraphs) are kept without attributes other than colspan/rowspan; <div>, <col>,
//   <colgroup> and comments are dropped; anything else that looks like a tag is text.
QString InlineToHtml(QStringView markdown, const ImageHandler &images = {});

// The same conversion with every tag removed and the entities of "<", ">" and "&" decoded
// except "&lt;": plain text for titles and terms.
QString InlineToPlain(QStringView markdown);

// Removes all HTML tags from a converted text.
QString StripTags(const QString &html);

// Runs of white space (including line breaks) collapsed into one space, ends trimmed.
// No-break spaces count as white space.
QString Simplified(const QString &text);

// Replaces "<" that begins an upper-case tag name (such as "<TITLE>" or "</BODY>") with
// "&lt;": the last guard before a value is written into a tagged document.
QString GuardTaggedValue(const QString &value);

} // namespace kestrix::convert
