#include "app/session.h"
#include "navigation/page_display.h"
#include "pages/home_page.h"
#include "pages/top_menu.h"
#include "support/test_support.h"
#include "util/file_utils.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

using namespace kestrix;
using namespace kestrix::test;

namespace {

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
    static const QRegularExpression label("<span>(Glossaries \\d+ to \\d+)</span>");
    for (auto it = label.globalMatch(menu); it.hasNext();)
        labels << it.next().captured(1);
    return labels;
}

bool balanced(const QString &menu)
{
    return menu.count("<ul>") == menu.count("</ul>") && menu.count("<li") == menu.count("</li>") &&
           menu.count("<div") == menu.count("</div>");
}

} // namespace

TEST(TopMenu, CorporaAndGlossaryGroupsOfTen)
{
    RecordingInterface ui;
    ContentFixture f;
    ASSERT_TRUE(f.db.exec(
        "INSERT INTO Chapter (PID, VolumeID, ChapterName, ChapterDescription) VALUES "
        "(1, 1, 'I', 'FAA'), (2, 1, 'II', 'No parts');"
        "INSERT INTO Part (ChapterID, Part) VALUES (1, '1'), (1, '10'), (1, '2');"
        "INSERT INTO AIM_CONTENTS (ContentsID, ChapterNumber, Title, Description) VALUES "
        "(1, 1, 'Chapter 1', 'Air Navigation'), (2, 2, 'Chapter' || char(13, 10) || '2', 'ATC');"
        "INSERT INTO PCG (PCGTermIDm, Letter, Term) VALUES (1, 'B', 'BRAVO'), (2, 'A', 'ALPHA');"));
    addSources(f.db, 23);
    const QString menu = TopMenu(f.db, ui);
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_TRUE(menu.startsWith("<div id='topdiv'><div id='cssmenu'><ul>"));
    EXPECT_TRUE(balanced(menu));
    EXPECT_TRUE(menu.contains("<li><a href='~CB' class='last'><span>Volume I - Parts 1 to 10"
                              "</span></a></li>"));
    EXPECT_FALSE(menu.contains("~CC")); // a chapter without parts is not listed
    EXPECT_TRUE(menu.contains("<li><a href='~AIMCONC' class='last'><span>Chapter\r\n2 - ATC"));
    EXPECT_TRUE(menu.contains("href='~PCGLETA'><span>A</span>"));
    EXPECT_TRUE(menu.contains("<li class='has-sub' id='lastmainitem'><a href='~DEFTOP'>"));
    EXPECT_EQ(groupLabels(menu),
              (QStringList{"Glossaries 1 to 10", "Glossaries 11 to 20", "Glossaries 21 to 23"}));
    for (int last : {10, 20, 23})
        EXPECT_TRUE(menu.contains(QString("<a href='~DEFSOURCE%1' class='last'><span>Glossary %2 "
                                          "</span>")
                                      .arg(last)
                                      .arg(last)))
            << last;
    EXPECT_TRUE(menu.contains("<a href='~DEFSOURCE9'><span>Glossary 09 </span>"));
}

TEST(TopMenu, TenOrNoSources)
{
    RecordingInterface ui;
    ContentFixture f;
    EXPECT_TRUE(groupLabels(TopMenu(f.db, ui)).isEmpty());
    EXPECT_TRUE(balanced(TopMenu(f.db, ui)));
    EXPECT_TRUE(TopMenu(f.db, ui).contains("Aviation Glossaries</nobr></span></a><ul></ul></li>"));
    addSources(f.db, 10);
    EXPECT_EQ(groupLabels(TopMenu(f.db, ui)), QStringList{"Glossaries 1 to 10"});
}

TEST(TopMenu, FailureGivesNoMenuAndAMessage)
{
    RecordingInterface ui;
    ContentFixture f;
    ASSERT_TRUE(f.db.exec("DROP TABLE AIM_CONTENTS"));
    EXPECT_EQ(TopMenu(f.db, ui), QString());
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].title, "An Error was occured");
    EXPECT_TRUE(ui.messages[0].text.endsWith("on line 250 in procedure TopMenu of Form frmParse"));
}

TEST(HomePage, FilesWithMenuSectionsAndPictures)
{
    RecordingInterface ui;
    ContentFixture f;
    Session session(f.folder(), ui);
    session.setPageFolder(f.folder());
    ASSERT_TRUE(session.openContentDatabase());
    ASSERT_TRUE(WriteHomePageResources(session));
    ASSERT_TRUE(WriteHomePageFiles(session));
    QFile home(f.folder() + "/farhome.html");
    ASSERT_TRUE(home.open(QIODevice::ReadOnly));
    const QByteArray bytes = home.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF<HTML><TITLE>"));
    const QString text = QString::fromUtf8(bytes);
    // The menu's style sheet and the layout script are inside the page.
    EXPECT_TRUE(text.contains("#cssmenu .has-sub:hover > ul { display: block; }"));
    EXPECT_TRUE(text.contains("function resizeWindow()"));
    for (const char *anchor :
         {"UPTODATE", "QUALITY", "INSTRUCTIONS", "TECHSUPPORT", "IMPROVEMENT", "SOFTWARE"})
        EXPECT_TRUE(text.contains(QString("<a name=\"%1\"></a>").arg(anchor))) << anchor;
    for (const char *picture : {"kx_header.bmp", "kx_help.bmp", "kx_orgs.bmp"})
        EXPECT_TRUE(text.contains(QString("src=\"%1/%2\"").arg(f.folder(), picture))) << picture;
    EXPECT_TRUE(text.contains("Ctrl+F"));
    EXPECT_TRUE(text.contains(QRegularExpression(
        "<script nonce=\"[\\w-]{24}\">resizeWindow\\(\\)</script></body></html>\r\n$")));
    // Only the program's own scripts run: the policy names their nonce and handlers.
    EXPECT_TRUE(text.contains("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                              "'none'; img-src file: data:;"));
    EXPECT_EQ(text.count("<script nonce="), 2);
    QFile frame(f.folder() + "/homeframe.html");
    ASSERT_TRUE(frame.open(QIODevice::ReadOnly));
    EXPECT_EQ(frame.readAll(), bytes);
    EXPECT_TRUE(ui.messages.isEmpty());
}
