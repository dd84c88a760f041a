/*
 * Carries out the Win32 file calls on the host file system. Windows paths are translated first,
 * through HostPath where errors go to the last error and directly in _wfopen, which reports
 * through errno. Failed host calls mostly become Win32 codes in ErrorFor, which needs the errno of
 * the failed call itself, so it is read before further calls can change it. Text-mode streams are
 * a stdio cookie laid over a second stream that holds the real file. A search reads and sorts the
 * folder once in FindFirstFileW; FindNextFileW then only walks that list.
 */
#include "platform/fs/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/ErrnoMap.h"
#include "platform/base/Handle.h"
#include "platform/base/Utf.h"
#include "platform/base/WinError.h"
#include "platform/fs/WinPath.h"

namespace {

using lmn45::platform::Win32ErrorFromErrno;
using lmn45::platform::fs::WindowsToHostPath;

// The host path of a Windows path; false with the last error set when it has none.
bool HostPath(LPCWSTR path, std::string& host) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  DWORD error = WindowsToHostPath(path, host);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return false;
  }
  return true;
}

std::string ParentOf(const std::string& host) {
  size_t slash = host.find_last_of('/');
  // "/a/b" gives "/a"; "/a" gives "/", where cutting at the slash would leave an empty string.
  return slash == std::string::npos || slash == 0 ? std::string("/") : host.substr(0, slash);
}

// stat follows links, so a link to a folder counts as one; a path that cannot be examined does
// not.
bool IsFolder(const std::string& host) {
  struct stat st{};
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The Win32 code for a failed operation on host; a missing parent folder is a missing path.
DWORD ErrorFor(int error, const std::string& host) {
  // ENOENT does not say which part is missing: for /d/x it may be x or /d, so the parent is looked
  // at afterwards. The error comes in as an argument because the stat in IsFolder may overwrite
  // errno.
  if (error == ENOENT && !IsFolder(ParentOf(host))) {
    return ERROR_PATH_NOT_FOUND;
  }
  return Win32ErrorFromErrno(error);
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// ---- text-mode streams: "\n" on the program's side, "\r\n" in the file ----

struct TextStream {
  // Owned by this struct once the cookie stream exists: TextClose closes it and frees the struct.
  FILE* file;
  bool pendingCr = false;  // a '\r' read at the end of the last chunk, not yet delivered
};

ssize_t TextRead(void* cookie, char* buffer, size_t size) {
  auto* s = static_cast<TextStream*>(cookie);
  size_t produced = 0;
  while (produced < size) {
    int c = s->pendingCr ? '\r' : std::fgetc(s->file);
    s->pendingCr = false;
    if (c == EOF) {
      break;
    }
    if (c == '\r') {
      // Looks one character ahead: "\r\n" becomes "\n", and a lone "\r" is delivered while the
      // character after it is pushed back. "a\r\nb\rc" is read as "a\nb\rc". The pair is consumed
      // in one step, so it cannot be split between two calls.
      int next = std::fgetc(s->file);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, s->file);
      }
    }
    buffer[produced++] = static_cast<char>(c);
  }
  // Characters read before an error are delivered first; the error is reported by a call that
  // produces nothing.
  if (produced == 0 && std::ferror(s->file)) {
    return -1;
  }
  return static_cast<ssize_t>(produced);
}

ssize_t TextWrite(void* cookie, const char* buffer, size_t size) {
  auto* s = static_cast<TextStream*>(cookie);
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (buffer[i] == '\n') {
      if (std::fwrite(buffer + start, 1, i - start, s->file) != i - start || std::fputc('\r', s->file) == EOF) {
        return -1;
      }
      // The "\n" itself starts the next run, so it follows the "\r" just written: "a\nb" goes out
      // as "a", "\r", "\nb". A "\r" already in front of it is not looked at and stays.
      start = i;
    }
  }
  if (std::fwrite(buffer + start, 1, size - start, s->file) != size - start) {
    return -1;
  }
  // Counts the program's characters, not the longer output; stdio compares this number with what
  // it handed over.
  return static_cast<ssize_t>(size);
}

int TextSeek(void* cookie, off64_t* offset, int whence) {
  auto* s = static_cast<TextStream*>(cookie);
  s->pendingCr = false;
  // The offset goes to the file unchanged, so it counts the bytes in the file, "\r" included. The
  // seek also drops a character that TextRead pushed back.
  if (fseeko(s->file, *offset, whence) != 0) {
    return -1;
  }
  *offset = ftello(s->file);
  return 0;
}

