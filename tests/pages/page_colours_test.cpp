#include "app/session.h"
#include "navigation/nav_tree.h"
#include "navigation/tree_builder.h"
#include "options/reading_options.h"
#include "pages/page_frame.h"
#include "pages/page_service.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QRegularExpression>

#include <cmath>

using namespace kestrix;
using namespace kestrix::test;

namespace {

// The relative luminance of a colour and the contrast ratio of two, as accessibility
// guidelines define them.
double luminance(const QColor &colour)
{
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

double contrast(const QString &a, const QString &b)
{
    const QColor first(a);
    const QColor second(b);
    EXPECT_TRUE(first.isValid() && second.isValid()) << a.toStdString() << b.toStdString();
    const double l1 = luminance(first);
    const double l2 = luminance(second);
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

// The value of a property in the first rule of a style text whose selector is exactly the one
// given.
QString ruleValue(const QString &style, const QString &selector, const QString &property)
{
    const QRegularExpression rule("(?:^|[{}>])" + QRegularExpression::escape(selector) +
                                  "\\{([^}]*)\\}");
    const QRegularExpressionMatch match = rule.match(style);
    EXPECT_TRUE(match.hasMatch()) << selector.toStdString();
    const QRegularExpression value("(?:^|;)" + QRegularExpression::escape(property) +
                                   ":([^;!]+)");
    return value.match(match.captured(1)).captured(1).trimmed();
}

QString attribute(const QString &tag, const QString &name)
{
    return QRegularExpression(" " + name + "=\"([^\"]*)\"").match(tag).captured(1);
}

} // namespace

TEST(PageColours, TextLinksAndMarksAreReadableInBothSchemes)
{
    // What a page is drawn in: the light scheme from the body tag (marks are yellow under the
    // text's own colour), the dark one from its style.
    const QString body = BodyTag();
    const QString dark = DarkPageStyle();
    const QString darkBackground = ruleValue(dark, "body", "background-color");
    const QString darkText = ruleValue(dark, "body", "color");
    const QString markSelector = "span[style*=\"background-color:yellow\"]";
    const struct
    {
        const char *what;
        QString foreground;
        QString background;
        double least;
    } pairs[] = {
        {"light text", attribute(body, "text"), attribute(body, "bgcolor"), 7},
        {"light link", attribute(body, "link"), attribute(body, "bgcolor"), 4.5},
        {"light visited link", attribute(body, "vlink"), attribute(body, "bgcolor"), 4.5},
        {"light mark", attribute(body, "text"), "#FFFF00", 4.5},
        {"dark text", darkText, darkBackground, 7},
        {"dark link", ruleValue(dark, ":where(a:link,a:visited,a:active)", "color"),
         darkBackground, 4.5},
        {"dark mark", ruleValue(dark, markSelector, "color"),
         ruleValue(dark, markSelector, "background-color"), 4.5},
        // Tables take the text's colour, not the engine's black.
        {"dark table text", ruleValue(dark, "table", "color") == "inherit" ? darkText : "",
         darkBackground, 7},
        {"dark removed words", ruleValue(dark, "html .kx-removed", "color"),
         ruleValue(dark, "html .kx-removed", "background"), 4.5},
        {"dark added words", ruleValue(dark, "html .kx-added", "color"),
         ruleValue(dark, "html .kx-added", "background"), 4.5},
        {"light removed words", LightPageColours().removedText,
         LightPageColours().removedBackground, 4.5},
        {"light added words", LightPageColours().addedText, LightPageColours().addedBackground,
         4.5},
    };
    for (const auto &pair : pairs) {
        EXPECT_GE(contrast(pair.foreground, pair.background), pair.least)
            << pair.what << ": " << pair.foreground.toStdString() << " on "
            << pair.background.toStdString();
    }
    // The dark style holds for the screen only: a printed page is dark on white.
    EXPECT_TRUE(dark.startsWith("<style>@media screen{")) << dark.toStdString();
    EXPECT_TRUE(dark.endsWith("}}</style>"));
}

namespace {

class SchemeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(data.isValid());
        ASSERT_TRUE(session.openContentDatabase());
        ASSERT_EQ(BuildNavigationTree(session.database(), tree, [](int) {},
                                      [](const QString &) {}),
                  QString());
    }

    QString page(const PageAddress &address, bool dark)
    {
        ReadingOptions options;
        options.dark = dark;
        const PageOutcome outcome = pages.render(address, options);
        EXPECT_TRUE(outcome.ok()) << outcome.error.toStdString();
        return QString::fromUtf8(outcome.page.html);
    }

    static QString policy(const QString &page)
    {
        return QRegularExpression("<meta http-equiv=\"Content-Security-Policy\" content=\"[^\"]*\">")
            .match(page)
            .captured(0);
    }

    SampleDataFolder data;
    Session session{data.path()};
    NavTree tree;
    PageService pages{session.database(), tree, session.aimImagesFolder()};
};

} // namespace

TEST_F(SchemeFixture, EveryKindOfPageIsServedInTheSchemeAskedFor)
{
    const QString style = DarkPageStyle();
    const PageAddress addresses[] = {
        PageAddress{},
        PageAddress{PageAddress::Kind::Node, "FARTOP"},
        PageAddress{PageAddress::Kind::Node, "AIMTOP"},
        PageAddress{PageAddress::Kind::Results, {}, {}, "pilot", 1},
    };
    for (const PageAddress &address : addresses) {
        const QString light = page(address, false);
        const QString dark = page(address, true);
        EXPECT_FALSE(light.contains(style)) << address.key.toStdString();
        // The style is in the head, before any content can close it.
        EXPECT_GT(dark.indexOf(style), 0) << address.key.toStdString();
        EXPECT_LT(dark.indexOf(style), dark.indexOf("</HEAD>"));
        // The page policy is as strict in either scheme (the home page's script nonce is made
        // once per scheme).
        const QString lightPolicy = policy(light);
        ASSERT_FALSE(lightPolicy.isEmpty());
        EXPECT_EQ(QString(lightPolicy).remove(QRegularExpression("'nonce-[^']*'")),
                  QString(policy(dark)).remove(QRegularExpression("'nonce-[^']*'")));
    }
    // The home page of each scheme is made once, its failure told once.
    EXPECT_EQ(page(PageAddress{}, true), page(PageAddress{}, true));

    const QString error = QString::fromUtf8(PageService::ErrorPage("<gone>", true));
    EXPECT_TRUE(error.contains(style));
    EXPECT_TRUE(error.contains("&lt;gone&gt;"));
    EXPECT_FALSE(QString::fromUtf8(PageService::ErrorPage("gone")).contains(style));
}
