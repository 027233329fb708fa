#pragma once
// The one way the program makes a file that it writes: a wave, phoneme
// timings, an animation script, the script file of a processor, an uploaded
// phoneme file. Only a regular file is written (a link is followed to what it
// names, as platform/DataFile.h reads): what stands at the name is looked at
// before anything is opened, and a named pipe (which an open to write waits
// on until a reader comes, for ever when none does), a device, a folder or a
// socket is refused at once and left as it is, with the reason.
//
// Every write is checked, and so is the last close. A file that was not
// written whole never stands as if good: close() removes it and says why.
// Written in place (the default), the file is created, or, when it is
// there, written over from its start and cut on close to what was written
// (so that it holds that alone, as when it is emptied first; emptying a
// file, which frees its blocks, and filling it again costs some file
// systems far more than writing over it); written as a replacement, it goes
// to a new file beside it that takes the name only once it is whole, so
// that the file that stood there stays as it was when the writing fails.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace platform {

class OutputFile {
 public:
  enum class Mode {
    InPlace,      // created, or truncated
    Replacement,  // written beside, then put in the place of what stood there
  };

  OutputFile() = default;
  OutputFile(const std::string& name, Mode mode = Mode::InPlace) { open(name, mode); }
  // Closes (see close) what is still open.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens `name` for writing when what stands there may be written; false
  // otherwise, with the reason in error(). Closes what was open.
  bool open(const std::string& name, Mode mode = Mode::InPlace);
  bool isOpen() const { return fd_ >= 0; }
  // The last open refused what stands at the name for what it is.
  bool refused() const { return refused_; }

  // Appends the bytes. False once a write has failed: nothing more is
  // written then, and close() reports it.
  bool write(const void* data, std::size_t bytes);
  bool write(const std::string& text) { return write(text.data(), text.size()); }
  // Writes the bytes at `offset` (what was appended before goes first); the
  // appending goes on at the end.
  bool writeAt(std::uint64_t offset, const void* data, std::size_t bytes);

  // Writes what is still held and closes the file: true only when every
  // write and the close succeeded (and, for a replacement, the file took
  // its name). Otherwise what was written is removed and error() says why.
  // Closing a file that is not open gives the result of the last close.
  bool close();
  // Closes and removes what was written, whatever it was (a writer that
  // gives up).
  void discard();

  bool failed() const { return failed_; }
  // "cannot write <name>: <reason>" after a refusal or a failure; empty otherwise.
  const std::string& error() const { return error_; }
  // The reason alone, in the system's words where it has them ("it is a
  // named pipe (FIFO), not a regular file", "File too large"); empty otherwise.
  const std::string& reason() const { return reason_; }
  const std::string& name() const { return name_; }

  // Why `name` may not be written, by what the file system says of what
  // stands there, without opening it: it is no regular file (a named pipe, a
  // device, a folder, a socket), or the name cannot be looked up (a loop of
  // links). Empty when it may: nothing or a regular file stands there.
  static std::string refusal(const std::string& name);

 private:
  bool flushHeld();
  // Writes the bytes out now, all of them (or fails the file).
  bool writeAll(const char* from, std::size_t bytes);
  bool fail(const std::string& why);
  void closeDescriptor();

  int fd_ = -1;
  // Where what was written ends: the size the file is cut to on close.
  std::uint64_t end_ = 0;
  std::uint64_t appended_ = 0;  // the bytes appended, held ones included
  Mode mode_ = Mode::InPlace;
  bool failed_ = false;
  bool refused_ = false;
  std::string name_;
  // Where the bytes go: the file the name leads to, or the new file beside
  // it; and for a replacement, the file it replaces.
  std::string path_;
  std::string target_;
  std::string error_;
  std::string reason_;
  std::vector<char> held_;
};

// A text stream into an OutputFile, written as an output file stream
// writes; nothing of it reaches the file when it is refused (the stream
// starts failed, as a file stream that did not open).
class OutputFileStream : public std::ostream {
 public:
  OutputFileStream();
  explicit OutputFileStream(const std::string& name, OutputFile::Mode mode = OutputFile::Mode::InPlace);
  // Closes (see close) what is still open.
  ~OutputFileStream() override;

  // Opens the file anew, the stream's state cleared; closes what was open.
  bool open(const std::string& name, OutputFile::Mode mode = OutputFile::Mode::InPlace);
  bool isOpen() const { return file_.isOpen(); }
  // True only when the stream never failed and the file was written whole
  // and closed; otherwise the file is removed (OutputFile::close).
  bool close();
  // Why the file was refused or not written ("cannot write <name>:
  // <reason>"), and the reason alone; empty otherwise.
  const std::string& error() const { return error_; }
  const std::string& reason() const { return reason_; }

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(OutputFile& file) : file_(file) {}

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

   private:
    OutputFile& file_;
  };

  OutputFile file_;
  Buffer buffer_;
  std::string error_;
  std::string reason_;
};

}  // namespace platform
