#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrix {

class NavNode;
class Session;
struct ReadingOptions;

// The head of every generated page. The plain form declares charset=UTF-8 (such pages are
// re-encoded and can be highlighted); the menu form embeds the menu style sheet and the home
// page script. Unless omitBody, the body tag follows.
QString PageHead(bool omitBody, bool menuPage);

// "<font face='name' size='size'>"
QString FontLine(const ReadingOptions &options);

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
QString BreadcrumbHTML(const NavNode *node, const Session &session);

} // namespace kestrix
