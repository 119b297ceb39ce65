/*
 * Builds the home page as one HTML string: the body tag and the top menu, then a scrolling div
 * holding the header picture, a contents list, headed sections of fixed text and a closing script.
 * Each heading carries the anchor that a "#NAME" entry of the contents list points to. The only
 * text read from the data is the data date; outside links use the product and help desk addresses.
 * The layout depends on the page script: the body does not scroll, the inner div does, and the
 * resize and scroll attributes call functions whose javascript: forms HomePageHandlers lists.
 */
#include "home_page.h"

#include "navigation/page_address.h"
#include "options/reading_options.h"
#include "page_frame.h"
#include "page_writer.h"
#include "top_menu.h"
#include "updates/data_date.h"
#include "util/product.h"

namespace kestrix {

namespace {

// Each helper below opens this font inside its paragraph and closes it there; the contents list
// opens and closes it by hand.
const QString kFont = QStringLiteral("<font face=\"Verdana, Arial, Helvetica, sans-serif\" "
                                     "size=\"-1\">");

QString paragraph(const QString &text)
{
    return QStringLiteral("<p>") + kFont + text + QStringLiteral("</font></p>");
}

// The anchor name is what a contents entry such as "#UPTODATE" jumps to, so the two must be
// spelled alike.
QString heading(const QString &anchor, const QString &text)
{
    return QStringLiteral("<p><a name=\"%1\"></a>%2<b>%3</b></font></p>").arg(anchor, kFont, text);
}

// target="_blank" asks for a new browsing context, so outside addresses do not replace the page in
// the content area.
QString outsideLink(const QString &address, const QString &text)
{
    return QStringLiteral("<a href=\"%1\" target=\"_blank\">%2</a>").arg(address, text);
}

// One of the interface pictures the windows draw.
QString picture(const QString &name, const QString &extra = QString())
{
    // extra goes in unchanged after src, so " border=\"1\"" gives <img src="..." border="1">; it
    // must begin with a space.
    return QStringLiteral("<img src=\"%1\"%2>")
        .arg(PictureAddress(QStringLiteral("ui"), name).toString(), extra);
}

} // namespace

// The first two strings are exactly the handlers written into the onresize and onscroll attributes
// of HomePageBody; a change to one must be made to the other.
QStringList HomePageHandlers()
{
    return {QStringLiteral("javascript:resizeWindow()"),
            QStringLiteral("javascript:scrollWindow()"), QStringLiteral("javascript:return false")};
}

QString ProductWebAddress()
{
    return product::WebAddress();
}

QString HelpDeskAddress()
{
    return product::HelpDeskAddress();
}

// menuError goes only to TopMenu; a menu failure still yields a page, with whatever TopMenu
// returned.
QString HomePageBody(Database &db, const QString &scriptNonce, QString *menuError)
{
    // The body is kept from scrolling; maindiv below does the scrolling, so the top menu stays in
    // view.
    QString body = BodyTag(QStringLiteral(
        " onresize='javascript:resizeWindow()' style='overflow:hidden' topmargin=\"0\""));
    body += TopMenu(db, menuError);
    // The tables opened here are closed only at the end of the body, along with this div and the
    // inner one.
    body += QStringLiteral("<div id='maindiv' onscroll=\"javascript:scrollWindow()\" "
                           "style='overflow-x:auto;overflow-y:scroll'><div id='maininnerdiv'>"
                           "<table width=\"100%\" border=\"0\" cellspacing=\"2\" "
                           "cellpadding=\"2\"><tr><td>");
    body += QStringLiteral("<table width=\"100%\" border=\"0\" cellspacing=\"1\" cellpadding=\"2\">"
                           "<tr valign=\"top\"><td align=\"left\">") +
            picture(QStringLiteral("kx_header.bmp")) + QStringLiteral("</td></tr></table>");

    body += paragraph(QStringLiteral("<b>Welcome to Kestrix!</b>"));
    body += paragraph(QStringLiteral(
        "Kestrix is written for the people who work with the aviation rules every day: pilots, "
        "air traffic controllers, engineers, mechanics, dispatchers, airport staff and managers. "
        "It puts the Federal Aviation Regulations (all of Title 14), the Aeronautical "
        "Information Manual and the Pilot/Controller Glossary a click away, and it holds much "
        "more of the regulations than the printed FAR/AIM books do."));
    // "~UPDCHANGES" is a link code that opens another page; the other entries are anchors on this
    // page.
    body += QStringLiteral("<ul>") + kFont +
            QStringLiteral("<li><a href=\"#UPTODATE\">Is it up to date?</a></li>"
                           "<li><a href=\"~UPDCHANGES\">What changed in the last update</a></li>"
                           "<li><a href=\"#QUALITY\">Data Quality</a></li>"
                           "<li><a href=\"#INSTRUCTIONS\">Instructions</a></li>"
                           "<li><a href=\"#SOFTWARE\">More Aviation Apps</a></li>"
                           "<li><a href=\"#TECHSUPPORT\">Support</a></li></font></ul>");

    body += heading(QStringLiteral("UPTODATE"), QStringLiteral("Is it up to date?"));
    body += paragraph(QStringLiteral(
        "The regulations change often, and not on a fixed schedule. We update the program and "
        "its data every three to six months, depending on how much has changed."));
    // The date of the data this reader holds, so the reader can judge how current it is, and
    // what the edition year beside the name in the banner is, so the two are not taken for
    // one another.
    const QString dataDate = DataDateText(db);
    // The date comes from the data, so it is escaped; with no date the paragraph is left out.
    if (!dataDate.isEmpty())
        body += paragraph(
            dataDate.toHtmlEscaped() +
            QStringLiteral(". The texts in this reader are those of that date, shown under the "
                           "name in the banner. The year beside the name (such as 2026-27) is "
                           "the reader's edition, the season it is made for, not the date of "
                           "the texts."));

    body += heading(QStringLiteral("QUALITY"), QStringLiteral("Quality of Data / Disclaimer"));
    body += paragraph(QStringLiteral(
        "Kestrix is a best-effort service. Its texts are very likely to be accurate, but we "
        "cannot promise that they are complete or current, and we give no warranty that they "
        "fit any particular purpose. Where the smallest change matters, as in space flight, "
        "legal proceedings or the design of avionics, do not use Kestrix as your primary "
        "source."));

    body += heading(QStringLiteral("INSTRUCTIONS"), QStringLiteral("Instructions for Use"));
    body += paragraph(QStringLiteral(
        "Click an item of the tree on the left to open it in the content area on the right. "
        "The search box searches the FARs, the AIM and the PCG at once."));
    body += paragraph(QStringLiteral(
        "The content area has several tabs at the bottom of the window. The tab on top receives "
        "every search and every page you open, so you can, for example, keep one part in one "
        "tab and compare it with another part in the next tab."));
    body += QStringLiteral("<p align=\"center\">") +
            picture(QStringLiteral("kx_help.bmp"), QStringLiteral(" border=\"1\"")) +
            QStringLiteral("</p>");
    body += paragraph(QStringLiteral(
        "Two buttons sit at the upper left of the content area. The upper one prints the page "
        "through the browser (smaller fonts print better). The lower one opens the options, "
        "where you choose the font (a change shows from the next page you open; some AIM text "
        "keeps its own font) and the bookmark mode for the FARs, which opens a section inside "
        "its whole part."));
    body += paragraph(QStringLiteral("<b>Tip: press Ctrl+F to find words in the page you are "
                                     "reading; Enter and Shift+Enter go to the next and previous "
                                     "match, Escape closes the find bar.</b>"));

    body += heading(QStringLiteral("TECHSUPPORT"), QStringLiteral("Obtaining Technical Support"));
    // The help desk address comes from HelpDeskAddress, like the suggestion line below.
    body += paragraph(QStringLiteral("Our online %1 answers questions about Kestrix and keeps a "
                                     "list of frequently asked questions.")
                          .arg(outsideLink(HelpDeskAddress(), QStringLiteral("help desk"))));

    body += heading(QStringLiteral("IMPROVEMENT"), QStringLiteral("Suggestion for Improvement"));
    body += paragraph(QStringLiteral("We welcome your suggestions, through the %1 or the %2.")
                          .arg(outsideLink(ProductWebAddress(), QStringLiteral("Kestrix web page")),
                               outsideLink(HelpDeskAddress(), QStringLiteral("help desk"))));

    body += heading(QStringLiteral("SOFTWARE"), QStringLiteral("More AviationApps"));
    body += paragraph(QStringLiteral("Orvandel Aviation makes further applications for pilots "
                                     "and controllers; see %1.")
                          .arg(outsideLink(ProductWebAddress(), QStringLiteral("our web site"))));

    body += QStringLiteral("<p>&nbsp;</p><p align=\"center\"><font face=\"Arial, Helvetica, "
                           "sans-serif\"><b>Good luck and blue skies!</b></font></p>");
    body += QStringLiteral("<table width=\"70%\" align=\"center\"><tr><td align=\"center\">"
                           "<font face=\"Verdana, Arial, Helvetica, sans-serif\" size=\"-2\">"
                           "Orvandel Aviation is affiliated with the organisations below; they "
                           "do not endorse its products.</font><br>") +
            picture(QStringLiteral("kx_orgs.bmp")) + QStringLiteral("</td></tr></table>");
    // The literal closes the script element itself, so ScriptTag must return only its opening tag;
    // calling resizeWindow() here sizes the layout once when the page loads, before any resize
    // event.
    body += QStringLiteral("</td></tr></table></div></div>") + ScriptTag(scriptNonce) +
            QStringLiteral("resizeWindow()</script></body></html>");
    return body;
}

} // namespace kestrix
