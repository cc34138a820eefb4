// The unzip library over libzip: unpacks the wanted entries of an archive,
// with their folders, into the target folder. Theme archives come from the
// internet, so every name is checked before anything is written: no entry may
// land outside the target (through "..", an absolute name or a symbolic link),
// and the whole archive may not unpack to more than kMaxTotalBytes.
#include "unzip.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

// Gives a function or object C linkage and default visibility, so it is exported from the shared
// library even when the build hides other symbols by default.
#define ARCH_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef ARCH_FILE_VERSION
#define ARCH_FILE_VERSION "5.51"
#endif
#ifndef ARCH_COMPANY
#define ARCH_COMPANY "Info-ZIP"
#endif

#ifndef ARCH_NO_VERSION
// Exported table of alternating key and value strings, ended by a null pointer so a reader can
// walk the pairs until it meets it. It is built only while ARCH_NO_VERSION is undefined, and its
// two values fall back to the defaults above when the build gives none.
ARCH_EXPORT const char* const KolvarVersionStrings[] = {
    "FileVersion", ARCH_FILE_VERSION, "CompanyName", ARCH_COMPANY,
    "FileDescription", "Theme archive unpacker", nullptr};
#endif

namespace {

// Bound on the unpacked size: 1 << 30 = 1073741824 bytes. CheckSizes tests it against the sizes
// the archive claims before anything is written, and WriteEntry tests it against the bytes
// actually read while writing.
const unsigned long long kMaxTotalBytes = 1ull << 30;

// Formats into a fixed 1024-byte buffer, so a longer message is cut at 1023 characters. The text
// goes to the caller's print callback together with its length, or to standard output when there
// is no callback.
void SayWith(DLLPRNT print, const char* format, va_list args) {
    char text[1024];
    vsnprintf(text, sizeof text, format, args);
    if (print)
        print(text, static_cast<unsigned long>(strlen(text)));
    else
        fputs(text, stdout);
}

class Unpacker {
public:
    // Holds the options by value and the callbacks by pointer. The callbacks may be null, and
    // every use below checks for that first.
    Unpacker(const DCL& options, const USERFUNCTIONS* callbacks) : m_options(options), m_callbacks(callbacks) {}
    // Releases the target folder and the archive on every way out of Run, the early returns
    // included. zip_discard closes the archive without writing anything back to it.
    ~Unpacker() {
        if (m_targetFd >= 0) close(m_targetFd);
        if (m_zip) zip_discard(m_zip);
    }

