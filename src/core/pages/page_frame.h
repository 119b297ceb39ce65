#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "options/reading_options.h"

namespace kestrix {

class NavNode;
struct ReadingOptions;

// The colours pages are drawn in, as "#RRGGBB". Light pages take theirs from the body tag and
// the pages' own styles; dark pages get them from DarkPageStyle, on screen only.
struct PageColours
{
    QString background;
    QString text;
    // Links, visited or not.
    QString link;
    // A search term marked in yellow.
    QString markBackground;
    QString markText;
    // Words an update removed and added.
    QString removedText;
    QString removedBackground;
    QString addedText;
    QString addedBackground;
};
const PageColours &LightPageColours();
const PageColours &DarkPageColours();

// The style that draws a page in the dark colours on screen. Printing keeps the light colours:
// paper is white.
QString DarkPageStyle();

// The body tag of content pages: the light colours, and no context menu of the page's own.
QString BodyTag(const QString &extraAttributes = QString());

// The title of a page that has none of its own ("14 CFR 91.103 Preflight action"), such as
// the home page.
QString GeneralPageTitle();

// The head of every generated page. The plain form declares charset=UTF-8 (such pages are
// re-encoded and can be highlighted); the menu form embeds the menu style sheet and the home
// page script (its tag carries scriptNonce). policyMeta, when given, opens the head. A dark
// page carries DarkPageStyle. Unless omitBody, the body tag follows. title is the page's own
// title; empty gives the general one.
QString PageHead(bool omitBody, bool menuPage, const QString &policyMeta = QString(),
                 const QString &scriptNonce = QString(), bool dark = false,
                 const QString &title = QString());

// The page's Content-Security-Policy: nothing is fetched but pictures and styles, and the only
// script that runs is the program's own: the script elements that carry scriptNonce and the
// event handlers whose text is one of handlers. Script in content never runs.
QString SecurityPolicyMeta(const QStringList &handlers, const QString &scriptNonce);

// A fresh random nonce for one page's script elements.
QString ScriptNonce();
// "<script>", with the nonce when there is one.
QString ScriptTag(const QString &nonce);

// The event handlers of the body tag, and of the breadcrumb's home icon.
QStringList PageHandlers();
QStringList BreadcrumbHandlers();

// The closing line of content pages.
QString ClosingLine();

struct Crumb
{
    QString caption;
    QString link;
};

// From the node up to its root: each node's tag (or caption when it has none) and "~" + key.
QList<Crumb> BreadcrumbTrail(const NavNode *node);

// The breadcrumb band of the node's page, as one line, ending in the hidden end marker.
QString BreadcrumbHTML(const NavNode *node);

} // namespace kestrix
