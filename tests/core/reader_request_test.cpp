#include "app/reader_request.h"

#include <gtest/gtest.h>

using namespace kestrix;

namespace {

using Kind = ReaderRequest::Kind;

std::string describe(const QList<ReaderRequest> &requests)
{
    QStringList parts;
    for (const ReaderRequest &request : requests)
        parts << QString::number(int(request.kind)) + ":" + request.text;
    return parts.join(" | ").toStdString();
}

} // namespace

TEST(ReaderRequests, CitationsAndAddressesAreRequestsAndAnythingElseIsRefusedByName)
{
    const struct
    {
        QStringList positional;
        QList<ReaderRequest> requests;
        const char *error; // a part of the refusal; nullptr: none
    } cases[] = {
        {{}, {}, nullptr},
        {{"RESTARTED"}, {}, nullptr},
        {{"14 CFR 91.103"}, {{Kind::Search, "14 CFR 91.103"}}, nullptr},
        {{"AIM 4-1-20"}, {{Kind::Search, "AIM 4-1-20"}}, nullptr},
        {{"91.103", "RESTARTED"}, {{Kind::Search, "91.103"}}, nullptr},
        {{"kestrix:/node/SJBAC#p-b-1"},
         {{Kind::OpenAddress, "kestrix:/node/SJBAC#p-b-1"}},
         nullptr},
        {{"kestrix:/home"}, {{Kind::OpenAddress, "kestrix:/home"}}, nullptr},
        {{"kestrix:/changes"}, {{Kind::OpenAddress, "kestrix:/changes"}}, nullptr},
        {{"KESTRIX:14%20CFR%2091.103"}, {{Kind::Search, "14 CFR 91.103"}}, nullptr},
        {{"kestrix:AIM 4-1-20"}, {{Kind::Search, "AIM 4-1-20"}}, nullptr},
        // Another word, even the restart's mark in other letters, is no request.
        {{"restarted"}, {}, "unknown argument \"restarted\""},
        {{"14 CFR 91.103", "NOPE"}, {}, "unknown argument \"NOPE\""},
        {{"--"}, {}, "unknown argument \"--\""},
        {{"kestrix:/results/0?q=pilot"}, {}, "is not the address of a page"},
        {{"kestrix:/picture/aim/fig1.png"}, {}, "is not the address of a page"},
        {{"kestrix:/nowhere"}, {}, "is not the address of a page"},
        {{"kestrix:hello"}, {}, "\"kestrix:hello\" does not name a citation"},
        {{"kestrix:"}, {}, "\"kestrix:\" is not a kestrix: address"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.positional.join(" ").toStdString());
        const ReaderRequests read = ParseReaderRequests(std::nullopt, std::nullopt, c.positional);
        if (c.error) {
            EXPECT_TRUE(read.error.contains(c.error)) << read.error.toStdString();
        } else {
            EXPECT_TRUE(read.error.isEmpty()) << read.error.toStdString();
            EXPECT_EQ(read.requests, c.requests) << describe(read.requests);
        }
    }
}

TEST(ReaderRequests, OpenAndSearchComeFirstAndAnEmptyKeyIsRefused)
{
    const ReaderRequests read =
        ParseReaderRequests(QString(" FARTOP "), QString("pilot"), {"AIM 4-1-20"});
    EXPECT_TRUE(read.error.isEmpty());
    const QList<ReaderRequest> expected{
        {Kind::OpenKey, "FARTOP"}, {Kind::Search, "pilot"}, {Kind::Search, "AIM 4-1-20"}};
    EXPECT_EQ(read.requests, expected) << describe(read.requests);
    EXPECT_TRUE(ParseReaderRequests(QString("  "), std::nullopt, {}).error.contains("--open"));
}

TEST(ReaderRequests, TravelAsTextsAndOnlyKnownOnesComeBack)
{
    const QList<ReaderRequest> requests{{Kind::OpenKey, "SJBAC"},
                                        {Kind::OpenAddress, "kestrix:/home"},
                                        {Kind::Search, "two words\nand a line"}};
    EXPECT_EQ(DecodeReaderRequests(EncodeReaderRequests(requests)), requests);
    EXPECT_EQ(DecodeReaderRequests({}), QList<ReaderRequest>());
    EXPECT_FALSE(DecodeReaderRequests({"open"}));
    EXPECT_FALSE(DecodeReaderRequests({"delete", "kestrix.dat"}));
}