    int Run(int includeCount, char** includes, int excludeCount, char** excludes);

private:
    void Say(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Reports an entry that is skipped for a reason of its name or kind. It lowers the result to
    // at least PK_WARN and lets the run go on with the other entries.
    void Refuse(const std::string& name, const char* why) {
        Say("refused entry \"%s\": %s\n", Shown(name).c_str(), why);
        Worsen(PK_WARN);
    }
    // The result only grows: it keeps the numerically largest code reported so far, so a later,
    // smaller code cannot replace an earlier, larger one.
    void Worsen(int code) { m_result = std::max(m_result, code); }
    // Takes the name by value and returns it with every control byte (below 0x20, and 0x7f)
    // replaced by '?', so a printed name cannot carry terminal control codes; "a\nb" is shown as
    // "a?b".
    static std::string Shown(std::string name) {
        for (char& c : name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        return name;
    }

    bool Wanted(const char* name, int includeCount, char** includes, int excludeCount, char** excludes) const;
    bool CheckSizes(zip_int64_t count);
    bool CheckNames(zip_int64_t count, int includeCount, char** includes, int excludeCount, char** excludes);
    void ExtractEntry(zip_uint64_t index);
    int OpenFolders(const std::string& name, const std::vector<std::string>& folders);
    bool WriteEntry(zip_uint64_t index, const zip_stat_t& st, const std::string& name, int dirFd,
                    const std::string& leaf);

    DCL m_options;
    const USERFUNCTIONS* m_callbacks;
    // Archive opened by Run; it stays null until then.
    zip_t* m_zip = nullptr;
    // Descriptor of the target folder, -1 until Run opens it. Every folder and file below is
    // reached relative to it, never through a path string.
    int m_targetFd = -1;
    int m_result = PK_OK;
    // Bytes written across all entries of this run, compared with kMaxTotalBytes after every
    // chunk.
    unsigned long long m_written = 0;
};

// Forwards the variable arguments to SayWith, with the caller's print callback when there is one.
void Unpacker::Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    SayWith(m_callbacks ? m_callbacks->print : nullptr, format, args);
    va_end(args);
}

// A Windows path as the caller gives it -> a host path.
std::string HostFolder(const char* folder) {
    // A null or empty folder becomes "." and backslashes become slashes. A leading drive is
    // dropped, so "C:\Themes\a.zip" becomes "/Themes/a.zip", and a bare "C:" is left empty and
    // becomes "/".
    std::string p = folder && *folder ? folder : ".";
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.size() >= 2 && p[1] == ':') p.erase(0, 2);
    return p.empty() ? "/" : p;
}

// Splits an entry name into its components; false when any of them would leave
// the target (an absolute name, a drive, ".."), could not be shown or typed
// (control characters, blanks at either end).
bool SafeComponents(const std::string& name, std::vector<std::string>& parts, const char** why) {
    if (name.empty()) {
        *why = "empty name";
        return false;
    }
    if (name[0] == '/' || name[0] == '\\') {
        *why = "absolute path";
        return false;
    }
    if (name.size() >= 2 && name[1] == ':') {
        *why = "drive letter";
        return false;
    }
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            *why = "control character in the name";
            return false;
        }
    }
    // The loop runs while i <= size so that a name ending in a separator still reaches its final,
    // empty part. Each part runs up to the next '/' or '\'; empty parts and "." are dropped, so
    // "a//./b/" yields {"a", "b"}.
    size_t i = 0;
    while (i <= name.size()) {
        size_t j = name.find_first_of("/\\", i);
        if (j == std::string::npos) j = name.size();
        std::string part = name.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            *why = "leads out of the target folder";
            return false;
        }
        // Only real names reach this test, after "" and "." are skipped and ".." is refused; "a/
        // b" is refused here.
        if (part.front() == ' ' || part.back() == ' ') {
            *why = "blank at the start or end of a name";
            return false;
        }
        parts.push_back(part);
    }
    // A name made only of separators and dots, such as "./", leaves no part and is refused like an
    // empty name.
    if (parts.empty()) {
        *why = "empty name";
        return false;
    }
    return true;
}

// Only entries recorded by a Unix system carry a file mode in the upper 16 bits of their
// attributes. When the attributes cannot be read, the entry counts as no link.
bool IsSymbolicLink(zip_t* zip, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0) return false;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

bool Unpacker::Wanted(const char* name, int includeCount, char** includes, int excludeCount,
                      char** excludes) const {
    int flags = m_options.C_flag ? FNM_CASEFOLD : 0;
    bool included = includeCount <= 0 || !includes;
    for (int i = 0; !included && i < includeCount; ++i)
        included = includes[i] && fnmatch(includes[i], name, flags) == 0;
    for (int i = 0; included && excludes && i < excludeCount; ++i)
        if (excludes[i] && fnmatch(excludes[i], name, flags) == 0) included = false;
    return included;
}

// Refuses the whole archive before writing when its entries claim more than the bound.
bool Unpacker::CheckSizes(zip_int64_t count) {
    unsigned long long total = 0;
    // Sums the claimed size of every entry, wanted or not; an entry whose stat fails or carries no
    // size adds nothing. The separate test of st.size still refuses a huge size even when adding
    // it wraps total around.
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(m_zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0) continue;
        if (!(st.valid & ZIP_STAT_SIZE)) continue;
        total += st.size;
        if (st.size > kMaxTotalBytes || total > kMaxTotalBytes) {
            Say("archive %s unpacks to more than %llu bytes: refused\n", m_options.lpszZipFN, kMaxTotalBytes);
            return false;
        }
    }
    return true;
}

