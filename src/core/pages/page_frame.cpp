#include "page_frame.h"

#include "navigation/nav_tree.h"
#include "navigation/page_display.h"
#include "options/reading_options.h"
#include "util/file_utils.h"

#include <QFile>

namespace kestrix {

QString PageHead(bool omitBody, bool menuPage)
{
    QString head = QStringLiteral("<HTML><TITLE>Orvandel aviation</TITLE><HEAD>\r\n");
    if (menuPage) {
        head += QStringLiteral("<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">"
                               "<style>") +
                ReadTextFile(PageFilePath(QStringLiteral("styles_menu.css"))) +
                QStringLiteral("</style>");
    } else {
        head += QStringLiteral("<META http-equiv=\"Content-Type\" content=\"text/html; "
                               "charset=UTF-8\">\r\n<meta charset='utf-8'>\r\n");
    }
    head += QStringLiteral("\r\n</HEAD>");
    if (menuPage)
        head += QStringLiteral("<script>") +
                ReadTextFile(PageFilePath(QStringLiteral("script_home.js"))) +
                QStringLiteral("</script>");
    if (!omitBody)
        head += QStringLiteral("<body oncontextmenu=\"return false\" bgcolor=\"#FFFFFF\" "
                               "text=\"#000000\" link=\"#000066\" vlink=\"#000066\" "
                               "alink=\"#000066\">");
    return head;
}

QString FontLine(const ReadingOptions &options)
{
    return QStringLiteral("<font face='%1' size='%2'>").arg(options.fontName, options.fontSize);
}

QString ClosingLine()
{
    return QStringLiteral("</Font></BODY></HTML>");
}

QList<Crumb> BreadcrumbTrail(const NavNode *node)
{
    QList<Crumb> trail;
    for (; node; node = node->parent()) {
        trail.append({node->tag.isEmpty() ? node->caption : node->tag,
                      node->key.isEmpty() ? QString() : QLatin1Char('~') + node->key});
    }
    return trail;
}

namespace {

QString separator(const QString &picture)
{
    return QStringLiteral("<img border=0 align=absmiddle src=\"") + PageFolderUrl(picture) +
           QStringLiteral("\">");
}

} // namespace

QString BreadcrumbHTML(const NavNode *node)
{
    const QList<Crumb> trail = BreadcrumbTrail(node);
    const int n = static_cast<int>(trail.size());
    const QString home = PageFolderUrl(QStringLiteral("nav_home.bmp"));
    const QString homeRolled = PageFolderUrl(QStringLiteral("nav_home_rolled.bmp"));
    const QString sep = separator(QStringLiteral("nav_sep.bmp"));
    const QString sep2 = separator(QStringLiteral("nav_sep2.bmp"));

    QString html = QStringLiteral(
        "<style>.breadcrumb {color:#00FFFF;font-family:Segoe UI, Verdana;font-size:12pt;"
        "padding-left:7px}.breadcrumb a, .breadcrumb a:visited {color:#FFFFFF; "
        "text-decoration:none;}.breadcrumb a:hover {color: #CAFFFF;}</style>");
    html += QStringLiteral("<table border=0 VALIGN=MIDDLE WIDTH=\"100%\" BGCOLOR=\"#3c618e\">"
                           "<tr><td>");
    html += QStringLiteral("<table border=0 VALIGN=MIDDLE WIDTH=\"100%\" BGCOLOR=\"#3c618e\" "
                           "style='margin-top:5 px;margin-left:5 px;margin-bottom:5 px'>");
    for (int i = n; i >= 1; --i) {
        const Crumb &crumb = trail.at(i - 1);
        const int depth = n - i;
        if (i == n) {
            html += QStringLiteral("<tr><td VALIGN=MIDDLE style='width:20px'><nobr>"
                                   "<a href='~GOHOME'><img border=0 src=\"") +
                    home + QStringLiteral("\" onmouseover=\"javascript:this.src='") + homeRolled +
                    QStringLiteral("'\" onmouseout=\"javascript:this.src='") + home +
                    QStringLiteral("'\"></a>&nbsp;&nbsp;") + sep + QStringLiteral("</nobr></td>");
        } else {
            html += QStringLiteral("<tr><td>&nbsp;</td>");
        }
        html += QStringLiteral("<td class=\"breadcrumb\" VALIGN=MIDDLE>");
        if (!crumb.link.isEmpty() && i > 1) {
            html += QStringLiteral("<a href=\"%1\" style=\"font-size:%2 pt\">%3</a>")
                        .arg(crumb.link)
                        .arg(13 - depth)
                        .arg(crumb.caption);
        } else {
            html += QStringLiteral("<span style=\"font-size:%1 pt\">%2</span>")
                        .arg(13 - depth)
                        .arg(crumb.caption);
        }
        if (i > 1)
            html += QStringLiteral("&nbsp;&nbsp;") + (i == n ? sep : sep2);
        html += QStringLiteral("</td></tr>");
        if (crumb.link.isEmpty())
            break;
    }
    html += QStringLiteral("</table></td></tr></table><hr style='width:100%'>"
                           "<div style='display:none'>{{{ENDOFBREADCRUMB}}}</div>");
    return html;
}

struct PageFileWriter::Private
{
    QFile file;
    bool failed = false;
};

PageFileWriter::PageFileWriter(const QString &path) : d(new Private)
{
    d->file.setFileName(path);
    d->failed = !d->file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

PageFileWriter::~PageFileWriter()
{
    delete d;
}

bool PageFileWriter::isOpen() const
{
    return d->file.isOpen();
}

void PageFileWriter::writeLine(const QString &line)
{
    if (d->failed)
        return;
    const QByteArray bytes = line.toUtf8() + "\r\n";
    if (d->file.write(bytes) != bytes.size())
        d->failed = true;
}

bool PageFileWriter::close()
{
    if (d->file.isOpen()) {
        d->file.close();
        if (d->file.error() != QFileDevice::NoError)
            d->failed = true;
    }
    return !d->failed;
}

QString PageFileWriter::errorString() const
{
    return d->file.errorString();
}

bool WriteContentPage(const QString &path, const ReadingOptions &options, const QString &breadcrumb,
                      const QStringList &bodyLines, const QString &closingLine, QString *error)
{
    PageFileWriter writer(path);
    writer.writeLine(PageHead(false, false));
    writer.writeLine(FontLine(options));
    writer.writeLine(breadcrumb);
    for (const QString &line : bodyLines)
        writer.writeLine(line);
    if (!closingLine.isEmpty())
        writer.writeLine(closingLine);
    if (!writer.close()) {
        if (error)
            *error =
                QStringLiteral("Path/File access error: %1 (%2)").arg(path, writer.errorString());
        return false;
    }
    return true;
}

} // namespace kestrix
