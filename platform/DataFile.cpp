#include "platform/DataFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <locale>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

namespace {

// Why the file that `st` describes may not be read: empty when it may.
std::string whyRefused(const struct stat& st, std::uint64_t maxBytes) {
  std::string why = notRegularFile(st.st_mode);
  if (why.empty() && st.st_size >= 0 && static_cast<std::uint64_t>(st.st_size) > maxBytes)
    why = "it holds " + std::to_string(st.st_size) + " bytes, more than the " + std::to_string(maxBytes) +
          " a file of its kind may hold";
  return why;
}

std::string cannotRead(const std::string& name, const std::string& why) { return "cannot read " + name + ": " + why; }

}  // namespace

std::string notRegularFile(unsigned mode) {
  if (S_ISREG(mode)) return std::string();
  const char* kind = "a special file";
  if (S_ISFIFO(mode))
    kind = "a named pipe (FIFO)";
  else if (S_ISCHR(mode))
    kind = "a character device";
  else if (S_ISBLK(mode))
    kind = "a block device";
  else if (S_ISDIR(mode))
    kind = "a folder";
  else if (S_ISSOCK(mode))
    kind = "a socket";
  return std::string("it is ") + kind + ", not a regular file";
}

DataFile::DataFile(const std::string& name, std::uint64_t maxBytes) { open(name, maxBytes); }

DataFile::~DataFile() { close(); }

void DataFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

void DataFile::fail(const std::string& why) {
  error_ = cannotRead(name_, why);
  // As the middle of a sentence: the system's own words begin with a capital.
  reason_ = why;
  if (!reason_.empty()) reason_[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason_[0])));
}

bool DataFile::open(const std::string& name, std::uint64_t maxBytes) {
  close();
  name_ = name;
  error_.clear();
  reason_.clear();
  missing_ = false;
  refused_ = false;
  // What the name is, before anything is opened: opening a device may do
  // something of its own.
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) {
    missing_ = errno == ENOENT || errno == ENOTDIR;
    fail(std::strerror(errno));
    return false;
  }
  std::string why = whyRefused(st, maxBytes);
  if (!why.empty()) {
    fail(why);
    refused_ = true;
    return false;
  }
  // Without blocking, so that what the name became meanwhile (a pipe) is not
  // waited on before it is seen for what it is.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    missing_ = errno == ENOENT || errno == ENOTDIR;
    fail(std::strerror(errno));
    return false;
  }
  if (::fstat(fd, &st) != 0) {
    fail(std::strerror(errno));
    ::close(fd);
    return false;
  }
  why = whyRefused(st, maxBytes);
  if (!why.empty()) {
    fail(why);
    refused_ = true;
    ::close(fd);
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

std::size_t DataFile::readAt(std::uint64_t offset, void* to, std::size_t count) const {
  if (fd_ < 0 || offset >= size_) return 0;
  if (count > size_ - offset) count = static_cast<std::size_t>(size_ - offset);
  std::size_t done = 0;
  auto* bytes = static_cast<char*>(to);
  while (done < count) {
    const ssize_t n = ::pread(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool DataFile::readAll(std::string& out) {
  out.clear();
  if (fd_ < 0) return false;
  if (size_ <= out.max_size()) {
    out.resize(static_cast<std::size_t>(size_));
    const std::size_t n = readAt(0, out.data(), out.size());
    if (n == out.size()) return true;
    out.resize(n);
  }
  error_ = "cannot read " + name_;
  return false;
}

std::FILE* DataFile::releaseStream() {
  if (fd_ < 0) return nullptr;
  std::FILE* f = ::fdopen(fd_, "rb");
  if (!f) {
    close();
    return nullptr;
  }
  fd_ = -1;
  size_ = 0;
  return f;
}

std::string DataFile::refusal(const std::string& name, std::uint64_t maxBytes) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) {
    // Nothing of that name: opening it tells. Anything else (a loop of
    // links, a name too long, a folder on the way that may not be looked
    // into) is a reason of its own.
    if (errno == ENOENT || errno == ENOTDIR) return std::string();
    return cannotRead(name, std::strerror(errno));
  }
  const std::string why = whyRefused(st, maxBytes);
  return why.empty() ? std::string() : cannotRead(name, why);
}

DataFileStream::DataFileStream(const std::string& name, std::uint64_t maxBytes)
    : std::istream(nullptr), file_(name, maxBytes), buffer_(file_) {
  rdbuf(&buffer_);
  if (!file_.isOpen()) setstate(std::ios::failbit);
}

DataFileStream::~DataFileStream() = default;

DataFileStream::Buffer::int_type DataFileStream::Buffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const std::size_t n = file_.readAt(offset_, data_, sizeof data_);
  if (n == 0) return traits_type::eof();
  offset_ += n;
  setg(data_, data_, data_ + n);
  return traits_type::to_int_type(*gptr());
}

bool readWord(std::istream& in, std::string& out, std::size_t maxLength) {
  const std::istream::sentry ok(in);  // skips white space as `>>` does
  if (!ok) return false;
  const std::ctype<char>& ctype = std::use_facet<std::ctype<char>>(in.getloc());
  std::streambuf* sb = in.rdbuf();
  out.clear();
  for (int c = sb->sgetc();; c = sb->snextc()) {
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      break;
    }
    if (ctype.is(std::ctype_base::space, static_cast<char>(c))) break;
    if (out.size() == maxLength) {
      in.setstate(std::ios::failbit);
      return false;
    }
    out.push_back(static_cast<char>(c));
  }
  if (out.empty()) in.setstate(std::ios::failbit);
  return !out.empty();
}

bool firstTelling(const std::string& name, const std::string& reason) {
  static std::set<std::string> told;
  struct stat info {};
  std::string key = name + '\n' + reason;
  if (::stat(name.c_str(), &info) == 0)
    key += '\n' + std::to_string(info.st_size) + '\n' + std::to_string(info.st_mtim.tv_sec) + '.' +
           std::to_string(info.st_mtim.tv_nsec);
  return told.insert(key).second;
}

std::string readBounded(std::istream& in, std::size_t maxBytes) {
  std::string text;
  std::streambuf* sb = in.rdbuf();
  if (!sb) return text;
  const std::size_t limit = maxBytes == std::numeric_limits<std::size_t>::max() ? maxBytes : maxBytes + 1;
  char chunk[1 << 14];
  try {
    while (text.size() < limit) {
      const std::streamsize want = static_cast<std::streamsize>(std::min(sizeof chunk, limit - text.size()));
      const std::streamsize got = sb->sgetn(chunk, want);
      if (got <= 0) break;
      text.append(chunk, static_cast<std::size_t>(got));
    }
  } catch (...) {
    // A file stream's buffer throws on a failed read (such as the status
    // file of a process that ended after it was opened): the stream is bad
    // from there, as its own reads leave it.
    in.setstate(std::ios::badbit);
  }
  return text;
}

}  // namespace platform
