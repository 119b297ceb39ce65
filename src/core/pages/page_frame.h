#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "options/reading_options.h"

namespace kestrix {

class NavNode;
struct ReadingOptions;

// The head of every generated page. The plain form declares charset=UTF-8 (such pages are
// re-encoded and can be highlighted); the menu form embeds the menu style sheet and the home
// page script (its tag carries scriptNonce). policyMeta, when given, opens the head. Unless
// omitBody, the body tag follows.
QString PageHead(bool omitBody, bool menuPage, const QString &policyMeta = QString(),
                 const QString &scriptNonce = QString());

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
