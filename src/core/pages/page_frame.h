#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrix {

class NavNode;
struct ReadingOptions;

// The head of every generated page. The plain form declares charset=UTF-8 (such pages are
// re-encoded and can be highlighted); the menu form embeds the menu style sheet and the home
// page script from the page folder. Unless omitBody, the body tag follows.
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
QString BreadcrumbHTML(const NavNode *node);

// A page file being written: lines ended by CR LF, UTF-8 without a byte-order mark (the
// finaliser adds it).
class PageFileWriter
{
public:
    explicit PageFileWriter(const QString &path);
    ~PageFileWriter();
    bool isOpen() const;
    void writeLine(const QString &line);
    // Closes the file; false when anything could not be written.
    bool close();
    QString errorString() const;

private:
    struct Private;
    Private *d;
};

// Writes a content page: head, font line, breadcrumb, the body lines and (unless empty) the
// closing line. Returns false with error set when the file could not be written.
bool WriteContentPage(const QString &path, const ReadingOptions &options, const QString &breadcrumb,
                      const QStringList &bodyLines, const QString &closingLine, QString *error);

} // namespace kestrix