// Opens (making them when needed) the entry's folders below the target
// without following a symbolic link; -1 when a file is in the way.
int Unpacker::OpenFolders(const std::string& name, const std::vector<std::string>& folders) {
    // Works on a duplicate of the target descriptor, so closing fd at each step never closes
    // m_targetFd. When dup fails, the loop stops at once and -1 is returned.
    int fd = dup(m_targetFd);
    for (const std::string& part : folders) {
        if (fd < 0) break;
        // EEXIST is accepted because the folder may already exist. The openat that follows decides
        // whether the thing of that name really is a folder.
        if (mkdirat(fd, part.c_str(), 0755) != 0 && errno != EEXIST) {
            Say("cannot create folder %s for %s: %s\n", Shown(part).c_str(), Shown(name).c_str(), strerror(errno));
            close(fd);
            Worsen(PK_DISK);
            return -1;
        }
        // O_NOFOLLOW makes a symbolic link at this name fail with ELOOP, and O_DIRECTORY makes a
        // plain file fail with ENOTDIR. errno is saved before close can change it.
        int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        close(fd);
        if (next < 0) {
            Refuse(name, error == ELOOP || error == ENOTDIR ? "passes through a symbolic link or a file"
                                                            : strerror(error));
            return -1;
        }
        // The descriptor passes on step by step, and the caller closes the one that is returned.
        fd = next;
    }
    return fd;
}

