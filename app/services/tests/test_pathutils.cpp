#include <gtest/gtest.h>

#include "pathutils.h"

TEST(GetExtension, Cases) {
    struct Case {
        const char* path;
        const char* want;
    } const cases[] = {
        {"/Music/Track.MP3 ", ".mp3"},
        {"/Music/Track", ""},
        {"/my.music/Track", ".music/track"},
        {"", ""},
        {"a.", "."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetExtension(QString::fromUtf8(c.path)), QString::fromUtf8(c.want)) << c.path;
}
