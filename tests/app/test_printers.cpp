// How the player's tests show Qt's values in a failure.
#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>

TEST(Printers, AQStringShowsAsItsQuotedText) {
    const struct {
        QString value;
        std::string shown;
    } cases[] = {
        {QString(), R"("")"},
        {QStringLiteral("plain"), R"("plain")"},
        {QStringLiteral("a \"b\"\n\tc"), R"("a \"b\"\n\tc")"},
        // Letters past ASCII: the bytes, then the text as it reads.
        {QString::fromUtf8("caf\xc3\xa9"), std::string(R"("caf\xC3\xA9")") +
                                               "\n    As Text: \"caf\xc3\xa9\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(testing::PrintToString(c.value), c.shown);
    EXPECT_EQ(testing::PrintToString(QStringList{QStringLiteral("x"), QStringLiteral("y")}),
              R"({ "x", "y" })");
}