int TextClose(void* cookie) {
  auto* s = static_cast<TextStream*>(cookie);
  // fclose writes out what is still buffered, so its result is kept past the delete and handed on
  // as the result of the close.
  int result = std::fclose(s->file);
  delete s;
  return result;
}

// ---- searches ----

struct FindEntry {
  std::wstring name;
  DWORD attributes;
  uint64_t size;
  FILETIME written;
};

// The state of one search: the complete sorted listing and the index of the entry to hand out
// next. Later changes in the folder do not show in it.
class FindObject : public lmn45::platform::KernelObject {
 public:
  std::vector<FindEntry> entries;
  size_t next = 0;
};

// Folds ASCII letters only, for both matching and sorting; other letters match only in the same
// case.
wchar_t Fold(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool Matches(const wchar_t* pattern, const wchar_t* name) {
  // Iterative glob with backtracking to the last "*".
  const wchar_t* star = nullptr;
  const wchar_t* resume = nullptr;
  while (*name) {
    if (*pattern == L'*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == L'?' || (*pattern && Fold(*pattern) == Fold(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      // On a mismatch the last "*" takes one more character and the rest is tried again. With
      // "*.txt" on "a.b.txt", the first dot fits but "b" does not fit "t", so the star grows until
      // it covers "a.b".
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == L'*') ++pattern;
  // What is left of the pattern may only have been stars: "a*" matches "a", but "a?" does not.
  return *pattern == L'\0';
}

FILETIME FileTimeOf(const struct timespec& ts) {
  constexpr uint64_t kEpochDelta = 116444736000000000ull;
  // FILETIME counts units of 100 nanoseconds from 1601, so the Unix time is scaled and shifted: 2
  // seconds and 300 nanoseconds add 20000003.
  uint64_t value = kEpochDelta + static_cast<uint64_t>(ts.tv_sec) * 10000000u + static_cast<uint64_t>(ts.tv_nsec) / 100u;
  return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

DWORD AttributesOf(const struct stat& st) {
  DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
  // Looks at the owner's write bit alone, whichever user runs the process.
  if (!(st.st_mode & S_IWUSR)) {
    attributes |= FILE_ATTRIBUTE_READONLY;
  }
  // FILE_ATTRIBUTE_NORMAL stands only by itself, when no other attribute applies.
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

void Fill(const FindEntry& entry, LPWIN32_FIND_DATAW data) {
  std::memset(data, 0, sizeof(*data));
  data->dwFileAttributes = entry.attributes;
  // Only the modification time is recorded, and it stands in for the creation and access times
  // too.
  data->ftCreationTime = entry.written;
  data->ftLastAccessTime = entry.written;
  data->ftLastWriteTime = entry.written;
  // A size of 5 GiB, 0x140000000, is split into high 1 and low 0x40000000.
  data->nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(entry.size & 0xFFFFFFFFu);
  // Copies the terminator too. The name fits because FindFirstFileW leaves out names of MAX_PATH
  // or more characters.
  std::wmemcpy(data->cFileName, entry.name.c_str(), entry.name.size() + 1);
}

// Copies the content of one open file into another.
bool CopyContent(int from, int to) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n == 0) {
      return true;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take less than it was given, so the rest of the chunk is offered again until it is
    // gone.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += w;
    }
  }
}

BOOL CopyHostFile(const std::string& from, const std::string& to, bool failIfExists) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    return Fail(ErrorFor(errno, from));
  }
  struct stat st{};
  // A folder can be opened for reading on Linux, so it has to be refused here.
  if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(in);
    return Fail(ERROR_ACCESS_DENIED);
  }
  // O_EXCL makes the test for an existing target and its creation one step. The source's
  // permission bits apply only to a newly made file and pass through the umask.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC), st.st_mode & 07777);
  if (out < 0) {
    int error = errno;
    ::close(in);
    return Fail(error == EEXIST ? ERROR_FILE_EXISTS : ErrorFor(error, to));
  }
  bool ok = CopyContent(in, out);
  int error = errno;
  ::close(in);
  // A delayed write error may show only when the target is closed. It is taken over only after a
  // good copy, so an earlier error is not hidden.
  if (::close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    return Fail(Win32ErrorFromErrno(error));
  }
  return TRUE;
}

}  // namespace

