// Files, paths and strings of the exchange library: opening by directory,
// name and extension, removing a failed output, finding a detached header,
// home-relative paths, quotes, ISO time and number forms.
#include "kve_int.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

// Copies source into dest, cutting it to n characters only when n is not negative and source is
// longer; a negative n copies it all. For example, "abcdef" with n 3 gives "abc". dest must hold
// the copied characters plus the terminator, and 0 is always returned.
int KvStrcpy(char *dest, const char *source, long n)
{
    const size_t len = std::strlen(source);
    if (n >= 0 && len > static_cast<size_t>(n)) {
        std::memcpy(dest, source, static_cast<size_t>(n));
        dest[n] = '\0';
    } else {
        std::memcpy(dest, source, len + 1);
    }
    return 0;
}

// Appends at most n characters of source after dest's terminator, or all of source when n is
// negative. For example, dest "ab", source "cdef" and n 2 give "abcd". dest needs room for both
// strings plus the terminator.
int KvStrcat(char *dest, const char *source, long n)
{
    const size_t at = std::strlen(dest);
    const size_t len = std::strlen(source);
    const size_t take = n >= 0 && len > static_cast<size_t>(n) ? static_cast<size_t>(n) : len;
    std::memcpy(dest + at, source, take);
    dest[at + take] = '\0';
    return 0;
}

// Gives 1 and the quotient only when b divides a exactly and neither is zero. For example, 12 and
// 4 store 3, while 12 and 5 give 0. A zero a also gives 0, and quotient is left untouched.
int KvIsDivisible(long a, long b, long *quotient)
{
    if (a == 0 || b == 0 || a % b != 0)
        return 0;
    *quotient = a / b;
    return 1;
}

namespace {

// Holds one message for the process: each note overwrites it, and KvLastFileError's pointer stays
// valid only until the next note or clear.
std::string last_file_error;

}  // namespace

void KvClearFileError() { last_file_error.clear(); }

void KvNoteFileError(const char *what, const std::string &path, int error)
{
    // The message reads "<what> <path>: <system reason>", for example "Cannot open out/run.qhd: No
    // such file or directory".
    last_file_error = std::string(what) + " " + path + ": " + std::strerror(error);
}

void KvNoteFileError(const char *what, const std::string &pathAndReason)
{
    last_file_error = std::string(what) + " " + pathAndReason;
}

const char *KvLastFileError(void) { return last_file_error.c_str(); }

std::string KvJoinPath(const char *dir, const char *name, const char *extn)
{
    // Where KvstrNULL holds for dir, the current directory is used. A slash is added unless dir
    // already ends in one, so "data", "run" and ".qhd" give "data/run.qhd".
    std::string path = KvstrNULL(dir) ? "." : dir;
    if (path.back() != '/')
        path += '/';
    path += name != nullptr ? name : "";
    path += extn != nullptr ? extn : "";
    return path;
}

FILE *KvOpenFile(const char *mode, const char *dir, const char *name, const char *extn)
{
    // Only the first two mode characters count, so "r+b" becomes "r+". A null mode reads.
    std::string m(mode != nullptr ? mode : "r", 0, 2);
    // KvSafePath gives an empty path when a '~' path names a home that cannot be found, which is
    // the case handled next.
    const std::string path = KvSafePath(KvJoinPath(dir, name, extn).c_str());
    if (path.empty()) {
        KvNoteFileError("Cannot open", KvJoinPath(dir, name, extn) + ": no such home folder");
        return nullptr;
    }
    // A failed open keeps the system's reason for the path asked for.
    auto noted = [&path](FILE *fp) {
        if (fp == nullptr)
            KvNoteFileError("Cannot open", path, errno);
        return fp;
    };
    // A trailing '-' asks for exclusive creation, so "w-" becomes the C11 mode "wx", which fails
    // when the file already exists.
    if (!m.empty() && m.back() == '-') {
        // Exclusive create: an existing file is never touched.
        m.pop_back();
        m += 'x';
        return noted(std::fopen(path.c_str(), m.c_str()));
    }
    if (!m.empty() && m[0] == 'r') {
        // Only regular files are read (never a FIFO or device): the file is
        // opened without waiting and checked before it is read, so a FIFO
        // put in its place cannot block the open.
        auto regular = [&m](const std::string &p) -> FILE * {
            const int flags = m.find('+') != std::string::npos ? O_RDWR : O_RDONLY;
            // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. The flag is cleared
            // again below, so later reads block as usual.
            const int fd = ::open(p.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0)
                return nullptr;
            struct stat st{};
            FILE *stream = nullptr;
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
                stream = ::fdopen(fd, m.c_str());
            if (stream == nullptr) {
                ::close(fd);
                // A file that is not regular is reported as EINVAL; when fstat failed, st stays
                // zeroed and gives the same result.
                errno = S_ISREG(st.st_mode) ? errno : EINVAL;
            }
            return stream;
        };
        if (FILE *stream = regular(path))
            return stream;
        // The first attempt's reason is kept, so the message names the path with its extension and
        // not the fallback's failure.
        const int error = errno;
        // The fallback is the name without its extension: when "run.qhd" cannot be read, "run" is
        // tried.
        const std::string bare = KvSafePath(KvJoinPath(dir, name, "").c_str());
        if (FILE *stream = bare.empty() ? nullptr : regular(bare))
            return stream;
        KvNoteFileError("Cannot open", path, error);
        return nullptr;
    }
    return noted(std::fopen(path.c_str(), m.c_str()));
}

