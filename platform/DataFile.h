#pragma once
// The one way the program opens a data file that it reads: a face definition,
// an animation, phonemes, a dictionary, a wave, the script-processor list, a
// mesh. Only a regular file is read (a link is followed to what it names),
// and only up to the size its kind may have: a named pipe, a device (such as
// /dev/zero or /dev/urandom, or a link to one), a folder or a socket is
// refused at once, without waiting for a writer and without reading from it,
// and so is a file larger than its bound. The refusal names the file and the
// reason. What is read never goes past the size the file had when it was
// opened, so a file that grows meanwhile is cut there.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <limits>
#include <streambuf>
#include <string>

namespace platform {

// No bound on the size (for a reader that reads only a header).
constexpr std::uint64_t kAnySize = std::numeric_limits<std::uint64_t>::max();
// The longest word of the text data files (names, aliases, phonemes, file
// names): a longer one ends the reading.
constexpr std::size_t kMaxWordLength = 4096;

class DataFile {
 public:
  DataFile() = default;
  // Opens the file (see open).
  DataFile(const std::string& name, std::uint64_t maxBytes);
  ~DataFile();
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  // Opens `name` for reading when it is a regular file of at most `maxBytes`
  // bytes; false otherwise, with the reason in error(). Closes what was open.
  bool open(const std::string& name, std::uint64_t maxBytes);
  void close();

  bool isOpen() const { return fd_ >= 0; }
  // The last open found nothing of that name (or a path through a file).
  bool missing() const { return missing_; }
  // The last open found the file but refused it for what it is: a pipe, a
  // device, a folder, a socket, or larger than its bound.
  bool refused() const { return refused_; }
  // Why the last open failed: "cannot read <name>: <reason>"; "cannot read
  // <name>" after a readAll that could not read it all; empty otherwise.
  const std::string& error() const { return error_; }
  // Why the last open failed, as error() says it after the name, but as the
  // middle of a sentence: "it is a folder, not a regular file", "permission
  // denied"; empty when it did not.
  const std::string& reason() const { return reason_; }
  const std::string& name() const { return name_; }
  // The size of the file when it was opened.
  std::uint64_t size() const { return size_; }

  // Up to `count` bytes from `offset` (never past size()); the number read.
  std::size_t readAt(std::uint64_t offset, void* to, std::size_t count) const;
  // The whole file, size() bytes; false when it could not all be read, with
  // why in error() (when the file is not open, why the open failed).
  bool readAll(std::string& out);
  // The file as a C stream for binary reading, which the caller then owns
  // and closes; this object no longer holds it. Null when not open.
  std::FILE* releaseStream();

  // Why a file of that name may not be read as a data file of at most
  // `maxBytes` bytes, by what the file system says of it without opening
  // it: a pipe, a device, a folder, a socket, too large, or a name that
  // cannot be looked up (a loop of links). Empty when it may be read, and
  // when there is nothing of that name: opening it tells.
  static std::string refusal(const std::string& name, std::uint64_t maxBytes);

 private:
  void fail(const std::string& why);

  int fd_ = -1;
  std::uint64_t size_ = 0;
  bool missing_ = false;
  bool refused_ = false;
  std::string name_;
  std::string error_;
  std::string reason_;
};

// A text stream over a data file, read as an input file stream reads it.
// When the file is refused the stream starts failed (as a file stream that
// did not open), and error() says why.
class DataFileStream : public std::istream {
 public:
  DataFileStream(const std::string& name, std::uint64_t maxBytes);
  ~DataFileStream() override;

  bool isOpen() const { return file_.isOpen(); }
  bool missing() const { return file_.missing(); }
  const std::string& error() const { return file_.error(); }

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(const DataFile& file) : file_(file) {}

   protected:
    int_type underflow() override;

   private:
    const DataFile& file_;
    std::uint64_t offset_ = 0;
    char data_[1 << 16];
  };

  DataFile file_;
  Buffer buffer_;
};

// Whether the failure `reason` of the file `name` is to be told now: true the
// first time in the process for the file as it is (its size and time of
// change), false when the same failure of the same unchanged file was told
// before, so that a file that many parts of a face name is told once.
bool firstTelling(const std::string& name, const std::string& reason);

// What a file of that mode (as stat gives it) is when it is no regular
// file, as a reason: "it is a named pipe (FIFO), not a regular file". Empty
// for a regular file.
std::string notRegularFile(unsigned mode);

// Reads the next word of white-space-separated text as `in >> out` does,
// but at most `maxLength` characters: a longer word fails the stream (the
// reading ends there) instead of growing without end.
bool readWord(std::istream& in, std::string& out, std::size_t maxLength);

// The stream's text up to its end, but at most `maxBytes` + 1 bytes: one
// byte past the bound tells the caller that the text is too long. A failed
// read ends the text there and leaves the stream bad, as its own reads do.
std::string readBounded(std::istream& in, std::size_t maxBytes);

}  // namespace platform
