// Small helpers for lines, white space, file names and the user's
// directories, and the count of lines that said why something failed.
#include "libant.h"

#include <errno.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

char *mfgets(char *buf, int n, FILE *stream)
{
    // fgets keeps at most n-1 characters, so a longer line comes back without its newline and the
    // next call returns the rest.
    if (std::fgets(buf, n, stream) == nullptr)
        return nullptr;
    const size_t len = std::strlen(buf);
    // Only the one final newline is dropped; a carriage return before it stays, so "ab\r\n" gives
    // "ab\r".
    if (len > 0 && buf[len - 1] == '\n')
        buf[len - 1] = '\0';
    return buf;
}

char *strlast(const char *s)
{
    if (s == nullptr || *s == '\0')
        return nullptr;
    // The result points into s itself; const is cast away only to fit the char * return.
    return const_cast<char *>(s + std::strlen(s) - 1);
}

namespace {
bool IsWhite(char c)
{
    // The same six characters that isspace accepts in the C locale, but without depending on the
    // current locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}  // namespace

char *PastWhite(const char *s)
{
    if (s == nullptr)
        return nullptr;
    while (*s != '\0' && IsWhite(*s))
        ++s;
    return const_cast<char *>(s);
}

int IndentOf(const char *line)
{
    if (line == nullptr)
        return 0;
    int indent = 0;
    for (; *line == ' ' || *line == '\t'; ++line)
        indent += *line == '\t' ? 8 : 1;
    return indent;
}

char *BasenameOf(const char *path)
{
    if (path == nullptr)
        return nullptr;
    const char *slash = std::strrchr(path, '/');
    return const_cast<char *>(slash ? slash + 1 : path);
}

namespace {

// Copies src into a fixed static buffer, cutting it to the buffer's size.
template <size_t N>
char *CopyBounded(char (&dst)[N], const char *src)
{
    // strncpy does not terminate a source of N-1 or more characters, so the last byte is set on
    // the next line.
    std::strncpy(dst, src, N - 1);
    dst[N - 1] = '\0';
    return dst;
}

}  // namespace

char *GetTempDirectory(void)
{
    static char dir[255];
    const char *temp = std::getenv("TEMP");
    return CopyBounded(dir, temp ? temp : "/tmp");
}

char *GetUserName(void)
{
    static char name[30];
    // The default is written first so that the buffer keeps "unknown" when neither source gives a
    // name.
    CopyBounded(name, "unknown");
    if (const char *user = std::getenv("USER")) {
        CopyBounded(name, user);
    } else if (const passwd *pw = getpwuid(geteuid()); pw != nullptr && pw->pw_name != nullptr) {
        CopyBounded(name, pw->pw_name);
    }
    return name;
}

char *GetHomeDirectory(void)
{
    if (char *home = std::getenv("HOME"))
        return home;
    // The password entry is looked up by the real user id, whereas GetUserName uses the effective
    // one.
    if (const passwd *pw = getpwuid(getuid()); pw != nullptr)
        return pw->pw_dir;
    return nullptr;
}

void kombra_assert_fail(const char *expr, const char *file, unsigned line, const char *function)
{
    std::fprintf(stderr, "%s: %s:%u: %s: Assertion `%s' failed.\n", program_invocation_short_name, file, line,
                 function, expr);
    std::fflush(stderr);
    std::abort();
}

namespace {

unsigned long g_clear_lines = 0;

} // namespace

void kombra_clear_line_given(void)
{
    ++g_clear_lines;
}

unsigned long kombra_clear_lines(void)
{
    return g_clear_lines;
}

bool kombra_clear_line_since(unsigned long mark)
{
    // Because the count only rises, any line given since mark makes this true: mark 3 with count 4
    // gives true.
    return g_clear_lines != mark;
}