// Closes fp and, when status is nonzero, removes the partly written file. A file already gone is
// no error, and a removal failure is noted only if no earlier reason is kept. status is returned
// unchanged, so callers can return the call's result.
int KvCloseFile(int status, const char *dir, const char *name, const char *extn, FILE *fp)
{
    if (fp != nullptr)
        std::fclose(fp);
    if (status != 0) {
        const std::string path = KvSafePath(KvJoinPath(dir, name, extn).c_str());
        if (!path.empty() && ::unlink(path.c_str()) != 0 && errno != ENOENT && *KvLastFileError() == '\0')
            KvNoteFileError("Cannot remove", path, errno);
    }
    return status;
}

// An output never placed has its temporary file removed.
KvOutputFile::~KvOutputFile() { Discard(); }

// Writing goes to a temporary file beside the target: Open, then write to fp_, then Flush, then
// Place. Discard at any point removes the temporary file.
bool KvOutputFile::Open(const char *dir, const char *name, const char *extn)
{
    Discard();
    path_ = KvSafePath(KvJoinPath(dir, name, extn).c_str());
    if (path_.empty()) {
        KvNoteFileError("Cannot open", KvJoinPath(dir, name, extn) + ": no such home folder");
        return false;
    }
    // A link at the path is written through, as an open for writing does.
    target_ = path_;
    // Resolving links puts the temporary file in the link target's directory, so the rename
    // replaces the target and not the link. A path that does not exist yet fails to resolve and is
    // kept as given.
    if (char *real = ::realpath(path_.c_str(), nullptr)) {
        target_ = real;
        std::free(real);
    }
    temp_ = target_ + ".XXXXXX";
    // mkostemp replaces the six X's and creates the file exclusively, with mode 0600; Flush widens
    // that mode later.
    const int fd = ::mkostemp(temp_.data(), O_CLOEXEC);
    if (fd < 0) {
        KvNoteFileError("Cannot open", path_, errno);
        temp_.clear();
        return false;
    }
    fp_ = ::fdopen(fd, "w");
    if (fp_ == nullptr) {
        KvNoteFileError("Cannot open", path_, errno);
        ::close(fd);
        Discard();
        return false;
    }
    return true;
}

bool KvOutputFile::PathTaken() const
{
    struct stat st{};
    // lstat counts a dangling link as a taken path.
    return ::lstat(path_.c_str(), &st) == 0;
}

// fp_ and temp_ are cleared, so calling this again does nothing more.
void KvOutputFile::Discard()
{
    if (fp_ != nullptr)
        std::fclose(fp_);
    fp_ = nullptr;
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    temp_.clear();
}

int KvOutputFile::Failed(int error)
{
    KvNoteFileError("Cannot write", path_, error);
    Discard();
    return KV_FILE_OPEN;
}

// With no open stream, 0 means an earlier Flush already succeeded and temp_ awaits Place; an empty
// temp_ means no output is open.
int KvOutputFile::Flush()
{
    if (fp_ == nullptr)
        return temp_.empty() ? KV_FILE_OPEN : 0;
    // The first failure's reason is the one kept.
    int error = 0;
    struct stat st{};
    mode_t mode = 0;
    // An existing regular target keeps its permission bits. Otherwise a new file's usual mode is
    // used, for example 0644 under umask 022. umask can be read only by setting it, so it is
    // restored at once.
    if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // errno is cleared so that a stream error with no errno is reported as EIO.
    errno = 0;
    if (std::fflush(fp_) != 0 || std::ferror(fp_) != 0)
        error = errno != 0 ? errno : EIO;
    if (error == 0 && ::fchmod(::fileno(fp_), mode) != 0)
        error = errno;
    // Syncing before the rename puts the data on disk before the name points to it.
    if (error == 0 && ::fsync(::fileno(fp_)) != 0)
        error = errno;
    // fclose runs even after a failure, so the stream is always released.
    if (std::fclose(fp_) != 0 && error == 0)
        error = errno;
    fp_ = nullptr;
    return error != 0 ? Failed(error) : 0;
}

