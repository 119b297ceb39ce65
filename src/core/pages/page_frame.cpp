#include "page_frame.h"

#include "term_marks.h"

#include "navigation/nav_tree.h"
#include "navigation/page_address.h"
#include "options/reading_options.h"
#include "util/file_utils.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

namespace kestrix {

namespace {

// A resource of the menu page (its style sheet or script) without blank lines, as the page
// folder's copy reads.
QString pageResource(const QString &name)
{
    return ReadTextFile(QStringLiteral(":/kestrix/pages/") + name);
}

} // namespace

QString ScriptNonce()
{
    QByteArray bytes(18, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                          bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

QString SecurityPolicyMeta(const QStringList &handlers, const QString &scriptNonce)
{
    QString scripts;
    if (!scriptNonce.isEmpty())
        scripts += QStringLiteral(" 'nonce-%1'").arg(scriptNonce);
    if (!handlers.isEmpty()) {
        scripts += QStringLiteral(" 'unsafe-hashes'");
        for (const QString &handler : handlers) {
            scripts +=
                QStringLiteral(" 'sha256-%1'")
                    .arg(QString::fromLatin1(
                        QCryptographicHash::hash(handler.toUtf8(), QCryptographicHash::Sha256)
                            .toBase64()));
        }
    }
    if (scripts.isEmpty())
        scripts = QStringLiteral(" 'none'");
    return QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                          "'none'; img-src kestrix: data:; style-src 'unsafe-inline'; "
                          "script-src%1; form-action 'none'; base-uri 'none'\">")
        .arg(scripts);
}

const PageColours &LightPageColours()
{
    static const PageColours colours{
        QStringLiteral("#FFFFFF"), QStringLiteral("#000000"), QStringLiteral("#000066"),
        QStringLiteral("#FFFF00"), QStringLiteral("#000000"), QStringLiteral("#A40000"),
        QStringLiteral("#FDE7E7"), QStringLiteral("#00591A"), QStringLiteral("#E3F6E6")};
    return colours;
}

const PageColours &DarkPageColours()
{
    static const PageColours colours{
        QStringLiteral("#1B1E23"), QStringLiteral("#E4E6EB"), QStringLiteral("#8AB4F8"),
        QStringLiteral("#FFE14D"), QStringLiteral("#000000"), QStringLiteral("#FFB3B3"),
        QStringLiteral("#4A1F1F"), QStringLiteral("#A8E6B4"), QStringLiteral("#1C3D26")};
    return colours;
}

QString DarkPageStyle()
{
    const PageColours &c = DarkPageColours();
    // The body tag's colours and the changes page's own style are overridden; tables take the
    // text's colour (without a doctype the engine would give them black); links keep the
    // colours bands give them (breadcrumb, menu), as :where() weighs nothing against those.
    // Marks are found by the yellow the highlighter writes.
    return QStringLiteral(
               "<style>@media screen{:root{color-scheme:dark}"
               "body{background-color:%1;color:%2}table{color:inherit}"
               ":where(a:link,a:visited,a:active){color:%3}"
               "span[style*=\"background-color:yellow\"]{background-color:%4 !important;"
               "color:%5}"
               "html .kx-removed{color:%6;background:%7}html .kx-added{color:%8;background:%9}"
               "hr{border-color:#5A6270}}</style>")
        .arg(c.background, c.text, c.link, c.markBackground, c.markText, c.removedText,
             c.removedBackground, c.addedText, c.addedBackground);
}

QString BodyTag(const QString &extraAttributes)
{
    const PageColours &c = LightPageColours();
    return QStringLiteral("<body oncontextmenu=\"return false\"%1 bgcolor=\"%2\" text=\"%3\" "
                          "link=\"%4\" vlink=\"%4\" alink=\"%4\">")
        .arg(extraAttributes, c.background, c.text, c.link);
}

namespace {

// About the width the home page's menu takes on one line.
constexpr int kMenuLineWidth = 860;

} // namespace

QString GeneralPageTitle()
{
    return QStringLiteral("Orvandel aviation");
}

QString PageHead(bool omitBody, bool menuPage, const QString &policyMeta,
                 const QString &scriptNonce, bool dark, const QString &title)
{
    QString head =
        QStringLiteral("<HTML><TITLE>%1</TITLE><HEAD>\r\n")
            .arg(title.isEmpty() ? GeneralPageTitle() : title.simplified().toHtmlEscaped());
    if (!policyMeta.isEmpty())
        head += policyMeta + QStringLiteral("\r\n");
    if (menuPage) {
        head += QStringLiteral("<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">"
                               "<style>") +
                pageResource(QStringLiteral("styles_menu.css")) +
                // The menu stays on one line while the page has room for it; in a narrower
                // window its items wrap, and the pictures shrink to the text's width, instead of
                // pushing the page sideways.
                QStringLiteral("@media (max-width:%1px){#cssmenu{white-space:normal}}"
                               "@media print{#cssmenu{display:none}}"
                               "#maininnerdiv img{max-width:100%;height:auto}</style>")
                    .arg(kMenuLineWidth);
    } else {
        head += QStringLiteral("<META http-equiv=\"Content-Type\" content=\"text/html; "
                               "charset=UTF-8\">\r\n<meta charset='utf-8'>\r\n");
        // Long pages (a whole part) show their first screen at once: the blocks off screen are
        // laid out when they come near. Find, anchors and printing still see every block.
        head += QStringLiteral("<style>.kx-section{content-visibility:auto;"
                               "contain-intrinsic-size:auto 800px}.kx-hit{content-visibility:"
                               "auto;contain-intrinsic-size:auto 60px}");
        // Tables take the text's size instead of the engine's default; lines stay short
        // enough to read (about 100 characters of the default reading size), in print too.
        head += QStringLiteral("table{font-size:inherit}body{max-width:42em}");
        // The reading sizes in points, as the options name them.
        head += ReadingSizeStyle();
        // Paragraph levels below the first, (1), (i), (A) and the italic (1) and (i), are
        // indented step by step.
        head += QStringLiteral(".kx-l1{margin-left:2em}.kx-l2{margin-left:4em}"
                               ".kx-l3{margin-left:6em}.kx-l4{margin-left:8em}"
                               ".kx-l5{margin-left:10em}");
        // The paragraph a page is opened at (a cited "(b)(1)") is marked for a moment: a
        // translucent amber that fades out, over a light page or a dark one alike.
        head += QStringLiteral(":target{animation:kx-cited 2.5s ease-out}"
                               "@keyframes kx-cited{0%,30%{background-color:"
                               "rgba(255,191,0,0.45)}100%{background-color:transparent}}");
        head += TermMarker::style(dark) + QStringLiteral("</style>\r\n");
    }
    if (dark)
        head += DarkPageStyle();
    head += QStringLiteral("\r\n</HEAD>");
    if (menuPage)
        head += ScriptTag(scriptNonce) + pageResource(QStringLiteral("script_home.js")) +
                QStringLiteral("</script>");
    if (!omitBody)
        head += BodyTag();
    return head;
}

QString ScriptTag(const QString &nonce)
{
    return nonce.isEmpty() ? QStringLiteral("<script>")
                           : QStringLiteral("<script nonce=\"%1\">").arg(nonce);
}

QStringList PageHandlers()
{
    return {QStringLiteral("return false")};
}

namespace {

QString interfacePicture(const QString &name)
{
    return PictureAddress(QStringLiteral("ui"), name).toString();
}

} // namespace

QStringList BreadcrumbHandlers()
{
    return {QStringLiteral("javascript:this.src='%1'")
                .arg(interfacePicture(QStringLiteral("nav_home_rolled.bmp"))),
            QStringLiteral("javascript:this.src='%1'")
                .arg(interfacePicture(QStringLiteral("nav_home.bmp")))};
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
    return QStringLiteral("<img border=0 align=absmiddle src=\"") + interfacePicture(picture) +
           QStringLiteral("\">");
}

} // namespace

QString BreadcrumbHTML(const NavNode *node)
{
    const QList<Crumb> trail = BreadcrumbTrail(node);
    const int n = static_cast<int>(trail.size());
    const QString home = interfacePicture(QStringLiteral("nav_home.bmp"));
    const QString homeRolled = interfacePicture(QStringLiteral("nav_home_rolled.bmp"));
    const QString sep = separator(QStringLiteral("nav_sep.bmp"));
    const QString sep2 = separator(QStringLiteral("nav_sep2.bmp"));

    QString html = QStringLiteral(
        "<style>.breadcrumb {color:#00FFFF;font-family:Segoe UI, Verdana;font-size:12pt;"
        "padding-left:7px}.breadcrumb a, .breadcrumb a:visited {color:#FFFFFF; "
        "text-decoration:none;}.breadcrumb a:hover {color: #CAFFFF;}"
        // The band and its pictures are for finding one's way on screen; paper has the
        // title in its footer.
        "@media print{.kx-crumbs{display:none}}</style>");
    html += QStringLiteral("<table class=kx-crumbs border=0 VALIGN=MIDDLE WIDTH=\"100%\" "
                           "BGCOLOR=\"#3c618e\"><tr><td>");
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
    html += QStringLiteral("</table></td></tr></table><hr class=kx-crumbs style='width:100%'>"
                           "<div style='display:none'>{{{ENDOFBREADCRUMB}}}</div>");
    return html;
}

} // namespace kestrix