FILE* _wfopen(const wchar_t* path, const wchar_t* mode) {
  if (!path || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  std::string host;
  if (WindowsToHostPath(path, host) != ERROR_SUCCESS) {
    errno = EINVAL;
    return nullptr;
  }
  wchar_t kind = mode[0];
  if (kind != L'r' && kind != L'w' && kind != L'a') {
    errno = EINVAL;
    return nullptr;
  }
  bool plus = false, binary = false, exclusive = false;
  for (const wchar_t* m = mode + 1; *m; ++m) {
    switch (*m) {
      case L'+': plus = true; break;
      case L'b': binary = true; break;
      // The later of "b" and "t" wins, and with neither the stream is in text mode.
      case L't': binary = false; break;
      case L'x': exclusive = true; break;
      case L'c': case L'n': case L'N': case L'S': case L'R': case L'T': case L'D': case L' ': break;
      default:
        errno = EINVAL;  // ",ccs=" and anything unknown
        return nullptr;
    }
  }
  if (exclusive && kind != L'w') {
    errno = EINVAL;
    return nullptr;
  }
  // The host mode is put together in a fixed order: "w+bx" becomes "w+xe". The final "e" is
  // glibc's flag for closing the file on exec.
  std::string hostMode(1, static_cast<char>(kind));
  if (plus) hostMode += '+';
  if (exclusive) hostMode += 'x';
  hostMode += 'e';
  FILE* file = std::fopen(host.c_str(), hostMode.c_str());
  if (!file || binary) {
    return file;
  }
  auto* stream = new TextStream{file};
  cookie_io_functions_t io{TextRead, TextWrite, TextSeek, TextClose};
  // The file is already open, so the cookie stream needs only the kind and "+"; exclusive creation
  // and close-on-exec were settled by fopen.
  std::string cookieMode(1, static_cast<char>(kind));
  if (plus) cookieMode += '+';
  FILE* text = fopencookie(stream, cookieMode.c_str(), io);
  // Without a cookie stream TextClose never runs, so the file and the struct are released here,
  // with errno kept for the caller.
  if (!text) {
    int error = errno;
    std::fclose(file);
    delete stream;
    errno = error;
  }
  return text;
}

BOOL CreateDirectoryW(LPCWSTR path, struct _SECURITY_ATTRIBUTES*) {
  std::string host;
  if (!HostPath(path, host)) {
    return FALSE;
  }
  if (::mkdir(host.c_str(), 0777) != 0) {
    // mkdir makes the last part of the path itself, so ENOENT points at what leads up to it and
    // needs no look at the parent.
    return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  std::string host;
  if (!HostPath(path, host)) {
    return FALSE;
  }
  if (::rmdir(host.c_str()) != 0) {
    int error = errno;
    if (error == ENOTDIR) return Fail(ERROR_DIRECTORY);
    // POSIX lets rmdir report a folder with content as EEXIST or ENOTEMPTY; the second goes
    // through ErrorFor.
    if (error == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
    return Fail(ErrorFor(error, host));
  }
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path) {
  std::string host;
  if (!HostPath(path, host)) {
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st{};
  if (::stat(host.c_str(), &st) != 0) {
    SetLastError(ErrorFor(errno, host));
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(st);
}

BOOL DeleteFileW(LPCWSTR path) {
  std::string host;
  if (!HostPath(path, host)) {
    return FALSE;
  }
  // Decided before unlink so that a folder gets this fixed code. A link to a folder is refused as
  // well.
  if (IsFolder(host)) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  if (::unlink(host.c_str()) != 0) {
    return Fail(ErrorFor(errno, host));
  }
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags) {
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    return Fail(ERROR_NOT_SUPPORTED);
  }
  std::string from, to;
  if (!HostPath(existing, from) || !HostPath(target, to)) {
    return FALSE;
  }
  struct stat st{};
  // lstat looks at a link itself, which is also what rename moves. With the source known to exist,
  // a later ENOENT is put down to the target, and st serves the folder test below.
  if (::lstat(from.c_str(), &st) != 0) {
    return Fail(ErrorFor(errno, from));
  }
  bool replace = flags & MOVEFILE_REPLACE_EXISTING;
  // RENAME_NOREPLACE lets the kernel refuse an existing target within the rename itself.
  int result = replace ? ::rename(from.c_str(), to.c_str())
                       : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (result != 0 && !replace && errno == EINVAL) {
    // A file system without no-replace renames: test, then rename.
    struct stat target{};
    if (::lstat(to.c_str(), &target) == 0) {
      return Fail(ERROR_ALREADY_EXISTS);
    }
    result = ::rename(from.c_str(), to.c_str());
  }
  if (result == 0) {
    return TRUE;
  }
  int error = errno;
  if (error == EEXIST || error == ENOTEMPTY) {
    return Fail(ERROR_ALREADY_EXISTS);
  }
  if (error == EXDEV) {
    // rename cannot cross file systems. A file may be copied instead if the caller allows it; a
    // folder is never copied.
    if (!(flags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(st.st_mode)) {
      return Fail(ERROR_NOT_SAME_DEVICE);
    }
    // Passes on whether a target may be overwritten. The last error is already set when this
    // fails.
    if (!CopyHostFile(from, to, !replace)) {
      return FALSE;
    }
    // The source goes only after a complete copy; if it cannot be removed, both files exist and
    // the call fails.
    if (::unlink(from.c_str()) != 0) {
      return Fail(Win32ErrorFromErrno(errno));
    }
    return TRUE;
  }
  return Fail(ErrorFor(error, to));
}

BOOL MoveFileW(LPCWSTR existing, LPCWSTR target) { return MoveFileExW(existing, target, MOVEFILE_COPY_ALLOWED); }

BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists) {
  std::string from, to;
  if (!HostPath(existing, from) || !HostPath(target, to)) {
    return FALSE;
  }
  return CopyHostFile(from, to, failIfExists != FALSE);
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::wstring text(pattern);
  size_t cut = text.find_last_of(L"\\/");
  if (cut == std::wstring::npos) {
    SetLastError(ERROR_BAD_PATHNAME);
    return INVALID_HANDLE_VALUE;
  }
  std::wstring namePattern = text.substr(cut + 1);
  // The folder keeps its separator, so "C:\*.txt" is split into "C:\" and "*.txt", not "C:", which
  // would not name the root folder.
  std::wstring folder = text.substr(0, cut + 1);
  // In Windows "*.*" also covers names without a dot, which the plain glob in Matches would miss.
  if (namePattern.empty() || namePattern == L"*.*") {
    namePattern = L"*";
  }
  std::string host;
  if (!HostPath(folder.c_str(), host)) {
    return INVALID_HANDLE_VALUE;
  }
  DIR* dir = ::opendir(host.c_str());
  if (!dir) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_shared<FindObject>();
  // A listing that cannot be read whole fails: a short one would pass for the folder's content.
  // An entry that cannot be followed (removed meanwhile, a dangling link, a link loop that anyone
  // may plant in a folder anyone writes) is passed over: it hides nothing else.
  int failure = 0;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared on each pass because a failed stat below leaves it set.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) {
      failure = errno;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
      continue;
    }
    std::wstring name = lmn45::platform::FromUtf8(entry->d_name);
    if (name.size() >= MAX_PATH || !Matches(namePattern.c_str(), name.c_str())) {
      continue;
    }
    struct stat st{};
    if (::stat((host + "/" + entry->d_name).c_str(), &st) != 0) continue;
    find->entries.push_back(FindEntry{name, AttributesOf(st), static_cast<uint64_t>(st.st_size), FileTimeOf(st.st_mtim)});
  }
  ::closedir(dir);
  if (failure != 0) {
    SetLastError(Win32ErrorFromErrno(failure));
    return INVALID_HANDLE_VALUE;
  }
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // readdir gives no useful order. Folding the case puts "B" between "a" and "c".
  std::sort(find->entries.begin(), find->entries.end(), [](const FindEntry& a, const FindEntry& b) {
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                        [](wchar_t x, wchar_t y) { return Fold(x) < Fold(y); });
  });
  Fill(find->entries[0], data);
  // The first entry has just been handed out, so FindNextFileW goes on with the second.
  find->next = 1;
  return lmn45::platform::MakeHandle(find);
}

BOOL FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW data) {
  auto find = lmn45::platform::LookupHandleAs<FindObject>(handle);
  if (!find || !data) {
    return Fail(find ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
  }
  // The index does not move here, so further calls at the end keep giving the same answer.
  if (find->next >= find->entries.size()) {
    return Fail(ERROR_NO_MORE_FILES);
  }
  Fill(find->entries[find->next++], data);
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  // Makes sure that only a search handle is closed through this call.
  if (!lmn45::platform::LookupHandleAs<FindObject>(handle)) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  return CloseHandle(handle);
}
