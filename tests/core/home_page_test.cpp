/*
 * Tests the home page's top menu, the page itself and the line that gives the date of the data.
 * TopMenu is checked on a ContentFixture database filled per test. addSources adds numbered
 * glossary sources, and two helpers read the returned HTML: groupLabels lists the glossary group
 * captions, and balanced compares counts of opening and closing tags. The page tests go through
 * PageService::render, whose PageOutcome holds the HTML, its address and any warning. DataDateText
 * is checked both on raw version strings and on a database's VERSION table.
 */
#include "app/session.h"
#include "navigation/nav_tree.h"
#include "options/reading_options.h"
#include "pages/home_page.h"
#include "pages/page_service.h"
#include "pages/top_menu.h"
#include "support/test_support.h"
#include "updates/data_date.h"
#include "util/file_utils.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

using namespace kestrix;
using namespace kestrix::test;

namespace {

// Inserts sources with IDs 1 to count, padding the number in the name to two digits, so ID 9 is
// named "Glossary 09 (Agency)". An ASSERT failure in this void helper returns only from the
// helper, and the calling test goes on.
void addSources(Database &db, int count)
{
    for (int i = 1; i <= count; ++i) {
        Statement add(db, "INSERT INTO tblDefSources (ID, Source) VALUES (?, ?)");
        add.bind(1, i);
        add.bind(2, QString("Glossary %1 (Agency)").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(add.exec());
    }
}

// The text between the group's label and the end of its list.
QStringList groupLabels(const QString &menu)
{
    QStringList labels;
    // Collects the captions of the glossary groups in menu order. The pattern is static, so it is
    // compiled once.
    static const QRegularExpression label("<span>(Glossaries \\d+ to \\d+)</span>");
    for (auto it = label.globalMatch(menu); it.hasNext();)
        labels << it.next().captured(1);
    return labels;
}

bool balanced(const QString &menu)
{
    // "<li" is counted rather than "<li>" so that items carrying a class or id are matched too.
    // Equal counts do not prove correct nesting.
    return menu.count("<ul>") == menu.count("</ul>") && menu.count("<li") == menu.count("</li>") &&
           menu.count("<div") == menu.count("</div>");
}

} // namespace

TEST(TopMenu, CorporaAndGlossaryGroupsOfTen)
{
    ContentFixture f;
    ASSERT_TRUE(f.db.exec(
        "INSERT INTO Chapter (PID, VolumeID, ChapterName, ChapterDescription) VALUES "
        "(1, 1, 'I', 'FAA'), (2, 1, 'II', 'No parts');"
        "INSERT INTO Part (ChapterID, Part) VALUES (1, '1'), (1, '10'), (1, '2');"
        "INSERT INTO AIM_CONTENTS (ContentsID, ChapterNumber, Title, Description) VALUES "
        "(1, 1, 'Chapter 1', 'Air Navigation'), (2, 2, 'Chapter' || char(13, 10) || '2', 'ATC');"
        "INSERT INTO PCG (PCGTermIDm, Letter, Term) VALUES (1, 'B', 'BRAVO'), (2, 'A', 'ALPHA');"));
    addSources(f.db, 23);
    QString error;
    // TopMenu reports failure through the optional error string.
    const QString menu = TopMenu(f.db, &error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(menu.startsWith("<div id='topdiv'><div id='cssmenu'><ul>"));
    EXPECT_TRUE(balanced(menu));
    // The range is "1 to 10" from parts '1', '10' and '2', so it is taken by number. In text
    // order, '2' would be last.
    EXPECT_TRUE(menu.contains("<li><a href='~CB' class='last'><span>Volume I - Parts 1 to 10"
                              "</span></a></li>"));
    EXPECT_FALSE(menu.contains("~CC")); // a chapter without parts is not listed
    // The CR LF inside the title passes into the menu unchanged.
    EXPECT_TRUE(menu.contains("<li><a href='~AIMCONC' class='last'><span>Chapter\r\n2 - ATC"));
    EXPECT_TRUE(menu.contains("href='~PCGLETA'><span>A</span>"));
    EXPECT_TRUE(menu.contains("<li class='has-sub' id='lastmainitem'><a href='~DEFTOP'>"));
    // Twenty-three sources split into groups of ten, and the last group holds the remaining three.
    EXPECT_EQ(groupLabels(menu),
              (QStringList{"Glossaries 1 to 10", "Glossaries 11 to 20", "Glossaries 21 to 23"}));
    // The last source of each group has class 'last'. Its caption drops the parenthesised part but
    // keeps the space before it, giving "Glossary 10 ".
    for (int last : {10, 20, 23})
        EXPECT_TRUE(menu.contains(QString("<a href='~DEFSOURCE%1' class='last'><span>Glossary %2 "
                                          "</span>")
                                      .arg(last)
                                      .arg(last)))
            << last;
    // The link uses the numeric ID, DEFSOURCE9, while the caption keeps the zero-padded name.
    EXPECT_TRUE(menu.contains("<a href='~DEFSOURCE9'><span>Glossary 09 </span>"));
}

TEST(TopMenu, TenOrNoSources)
{
    ContentFixture f;
    // With no sources, the glossary submenu is an empty list and the tags still balance.
    EXPECT_TRUE(groupLabels(TopMenu(f.db)).isEmpty());
    EXPECT_TRUE(balanced(TopMenu(f.db)));
    EXPECT_TRUE(TopMenu(f.db).contains("Aviation Glossaries</nobr></span></a><ul></ul></li>"));
    addSources(f.db, 10);
    // Exactly ten sources make one group, with no second, empty group.
    EXPECT_EQ(groupLabels(TopMenu(f.db)), QStringList{"Glossaries 1 to 10"});
}

TEST(TopMenu, FailureGivesNoMenuAndAMessage)
{
    ContentFixture f;
    ASSERT_TRUE(f.db.exec("DROP TABLE AIM_CONTENTS"));
    QString error;
    // On failure the menu is an empty string, and error ends with the procedure reference.
    EXPECT_EQ(TopMenu(f.db, &error), QString());
    EXPECT_TRUE(error.endsWith("on line 250 in procedure TopMenu of Form frmParse"));
}

TEST(HomePage, PageWithMenuSectionsAndPictures)
{
    ContentFixture f;
    NavTree tree;
    PageService pages(f.db, tree, f.folder());
    // A default PageAddress renders the home page, and the outcome's address is given as
    // HomeAddress.
    const PageOutcome home = pages.render(PageAddress{}, ReadingOptions());
    ASSERT_TRUE(home.ok());
    EXPECT_TRUE(home.warning.isEmpty());
    EXPECT_EQ(home.page.address, HomeAddress());
    const QByteArray bytes = home.page.html;
    EXPECT_TRUE(bytes.startsWith("<HTML><TITLE>"));
    const QString text = QString::fromUtf8(bytes);
    // The menu's style sheet and the layout script are inside the page.
    EXPECT_TRUE(text.contains("#cssmenu .has-sub:hover > ul { display: block; }"));
    EXPECT_TRUE(text.contains("function resizeWindow()"));
    for (const char *anchor :
         {"UPTODATE", "QUALITY", "INSTRUCTIONS", "TECHSUPPORT", "IMPROVEMENT", "SOFTWARE"})
        EXPECT_TRUE(text.contains(QString("<a name=\"%1\"></a>").arg(anchor))) << anchor;
    for (const char *picture : {"kx_header.bmp", "kx_help.bmp", "kx_orgs.bmp"})
        EXPECT_TRUE(text.contains(QString("src=\"kestrix:/picture/ui/%1\"").arg(picture)))
            << picture;
    EXPECT_TRUE(text.contains("Ctrl+F"));
    // The page ends with a script carrying a 24-character nonce of word characters or hyphens that
    // calls resizeWindow, followed by CR LF.
    EXPECT_TRUE(text.contains(QRegularExpression(
        "<script nonce=\"[\\w-]{24}\">resizeWindow\\(\\)</script></body></html>\r\n$")));
    // Only the program's own scripts run: the policy names their nonce and handlers, and
    // pictures come from the reader's own scheme alone.
    EXPECT_TRUE(text.contains("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                              "'none'; img-src kestrix: data:;"));
    // Exactly two script elements carry the nonce, and the closing call above is one of them.
    EXPECT_EQ(text.count("<script nonce="), 2);
    // The page is made once: every tab's first page is the same.
    EXPECT_EQ(pages.render(HomeAddress(), ReadingOptions()).page.html, bytes);

    // Without its menu the page still comes, and says once why the menu is missing.
    ContentFixture broken;
    // Dropping Chapter makes the menu fail without stopping the page.
    ASSERT_TRUE(broken.db.exec("DROP TABLE Chapter"));
    PageService brokenPages(broken.db, tree, broken.folder());
    const PageOutcome bare = brokenPages.render(HomeAddress(), ReadingOptions());
    ASSERT_TRUE(bare.ok());
    EXPECT_FALSE(bare.warning.isEmpty());
    EXPECT_FALSE(bare.page.html.contains("cssmenu'"));
    // The warning comes only with this service's first render. The second render returns the page
    // already made, without it.
    EXPECT_TRUE(brokenPages.render(HomeAddress(), ReadingOptions()).warning.isEmpty());
}

TEST(HomePage, TellsTheDateOfTheData)
{
    // Stored versions as the update service writes them; none or no date: no date is told.
    const struct
    {
        QString version;
        QString text;
    } cases[] = {
        {"01/15/2021 00:00:00", "Data of 15 Jan 2021"},
        {"2021-03-04 05:06:07", "Data of 4 Mar 2021"},
        {" 3/4/2021 ", "Data of 4 Mar 2021"},
        {"not a date", ""},
        {"", ""},
    };
    // A fixed English locale keeps the expected month names independent of the machine's settings.
    const QLocale english(QLocale::English, QLocale::UnitedKingdom);
    for (const auto &c : cases)
        EXPECT_EQ(DataDateText(c.version, english), c.text) << c.version.toStdString();
    // The month's name in the user's language.
    EXPECT_EQ(DataDateText("01/15/2021 00:00:00", QLocale(QLocale::French, QLocale::France)),
              "Data of 15 janv. 2021");

    ContentFixture f;
    // When the date is read from the database, an empty VERSION table gives no date.
    EXPECT_EQ(DataDateText(f.db, english), ""); // an empty VERSION table
    ASSERT_TRUE(f.db.exec("INSERT INTO VERSION (Version) VALUES ('01/15/2021 00:00:00')"));
    EXPECT_EQ(DataDateText(f.db, english), "Data of 15 Jan 2021");
    // The page takes its locale from the default. The default is set back to the system locale at
    // the end so that later tests are not affected.
    QLocale::setDefault(english);
    NavTree tree;
    PageService pages(f.db, tree, f.folder());
    const QString home = QString::fromUtf8(pages.render(PageAddress{}, ReadingOptions()).page.html);
    const qsizetype answer = home.indexOf("<a name=\"UPTODATE\"></a>");
    ASSERT_GE(answer, 0);
    // The date sentence is searched only after the UPTODATE anchor, so it has to sit in that
    // section.
    const qsizetype date = home.indexOf("Data of 15 Jan 2021. The texts in this reader are "
                                        "those of that date",
                                        answer);
    EXPECT_GT(date, answer);
    // The edition year is told apart from the date of the texts.
    EXPECT_GT(home.indexOf("is the reader's edition, the season it is made for, not the date "
                           "of the texts.",
                           date),
              date);
    QLocale::setDefault(QLocale::system());
}
