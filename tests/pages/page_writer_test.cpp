#include "options/reading_options.h"
#include "pages/page_frame.h"
#include "pages/page_writer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace kestrix;
using namespace kestrix::test;

TEST(PageWriter, FramesEachKindOfPage)
{
    ReadingOptions options;
    options.fontName = "Arial";
    options.fontSize = "3";
    const QString head =
        PageHead(false, false, SecurityPolicyMeta(PageHandlers(), QString())) + "\r\n";
    const QString font = "<font face='Arial' size='3'>\r\n";
    const QString crumb = "<crumb>\r\n";

    PageContent content;
    content.lines = {"one", "two"};
    content.closing = ClosingLine();
    EXPECT_EQ(FramePage(content, "<crumb>", options),
              head + font + crumb + "one\r\ntwo\r\n</Font></BODY></HTML>\r\n");

    // An AIM chapter: no font line of its own, no closing line.
    content.fontLine = false;
    content.closing.clear();
    EXPECT_EQ(FramePage(content, "<crumb>", options), head + crumb + "one\r\ntwo\r\n");

    content.fontLine = true;
    content.breadcrumb = false;
    EXPECT_EQ(FramePage(content, "<crumb>", options), head + font + "one\r\ntwo\r\n");

    // The home page: the menu head, then its lines as they are.
    PageContent menu;
    menu.frame = PageContent::Frame::Menu;
    menu.lines = {"<body>home</body>"};
    const QString page = FramePage(menu, "<crumb>", options);
    EXPECT_TRUE(page.startsWith("<HTML><TITLE>Orvandel aviation</TITLE><HEAD>\r\n<meta "
                                "http-equiv=\"Content-Security-Policy\""));
    EXPECT_TRUE(page.contains("#cssmenu")); // the style sheet is inside the page
    EXPECT_TRUE(page.endsWith("\r\n<body>home</body>\r\n"));
    EXPECT_FALSE(page.contains("<crumb>"));
}

TEST(PageWriter, FinalisesInMemory)
{
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        // Blank lines go; every line ends in CR LF.
        {"a\r\n\r\n   \r\nb", "a\r\nb\r\n"},
        // Remains of doubly encoded punctuation become one blank; real letters stay.
        {QStringLiteral(u"it\u00E2\u20AC\u2122s \u00E2\u20AC\u0153q\u00E2\u20AC\u009D"),
         "it s  q \r\n"},
        {QStringLiteral(u"5 \u20AC and \u00E2 stay"),
         QStringLiteral(u"5 \u20AC and \u00E2 stay\r\n")},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FinalisePageText(c.in), c.out) << c.in.toStdString();

    // Only pages that declare their character set are marked.
    const auto upper = [](const QString &text) { return text.toUpper(); };
    EXPECT_EQ(FinalisePageText("charset=UTF-8 pilot", upper), "CHARSET=UTF-8 PILOT\r\n");
    EXPECT_EQ(FinalisePageText("menu pilot", upper), "menu pilot\r\n");
}

