// Line, white-space, file-name and user helpers.
#include "libant.h"
#include "support.h"

#include <cstdio>
#include <string>

using kombra_test::ScopedEnv;

namespace {

// strlast points at the last character and gives null for null or empty input; for "abc" that is s
// + 2.
TEST(TextHelpers, StrlastPastWhiteBasename)
{
    EXPECT_EQ(nullptr, strlast(nullptr));
    EXPECT_EQ(nullptr, strlast(""));
    const char *s = "abc";
    EXPECT_EQ(s + 2, strlast(s));

    EXPECT_EQ(nullptr, PastWhite(nullptr));
    const char *w = " \t\n\v\f\rx y";
    // All six C white-space characters are skipped, so the result is the 'x' at offset 6.
    EXPECT_EQ(w + 6, PastWhite(w));
    const char *allWhite = "  ";
    // An all-white string yields its terminator, not null.
    EXPECT_EQ(allWhite + 2, PastWhite(allWhite));

    EXPECT_EQ(nullptr, BasenameOf(nullptr));
    EXPECT_STREQ("c.cfg", BasenameOf("/a/b/c.cfg"));
    EXPECT_STREQ("plain", BasenameOf("plain"));
    // A trailing slash leaves an empty name.
    EXPECT_STREQ("", BasenameOf("/a/b/"));
}

TEST(TextHelpers, IndentCountsTabsAsEight)
{
    EXPECT_EQ(0, IndentOf(nullptr));
    // Each tab adds a flat eight: space then tab is 1 + 8 = 9, and tab then space is 8 + 1 = 9.
    EXPECT_EQ(9, IndentOf(" \tx"));
    EXPECT_EQ(9, IndentOf("\t x"));
    EXPECT_EQ(3, IndentOf("   "));
}

TEST(TextHelpers, MfgetsDropsOneNewline)
{
    kombra_test::TempDir dir;
    kombra_test::WriteFile(dir.file("f"), "one\n\ntwo");
    FILE *in = std::fopen(dir.file("f").c_str(), "r");
    ASSERT_NE(nullptr, in);
    char buf[8];
    // Only the one newline is dropped, so the blank line comes back empty, the unterminated last
    // line comes back whole, and end of file gives null.
    EXPECT_STREQ("one", mfgets(buf, sizeof buf, in));
    EXPECT_STREQ("", mfgets(buf, sizeof buf, in));
    EXPECT_STREQ("two", mfgets(buf, sizeof buf, in));
    EXPECT_EQ(nullptr, mfgets(buf, sizeof buf, in));
    std::fclose(in);
}

TEST(SystemHelpers, TempDirectory)
{
    {
        ScopedEnv t("TEMP", std::nullopt);
        // With TEMP unset the directory falls back to /tmp.
        EXPECT_STREQ("/tmp", GetTempDirectory());
    }
    {
        ScopedEnv t("TEMP", "/scratch/me");
        EXPECT_STREQ("/scratch/me", GetTempDirectory());
    }
    ScopedEnv t("TEMP", std::string(600, 'd'));
    // A 600-character TEMP is cut to 254 characters.
    EXPECT_EQ(254u, std::string(GetTempDirectory()).size());
}

TEST(SystemHelpers, UserName)
{
    {
        ScopedEnv u("USER", "alice");
        EXPECT_STREQ("alice", GetUserName());
    }
    {
        ScopedEnv u("USER", std::string(100, 'u'));
        // A 100-character USER is cut to 29.
        EXPECT_EQ(29u, std::string(GetUserName()).size());
    }
    ScopedEnv u("USER", std::nullopt);
    // The password database of the test machine knows the effective user.
    EXPECT_STRNE("", GetUserName());
}

TEST(SystemHelpers, HomeDirectory)
{
    {
        ScopedEnv h("HOME", "/home/x");
        EXPECT_STREQ("/home/x", GetHomeDirectory());
    }
    // Without HOME the result is still an absolute path.
    ScopedEnv h("HOME", std::nullopt);
    ASSERT_NE(nullptr, GetHomeDirectory());
    EXPECT_EQ('/', GetHomeDirectory()[0]);
}

// A step counts the clear lines since it began: those of a step within it,
// not those before it.
TEST(ClearLines, CountSinceTheStepBegan)
{
    kombra_clear_line_given();
    // Both counts are taken after the first clear line, so it counts for neither.
    const unsigned long outer = kombra_clear_lines(), inner = kombra_clear_lines();
    EXPECT_FALSE(kombra_clear_line_since(outer));
    // A line given after both began counts for both.
    kombra_clear_line_given();
    EXPECT_TRUE(kombra_clear_line_since(inner) && kombra_clear_line_since(outer));
    EXPECT_FALSE(kombra_clear_line_since(kombra_clear_lines()));
}

}  // namespace