int KvOutputFile::Place(bool replace)
{
    // Place needs a successful Flush first: the stream closed and the temporary file kept.
    if (fp_ != nullptr || temp_.empty())
        return KV_FILE_OPEN;
    int error = 0;
    if (replace) {
        if (::rename(temp_.c_str(), target_.c_str()) != 0)
            error = errno;
    } else if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
        // A file system that renames only by replacing: a second name,
        // which never takes the place of a file.
        error = errno;
        // Any error but EEXIST falls back to link, which fails when the target exists, so no file
        // is replaced.
        if (error != EEXIST && ::link(temp_.c_str(), target_.c_str()) == 0) {
            ::unlink(temp_.c_str());
            error = 0;
        }
    }
    if (error == 0) {
        temp_.clear();
        return 0;
    }
    // The existing file is left as it is, and the temporary file is removed.
    if (error == EEXIST && !replace) {
        Discard();
        return KV_FILE_EXISTS;
    }
    return Failed(error);
}

// Gives, as a new string from KvNewStr, the base name of the first directory entry whose text from
// its last dot matches options->EXTN_QHD, for example "run" for "run.qhd". The order is readdir's,
// and names without a dot are skipped.
char *KvFindHeader(const char *dir, KvOptions *options)
{
    const std::string d = KvstrNULL(dir) ? "." : dir;
    DIR *handle = ::opendir(d.c_str());
    if (handle == nullptr) {
        KvDisplayMessage(KvFormat("Unable to open directory \"%s\" ", d.c_str()).c_str(), options);
        return STR_NULL;
    }
    char *found = STR_NULL;
    while (const dirent *entry = ::readdir(handle)) {
        std::string name(entry->d_name, std::min<size_t>(std::strlen(entry->d_name), 2000));
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos)
            continue;
        // compare takes at most four characters of the name from the dot and compares them with
        // the whole of EXTN_QHD.
        if (name.compare(dot, 4, options->EXTN_QHD) == 0) {
            found = KvNewStr(name.substr(0, dot).c_str());
            break;
        }
    }
    ::closedir(handle);
    return found;
}

// The result lives in one static buffer that each call overwrites. It is empty for a null or
// unknown user, or when the entry does not fit the 16384-byte scratch.
char *KvUserHomeDir(const char *user)
{
    static std::string buffer;
    buffer.clear();
    if (user != nullptr) {
        struct passwd pw{};
        struct passwd *result = nullptr;
        std::string scratch(16384, '\0');
        if (getpwnam_r(user, &pw, scratch.data(), scratch.size(), &result) == 0 && result != nullptr)
            buffer = result->pw_dir;
    }
    return buffer.data();
}

// Expands a leading '~': "~/x" gives $HOME plus "/x", and "~op/x" gives op's home plus "/x". An
// empty result means no home was found. The static buffer is overwritten by each call, so callers
// copy it.
char *KvSafePath(const char *path)
{
    static std::string buffer;
    const std::string p = path != nullptr ? path : "";
    if (p.empty() || p[0] != '~') {
        buffer = p;
        return buffer.data();
    }
    const size_t slash = p.find('/');
    // The user is the text between '~' and the first slash: "~op/data" gives "op", and "~/data"
    // gives an empty user.
    const std::string user = p.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string home;
    if (user.empty()) {
        const char *env = std::getenv("HOME");
        home = env != nullptr ? env : "";
    } else {
        home = KvUserHomeDir(user.c_str());
    }
    if (home.empty()) {
        buffer.clear();
        return buffer.data();
    }
    buffer = home + "/";
    if (slash != std::string::npos)
        buffer += p.substr(slash + 1);
    return buffer.data();
}

// Drops leading spaces and one opening quote, then trailing spaces and one closing quote, so '
// "abc"  ' gives "abc". A missing quote is reported through KvCEFmsg, but the text is still
// returned; doubled inner quotes are left as they are.
char *KvStripQuotes(const char *text)
{
    std::string s = text != nullptr ? text : "";
    size_t start = s.find_first_not_of(' ');
    if (start == std::string::npos)
        return KvNewStr("");
    s.erase(0, start);
    if (s[0] != '"')
        KvCEFmsg(0, "Text string does not start with double quote", text, " ");
    else
        s.erase(0, 1);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    if (s.empty())
        return KvNewStr("");
    if (s.back() != '"')
        KvCEFmsg(0, "Text string does not end with double quote", text, " ");
    else
        s.pop_back();
    return KvNewStr(s.c_str());
}