// Names are checked again here, because Run also extracts entries that CheckNames passed over.
// Folder entries only make folders; files get their folders opened and are then written through
// WriteEntry.
void Unpacker::ExtractEntry(zip_uint64_t index) {
    zip_stat_t st;
    if (zip_stat_index(m_zip, index, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
        Say("entry %llu: %s\n", static_cast<unsigned long long>(index), zip_strerror(m_zip));
        Worsen(PK_BADERR);
        return;
    }
    std::string name = st.name;
    std::vector<std::string> parts;
    const char* why = nullptr;
    if (!SafeComponents(name, parts, &why)) return Refuse(name, why);

    // A folder entry is one whose raw name ends in a separator, such as "img/icons/".
    bool folderEntry = name.back() == '/' || name.back() == '\\';
    // The replacement is made after the name has passed its checks and only in the parts, so
    // messages keep showing the name as stored in the archive.
    if (m_options.SpaceToUnderscore)
        for (std::string& p : parts) std::replace(p.begin(), p.end(), ' ', '_');
    std::string leaf = parts.back();
    parts.pop_back();
    if (folderEntry) {
        // When ndflag is zero, folder entries make nothing, and the clear below puts every file
        // straight into the target: "img/a.png" is written as "a.png".
        if (!m_options.ndflag) return;
        parts.push_back(leaf);
        int fd = OpenFolders(name, parts);
        if (fd >= 0) close(fd);
        return;
    }
    if (!m_options.ndflag) parts.clear();

    int dirFd = OpenFolders(name, parts);
    if (dirFd < 0) return;
    WriteEntry(index, st, name, dirFd, leaf);
    close(dirFd);
}

// Writes one entry; an existing file of that name is overwritten unless the
// replace callback keeps it when asked. A failed entry leaves no half file.
bool Unpacker::WriteEntry(zip_uint64_t index, const zip_stat_t& st, const std::string& name, int dirFd,
                          const std::string& leaf) {
    // Decrypts with a password from the callback when the entry is encrypted, optionally asks
    // before replacing, then copies in 64 KiB chunks while checking each chunk against the entry's
    // claimed size and the run's total.
    const std::string shown = Shown(name);
    zip_file_t* file = nullptr;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
        // The buffer is zero-filled, and its last byte is forced to NUL after the callback, so an
        // answer that fills all 81 bytes still ends.
        char password[81] = {0};
        // A missing callback and any non-zero return from it both count as no password.
        if (!m_callbacks || !m_callbacks->password ||
            m_callbacks->password(password, sizeof password, "Enter password for: ", name.c_str()) != 0) {
            Say("skipped %s: no password\n", shown.c_str());
            Worsen(PK_BADPWD);
            return false;
        }
        password[sizeof password - 1] = '\0';
        file = zip_fopen_index_encrypted(m_zip, index, 0, password);
    } else {
        file = zip_fopen_index(m_zip, index, 0);
    }
    if (!file) {
        zip_error_t* error = zip_get_error(m_zip);
        Say("cannot open %s: %s\n", shown.c_str(), zip_error_strerror(error));
        // A wrong password reported on open maps to PK_BADPWD; every other open failure maps to
        // PK_ERR.
        Worsen(zip_error_code_zip(error) == ZIP_ER_WRONGPASSWD ? PK_BADPWD : PK_ERR);
        return false;
    }

    struct stat existing;
    // The question is asked only when noflag is zero, a replace callback exists, and fstatat
    // without following links finds anything at that name, a symbolic link included. The callback
    // gets a writable copy of the name, not the entry's own string.
    if (!m_options.noflag && m_callbacks && m_callbacks->replace &&
        fstatat(dirFd, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        std::string asked = name;
        int answer = m_callbacks->replace(&asked[0]);
        // 0 or IDM_REPLACE_NO keeps the existing file and counts as success. Any other answer
        // falls through, and the file is truncated and overwritten.
        if (answer == 0 || answer == IDM_REPLACE_NO) {
            zip_fclose(file);
            return true;
        }
    }
    // With O_NOFOLLOW, a symbolic link at the leaf makes openat fail instead of writing to where
    // the link points.
    int out = openat(dirFd, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        Say("cannot write %s: %s\n", shown.c_str(), strerror(errno));
        zip_fclose(file);
        Worsen(PK_DISK);
        return false;
    }
    bool ok = true;
    unsigned long long entryBytes = 0;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
        if (n < 0) {
            // A wrong password that passed the first check fails here on the CRC.
            Say("error in %s: %s\n", shown.c_str(), zip_file_strerror(file));
            Worsen(PK_ERR);
            ok = false;
            break;
        }
        if (n == 0) break;
        entryBytes += static_cast<unsigned long long>(n);
        m_written += static_cast<unsigned long long>(n);
        // The check comes before the chunk is written. An entry that claims 100 bytes but yields
        // 65536 on its first read is refused with nothing written. m_written counts every entry of
        // the run.
        if (((st.valid & ZIP_STAT_SIZE) && entryBytes > st.size) || m_written > kMaxTotalBytes) {
            Say("%s unpacks to more than it claims: refused\n", shown.c_str());
            Worsen(PK_BOMB);
            ok = false;
            break;
        }
        // write may take fewer bytes than offered or be interrupted, so the loop goes on from
        // done. EINTR retries, while an error or a zero count stops the entry.
        for (zip_int64_t done = 0; done < n;) {
            ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                Say("cannot write %s: %s\n", shown.c_str(), strerror(errno));
                Worsen(PK_DISK);
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    zip_fclose(file);
    // A failed close is reported only when nothing else has failed, so each entry gives one
    // message.
    if (close(out) != 0 && ok) {
        Say("cannot write %s: %s\n", shown.c_str(), strerror(errno));
        Worsen(PK_DISK);
        ok = false;
    }
    // Any failure removes the partly written file. With flags 0, unlinkat removes only a file,
    // never a folder.
    if (!ok) unlinkat(dirFd, leaf.c_str(), 0);
    return ok;
}

// Refuses the whole archive before writing when any wanted entry's name is unsafe.
bool Unpacker::CheckNames(zip_int64_t count, int includeCount, char** includes, int excludeCount,
                          char** excludes) {
    // Goes through every wanted entry instead of stopping at the first bad one, so each refused
    // name is reported. Entries without a name are passed over here.
    bool ok = true;
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_uint64_t index = static_cast<zip_uint64_t>(i);
        const char* name = zip_get_name(m_zip, index, ZIP_FL_ENC_RAW);
        if (!name || !Wanted(name, includeCount, includes, excludeCount, excludes)) continue;
        std::vector<std::string> parts;
        const char* why = nullptr;
        if (!SafeComponents(name, parts, &why)) {
            Refuse(name, why);
            ok = false;
        } else if (IsSymbolicLink(m_zip, index)) {
            Refuse(name, "symbolic link");
            ok = false;
        }
    }
    return ok;
}

// Order: check the parameters, open the archive, check the sizes, check the names, and only then
// create and open the target and extract the wanted entries. A refused archive therefore leaves
// nothing on disk.
int Unpacker::Run(int includeCount, char** includes, int excludeCount, char** excludes) {
    if (!m_options.lpszZipFN || !*m_options.lpszZipFN) return PK_PARAM;
    // Listing, testing and writing to standard output are not offered.
    if (m_options.ncflag || m_options.ntflag || m_options.nvflag) return PK_PARAM;

    int error = 0;
    std::string archive = HostFolder(m_options.lpszZipFN);
    m_zip = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!m_zip) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        Say("cannot open archive %s: %s\n", m_options.lpszZipFN, zip_error_strerror(&e));
        zip_error_fini(&e);
        // A missing file, a file that cannot be opened, or one that is not a zip gives PK_FIND;
        // any other open error gives PK_BADERR.
        return error == ZIP_ER_NOENT || error == ZIP_ER_OPEN || error == ZIP_ER_NOZIP ? PK_FIND : PK_BADERR;
    }
    zip_int64_t count = zip_get_num_entries(m_zip, 0);
    if (count < 0) return PK_BADERR;
    // The size check covers every entry; the name check covers only the wanted ones.
    if (!CheckSizes(count)) return PK_BOMB;
    if (!CheckNames(count, includeCount, includes, excludeCount, excludes)) return m_result;

    std::string target = HostFolder(m_options.lpszExtractDir);
    // Only the last folder of the target path is created; its parent must already exist. An
    // existing folder is accepted.
    if (mkdir(target.c_str(), 0755) != 0 && errno != EEXIST) {
        Say("cannot create %s: %s\n", target.c_str(), strerror(errno));
        return PK_DISK;
    }
    m_targetFd = open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_targetFd < 0) {
        Say("cannot open %s: %s\n", target.c_str(), strerror(errno));
        return PK_DISK;
    }
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(m_zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        // An entry without a name is not filtered out and goes on to ExtractEntry, where its stat
        // decides what happens.
        if (name && !Wanted(name, includeCount, includes, excludeCount, excludes)) continue;
        ExtractEntry(static_cast<zip_uint64_t>(i));
    }
    return m_result;
}

}  // namespace

// The test variant without the entry point exports it under another name.
#ifdef ARCH_NO_ENTRY
#define Wiz_SingleEntryUnzip Wiz_SingleEntryUnzipElsewhere
#endif
// Each call builds a fresh Unpacker, so no state carries over from one call to the next. Null
// options give PK_PARAM before anything is opened.
ARCH_EXPORT int WINAPI Wiz_SingleEntryUnzip(int includeCount, char** includes, int excludeCount,
                                            char** excludes, LPDCL options, LPUSERFUNCTIONS callbacks) {
    if (!options) return PK_PARAM;
    Unpacker unpacker(*options, callbacks);
    return unpacker.Run(includeCount, includes, excludeCount, excludes);
}