namespace {

// Characters the line layer of the reader does not give back as they are
// (a line end ends the line; CR, FF, VT and BEL are dropped): inside quotes
// they are written as a backslash and three octal digits.
bool Escaped(char ch) { return ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v' || ch == '\a'; }

bool OctalEscapeAt(std::string_view s, size_t i)
{
    // A first digit of 0 to 3 keeps the value within a byte: "\012" matches and "\412" does not.
    return i + 3 < s.size() && s[i] == '\\' && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
           s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7';
}

}  // namespace

bool KvTextNeedsEscapes(const std::string &text)
{
    for (const char ch : text)
        if (Escaped(ch))
            return true;
    return false;
}

bool KvTextNeedsQuotes(const std::string &text, char delim, char rec_end, bool record)
{
    // Leading or trailing blanks and tabs would be trimmed by the reader, and an empty item would
    // vanish, so all of these need quotes.
    if (text.empty() || text.front() == ' ' || text.front() == '\t' || text.back() == ' ' || text.back() == '\t')
        return true;
    // At the start of a line '&' skips lines, and a record line holding '='
    // would be taken for a keyword where no header stands before it.
    if (record && (text.front() == '&' || text.find('=') != std::string::npos))
        return true;
    for (const char ch : text)
        if (ch == delim || ch == '"' || ch == '!' || ch == rec_end || Escaped(ch))
            return true;
    return false;
}

// Inner quotes are doubled, so a"b becomes "a""b". With escapes, a line feed becomes \012 and a
// backslash before three octal digits becomes \134. Without escapes, control characters are
// written as they are.
std::string KvQuoted(const std::string &text, bool escapes)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (escapes && Escaped(ch)) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned>(static_cast<unsigned char>(ch)));
            out += buf;
            continue;
        }
        // A backslash that would read as the start of an escape, before
        // three octal digits, is written as an escape itself.
        if (escapes && ch == '\\' && OctalEscapeAt(text, i)) {
            out += "\\134";
            continue;
        }
        out += ch;
        if (ch == '"')
            out += '"';
    }
    return out + '"';
}

// Undoes KvQuoted: doubled quotes become one, and escapes are decoded when asked. After the
// closing quote only blanks, tabs or a line end may follow. On false, text is untouched, as for an
// unclosed quote.
bool KvOneQuoted(std::string_view item, std::string *text, bool escapes)
{
    const size_t open = item.find_first_not_of(" \t");
    if (open == std::string_view::npos || item[open] != '"')
        return false;
    std::string out;
    for (size_t i = open + 1; i < item.size(); ++i) {
        if (item[i] != '"') {
            if (escapes && OctalEscapeAt(item, i)) {
                // "\101" decodes to 1*64 + 0*8 + 1, which is 65.
                out += static_cast<char>((item[i + 1] - '0') * 64 + (item[i + 2] - '0') * 8 + (item[i + 3] - '0'));
                i += 3;
            } else {
                out += item[i];
            }
        } else if (i + 1 < item.size() && item[i + 1] == '"') {
            out += '"';
            ++i;
        } else {
            if (item.find_first_not_of(" \t\n", i + 1) != std::string_view::npos)
                return false;
            *text = out;
            return true;
        }
    }
    return false;
}

// A linear search by exact name; null entries and unnamed variables are skipped.
int KvVarExists(const KvCDFContents *c, const char *name)
{
    if (c == nullptr || c->vardata == nullptr || name == nullptr)
        return 0;
    for (long i = 0; i < c->n_vars; ++i)
        if (c->vardata[i] != nullptr && c->vardata[i]->name != nullptr && std::strcmp(c->vardata[i]->name, name) == 0)
            return 1;
    return 0;
}

// Accepts only digits and dots, so an empty string, "1.2.3" and "." all pass, and a sign fails.
// text must not be null.
int KvIsNumber(const char *text)
{
    for (const char *p = text; *p != '\0'; ++p)
        if ((*p < '0' || *p > '9') && *p != '.')
            return 0;
    return 1;
}

// After leading spaces, needs at least 19 characters and six numeric fields. They are ended by
// '-', '-', a space or 'T', ':', ':', and then a space, a 'Z' or the end. Field widths are not
// checked, and text after the sixth field's stop is ignored.
int KvIsISOtime(const char *text)
{
    if (text == nullptr)
        return 0;
    while (*text == ' ')
        ++text;
    const std::string s = text;
    if (s.size() < 19)
        return 0;
    const char *const stops[] = {"-", "-", " T", ":", ":", " Z"};
    size_t at = 0;
    for (int f = 0; f < 6; ++f) {
        if (at >= s.size())
            return 0;
        // find_first_of takes either character of a two-character stop, so a space or a 'T' ends
        // the day field.
        size_t end = s.find_first_of(stops[f], at);
        if (end == std::string::npos) {
            if (f != 5)
                return 0;
            end = s.size();
        }
        const std::string part = s.substr(at, end - at);
        if (part.empty() || !KvIsNumber(part.c_str()))
            return 0;
        at = end + 1;
    }
    return 1;
}
