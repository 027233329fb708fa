// The speech-API voice over espeak-ng: markup into segments, segments spoken
// one by one (silences written as zero samples between them), audio resampled
// to the output's rate, and the phonemes turned into viseme events and the
// bookmarks timed by the words and pauses around them, on one time line.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Espeak.h"
#include "platform/Resampler.h"
#include "platform/SpeechApi.h"
#include "platform/SpeechMarkup.h"
#include "platform/Utf.h"
#include "platform/WaveFileWriter.h"
#include "platform/XmlText.h"

namespace platform {
namespace sapi {

std::uint16_t visemeForPhoneme(const std::string& p) {
  if (p.empty() || p[0] == '_' || p == "||" || p == "|") return 0;
  static const std::map<std::string, std::uint16_t> exact{
      // vowels
      {"a", 1}, {"a#", 1}, {"a2", 1}, {"V", 1}, {"@", 1}, {"@2", 1}, {"@5", 1}, {"@-", 1},
      {"A:", 2}, {"A", 2}, {"A@", 2}, {"A#", 2}, {"a:", 2}, {"0", 2},
      {"O:", 3}, {"O", 3}, {"O@", 3}, {"o@", 3}, {"O2", 3}, {"0:", 3},
      {"e", 4}, {"E", 4}, {"E2", 4}, {"e@", 4}, {"eI", 4}, {"e:", 4}, {"E:", 4}, {"U", 4}, {"U@", 4},
      {"3", 5}, {"3:", 5}, {"@r", 5}, {"3:r", 5},
      {"i", 6}, {"i:", 6}, {"I", 6}, {"I2", 6}, {"I#", 6}, {"i@", 6}, {"I@", 6}, {"i@3", 6}, {"j", 6},
      {"u", 7}, {"u:", 7}, {"w", 7}, {"W", 7},
      {"o", 8}, {"o:", 8}, {"oU", 8}, {"@U", 8}, {"oU#", 8},
      {"aU", 9}, {"aU@", 9}, {"OI", 10}, {"aI", 11}, {"aI@", 11}, {"aI3", 11},
      // consonants
      {"h", 12}, {"r", 13}, {"r-", 13}, {"*", 13}, {"R", 13}, {"l", 14}, {"L", 14}, {"l/", 14}, {"l^", 14},
      {"@L", 14}, {"s", 15}, {"z", 15}, {"ts", 15}, {"dz", 15}, {"S", 16}, {"Z", 16}, {"tS", 16},
      {"dZ", 16}, {"T", 17}, {"D", 17}, {"f", 18}, {"v", 18}, {"t", 19}, {"d", 19}, {"n", 19},
      {"t#", 19}, {"d#", 19}, {"?", 19}, {"n^", 19}, {"J", 19}, {"N", 20}, {"k", 20}, {"g", 20},
      {"x", 20}, {"p", 21}, {"b", 21}, {"m", 21},
  };
  const auto it = exact.find(p);
  if (it != exact.end()) return it->second;
  // Names of other languages, by their first letter.
  switch (p[0]) {
    case 'a': case '@': case 'V': return 1;
    case 'A': case '0': return 2;
    case 'O': return 3;
    case 'e': case 'E': case 'U': return 4;
    case '3': return 5;
    case 'i': case 'I': case 'y': case 'Y': case 'j': return 6;
    case 'u': case 'w': case 'W': return 7;
    case 'o': return 8;
    case 'h': case 'H': return 12;
    case 'r': case 'R': case '*': return 13;
    case 'l': case 'L': return 14;
    case 's': case 'z': return 15;
    case 'S': case 'Z': case 'c': case 'C': return 16;
    case 'T': case 'D': return 17;
    case 'f': case 'v': return 18;
    case 'k': case 'g': case 'N': case 'x': case 'q': case 'G': case 'X': return 20;
    case 'p': case 'b': case 'm': return 21;
    default: return 19;
  }
}

namespace {

std::atomic<std::uint32_t> gMaxSpeakMs{kMaxSpeakMs};

bool speaksXml(DWORD flags) { return (flags & SPF_IS_XML) && !(flags & SPF_IS_NOT_XML); }

std::uint64_t silenceMsOf(const std::vector<MarkupItem>& items) {
  std::uint64_t ms = 0;
  for (const MarkupItem& item : items)
    if (item.kind == MarkupItem::Kind::Silence) ms += item.silenceMs;
  return ms;
}

// The events of one Speak on the output's time line (in output samples),
// handed to the queue a stretch of audio at a time (flush), so that the
// waiter is woken once for them all.
class Timeline {
 public:
  Timeline(SpEventQueue& queue, std::uint32_t rate) : queue_(queue), rate_(rate) {}
  ~Timeline() { flush(); }

  void flush() { queue_.pushAll(events_); }

  // A viseme starts at `at`: the one before ends there.
  void viseme(std::uint64_t at, std::uint16_t v) {
    if (v != current_) boundary(at, v);
  }
  // A bookmark at `at`: it comes after the visemes that end there and before
  // the one that starts there.
  void bookmark(std::uint64_t at, const std::u16string& name) {
    boundary(at, current_);
    events_.push_back(makeBookmarkEvent(name, bytes(start_)));
  }
  // The audio ends at `at`: the last viseme runs to it. Every event is handed on.
  void end(std::uint64_t at) {
    boundary(at, 0);
    events_.push_back(makeEndInputEvent(bytes(at)));
    flush();
  }

 private:
  std::uint64_t ms(std::uint64_t sample) const { return sample * 1000u / rate_; }
  static std::uint64_t bytes(std::uint64_t sample) { return sample * 2u; }

  void boundary(std::uint64_t at, std::uint16_t next) {
    if (at < start_) at = start_;
    const std::uint64_t length = ms(at) - ms(start_);
    if (length > 0) {
      const std::uint32_t len32 = length > std::numeric_limits<std::uint32_t>::max()
                                      ? std::numeric_limits<std::uint32_t>::max()
                                      : static_cast<std::uint32_t>(length);
      events_.push_back(makeVisemeEvent(current_, len32, next, bytes(start_)));
    }
    current_ = next;
    start_ = at;
  }

  SpEventQueue& queue_;
  std::vector<SPEVENT> events_;  // not yet handed on
  std::uint32_t rate_;
  std::uint16_t current_ = 0;  // the viseme running since start_; silence first
  std::uint64_t start_ = 0;
};

// One Speak's work, done on the voice's thread or the caller's.
struct Job {
  std::vector<MarkupItem> items;
  std::string voice;
  std::shared_ptr<ISpStream> output;
  std::uint32_t rate = 0;
};

class EspeakVoice : public ISpVoice {
 public:
  ~EspeakVoice() override {
    cancel_ = true;
    join();
  }

  HRESULT SetNotifyWin32Event() override {
    queue_.enableNotify();
    return S_OK;
  }

  HRESULT SetInterest(ULONGLONG interest, ULONGLONG queuedInterest) override {
    queue_.setInterest(interest, queuedInterest);
    return S_OK;
  }

  HRESULT SetVoice(const std::shared_ptr<ISpObjectToken>& token) override {
    std::lock_guard<std::mutex> lock(mutex_);
    voice_ = token ? token->engineVoice() : std::string();
    return S_OK;
  }

  HRESULT SetOutput(const std::shared_ptr<ISpStream>& stream, bool) override {
    if (!stream) return E_INVALIDARG;  // no sound device to speak to
    GUID id;
    WAVEFORMATEX* wfx = nullptr;
    const HRESULT hr = stream->GetFormat(&id, &wfx);
    if (failed(hr)) return hr;
    const bool ok = supportedFormat(wfx);
    const std::uint32_t rate = wfx ? wfx->nSamplesPerSec : 0;
    CoTaskMemFree(wfx);
    if (!ok) return SPERR_UNSUPPORTED_FORMAT;
    std::lock_guard<std::mutex> lock(mutex_);
    output_ = stream;
    rate_ = rate;
    return S_OK;
  }

  HRESULT Speak(const char16_t* text, DWORD flags, ULONG* streamNumber) override {
    if (!text) return E_POINTER;
    join();  // one text at a time, in order
    Job job;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!output_) return SPERR_UNINITIALIZED;
      job.voice = voice_;
      job.output = output_;
      job.rate = rate_;
      status_.hrLastResult = S_OK;
      status_.dwRunningState = SPRS_IS_SPEAKING;
    }
    job.items = parseSpeechMarkup(utf16ToUtf8(text), speaksXml(flags));
    if (silenceMsOf(job.items) > maxSpeakMs()) {
      // Refused before a sample is written.
      std::lock_guard<std::mutex> lock(mutex_);
      status_.hrLastResult = SPERR_TOO_LONG;
      status_.dwRunningState = SPRS_DONE;
      return SPERR_TOO_LONG;
    }
    if (streamNumber) *streamNumber = ++streams_;
    if (flags & SPF_ASYNC) {
      worker_ = std::thread([this, job = std::move(job)]() mutable { run(job); });
      return S_OK;
    }
    return run(job);
  }

  HRESULT WaitForNotifyEvent(DWORD milliseconds) override { return queue_.wait(milliseconds); }

  HRESULT GetEvents(ULONG count, SPEVENT* events, ULONG* fetched) override {
    return queue_.get(count, events, fetched);
  }

  HRESULT GetStatus(SPVOICESTATUS* status) override {
    if (!status) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *status = status_;
    return S_OK;
  }

 private:
  void join() {
    if (worker_.joinable()) worker_.join();
  }

  HRESULT run(Job& job) {
    samplesLeft_ = static_cast<std::uint64_t>(maxSpeakMs()) * job.rate / 1000u;
    const HRESULT hr = speakItems(job);
    std::lock_guard<std::mutex> lock(mutex_);
    status_.hrLastResult = hr;
    status_.dwRunningState = SPRS_DONE;
    return hr;
  }

  // The audio of a segment, resampled to the output's rate and written to
  // the output on a thread of its own, so that espeak-ng speaks on
  // meanwhile: each piece of audio as espeak-ng handed it on, in order, as
  // it would be written at once, the writing stopping at the first write
  // that fails (one past the limit of the Speak, too).
  class AudioWriter {
   public:
    AudioWriter(EspeakVoice& voice, ISpStream& out, std::uint32_t inRate, std::uint32_t outRate)
        : voice_(voice), out_(out), resampler_(inRate, outRate), thread_([this] { run(); }) {}
    ~AudioWriter() { finish(); }
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // Takes audio at the input rate; false once the writing has failed (the
    // synthesis then stops).
    bool take(const std::int16_t* samples, std::size_t count) {
      filling_.samples.insert(filling_.samples.end(), samples, samples + count);
      filling_.pieces.push_back(count);
      if (filling_.samples.size() >= kBatchSamples) handOn();
      return !failed_;
    }
    // Writes what is left and waits for the writing to end: S_OK, or the
    // error that stopped it.
    HRESULT finish() {
      if (thread_.joinable()) {
        handOn();
        {
          std::lock_guard<std::mutex> lock(mutex_);
          ended_ = true;
        }
        changed_.notify_all();
        thread_.join();
      }
      return error_;
    }
    // The output samples written, or tried (once finished).
    std::uint64_t written() const { return written_; }

   private:
    // Some 3 s of espeak-ng's audio at a time: espeak-ng speaks faster when
    // it is not broken off for the writing more often (what it works on
    // stays in the caches), and a longer text is written while it speaks on.
    static constexpr std::size_t kBatchSamples = 1u << 16;
    // Batches waiting at most: the synthesis waits for the writing beyond.
    static constexpr std::size_t kMaxWaiting = 8;

    // Pieces of audio as they came, one after another.
    struct Batch {
      std::vector<std::int16_t> samples;
      std::vector<std::size_t> pieces;  // their sizes
    };

    void handOn() {
      if (filling_.pieces.empty()) return;
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return waiting_.size() < kMaxWaiting; });
      waiting_.push_back(std::move(filling_));
      filling_ = Batch();
      lock.unlock();
      changed_.notify_all();
    }

    // Resamples and writes a piece of audio (the end of the input when
    // `end`), after what `produced` already holds; false once the writing
    // has failed.
    bool writePiece(const std::int16_t* samples, std::size_t count, bool end, std::vector<std::int16_t>& produced) {
      if (end) {
        resampler_.flush(produced);
      } else {
        resampler_.push(samples, count, produced);
      }
      if (!produced.empty()) {
        error_ = voice_.write(out_, produced.data(), produced.size());
        written_ += produced.size();
        produced.clear();
        if (failed(error_)) failed_ = true;
      }
      return succeeded(error_);
    }

    void run() {
      Batch batch;
      std::vector<std::int16_t> produced;
      for (;;) {
        bool end = false;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [this] { return ended_ || !waiting_.empty(); });
          if (!waiting_.empty()) {
            batch = std::move(waiting_.front());
            waiting_.pop_front();
          } else {
            end = true;
          }
        }
        changed_.notify_all();
        // What comes after a failure is not written.
        if (failed(error_)) {
          if (end) return;
          continue;
        }
        if (end) {
          writePiece(nullptr, 0, true, produced);
          return;
        }
        // At once while the Speak stays within its limit; past it, piece by
        // piece up to the one that passes it.
        const Resampler before = resampler_;
        resampler_.push(batch.samples.data(), batch.samples.size(), produced);
        if (voice_.fits(produced.size())) {
          writePiece(nullptr, 0, false, produced);
          continue;
        }
        produced.clear();
        resampler_ = before;
        const std::int16_t* piece = batch.samples.data();
        for (const std::size_t count : batch.pieces) {
          if (!writePiece(piece, count, false, produced)) break;
          piece += count;
        }
      }
    }

    EspeakVoice& voice_;
    ISpStream& out_;
    Resampler resampler_;           // on the writing thread
    Batch filling_;                 // on the synthesis thread
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> waiting_;
    bool ended_ = false;
    HRESULT error_ = S_OK;          // read once the thread has ended
    std::uint64_t written_ = 0;     // likewise
    std::atomic<bool> failed_{false};
    std::thread thread_;            // last: started once the rest is made
  };

  // Whether that many more samples keep the Speak within its limit.
  bool fits(std::size_t count) const { return count <= samplesLeft_; }

  // Writes samples to the output; the output's error when it refuses them,
  // SPERR_TOO_LONG when they would take the Speak past its limit.
  HRESULT write(ISpStream& out, const std::int16_t* samples, std::size_t count) {
    if (count > samplesLeft_) return SPERR_TOO_LONG;
    samplesLeft_ -= count;
    HRESULT result = S_OK;
    putPcm16(samples, count, [&](const void* bytes, std::size_t size) {
      ULONG written = 0;
      result = out.Write(bytes, static_cast<ULONG>(size), &written);
      if (succeeded(result) && written != size) result = STG_E_WRITEFAULT;
      return succeeded(result);
    });
    return result;
  }

  HRESULT speakItems(Job& job) {
    Timeline timeline(queue_, job.rate);
    std::uint64_t position = 0;  // output samples written
    HRESULT result = S_OK;
    const int inRate = espeak::start();
    if (inRate <= 0) result = SPERR_UNINITIALIZED;

    std::size_t i = 0;
    while (succeeded(result) && i < job.items.size() && !cancel_) {
      if (job.items[i].kind == MarkupItem::Kind::Silence) {
        timeline.viseme(position, 0);
        result = writeSilence(*job.output, job.items[i].silenceMs, job.rate, position);
        ++i;
        continue;
      }
      // A segment: the text and bookmarks up to the next silence.
      std::size_t end = i;
      while (end < job.items.size() && job.items[end].kind != MarkupItem::Kind::Silence) ++end;
      result = speakSegment(job, i, end, static_cast<std::uint32_t>(inRate), timeline, position);
      timeline.flush();
      i = end;
    }
    if (cancel_ && succeeded(result)) result = E_FAIL;
    {
      // How the Speak ended is known to GetStatus before its end is reported.
      std::lock_guard<std::mutex> lock(mutex_);
      status_.hrLastResult = result;
    }
    timeline.end(position);
    return result;
  }

  HRESULT writeSilence(ISpStream& out, std::uint32_t ms, std::uint32_t rate, std::uint64_t& position) {
    std::uint64_t left = static_cast<std::uint64_t>(ms) * rate / 1000u;
    const std::vector<std::int16_t> zeros(4096, 0);
    while (left > 0 && !cancel_) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
      const HRESULT hr = write(out, zeros.data(), n);
      if (failed(hr)) return hr;
      position += n;
      left -= n;
    }
    return S_OK;
  }

  HRESULT speakSegment(Job& job, std::size_t from, std::size_t to, std::uint32_t inRate, Timeline& timeline,
                       std::uint64_t& position) {
    // Bookmarks are not handed to espeak-ng: it reports no mark after a full
    // stop, and its marks shift the speech around them. A bookmark stands in
    // the text as a run of blanks (a word break, as a mark is, and nothing
    // else to the speech) and takes the time of the first word or pause that
    // espeak-ng places past the middle of that run, or the segment's end.
    std::string ssml;
    std::size_t characters = 0;  // code points of ssml, as espeak-ng counts text positions
    struct Bookmark {
      std::u16string name;
      std::size_t from;  // text positions at or after this one come after the bookmark
    };
    std::vector<Bookmark> bookmarks;
    bool hasText = false;
    for (std::size_t k = from; k < to; ++k) {
      const MarkupItem& item = job.items[k];
      if (item.kind == MarkupItem::Kind::Text) {
        const std::string escaped = escapeXml(item.text);
        ssml += escaped;
        for (const char c : escaped) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        for (const char c : item.text) hasText = hasText || !std::isspace(static_cast<unsigned char>(c));
      } else {
        bookmarks.push_back({utf8ToUtf16(item.text), characters + kBookmarkBlanks / 2});
        ssml.append(kBookmarkBlanks, ' ');
        characters += kBookmarkBlanks;
      }
    }
    if (!hasText) {
      for (const Bookmark& b : bookmarks) timeline.bookmark(position, b.name);
      return S_OK;
    }

    struct Sink : espeak::Sink {
      EspeakVoice* voice;
      AudioWriter writer;
      std::vector<std::pair<std::uint16_t, std::uint64_t>> visemes;  // viseme, espeak-ng's sample
      std::vector<std::pair<std::size_t, std::uint64_t>> places;     // text position, espeak-ng's sample
      Sink(EspeakVoice* v, ISpStream* o, std::uint32_t in, std::uint32_t outRate)
          : voice(v), writer(*v, *o, in, outRate) {}
      bool audio(const std::int16_t* samples, std::size_t count) override {
        if (voice->cancel_) return false;
        return writer.take(samples, count);
      }
      void phoneme(const std::string& name, std::uint64_t sample) override {
        visemes.emplace_back(visemeForPhoneme(name), sample);
      }
      void mark(const std::string&, std::uint64_t) override {}  // none are sent
      void textAt(std::size_t textPosition, std::uint64_t sample) override {
        places.emplace_back(textPosition, sample);
      }
    } sink(this, job.output.get(), inRate, job.rate);

    const bool spoken = espeak::synthesize(job.voice, ssml, true, sink);
    const HRESULT error = sink.writer.finish();
    const std::uint64_t start = position;
    const std::uint64_t length = sink.writer.written();
    position += length;
    if (failed(error)) return error;
    if (!spoken) return cancel_ ? E_FAIL : SPERR_SYNTHESIS_FAILED;

    // On the output's time line, within the segment's audio.
    const auto outputAt = [&](std::uint64_t sample) {
      return std::min(Resampler::map(sample, inRate, job.rate), length);
    };
    // Each bookmark at the earliest word or pause after it; a later bookmark
    // has fewer to choose from, so the times never run backwards.
    std::vector<std::uint64_t> at(bookmarks.size(), length);
    for (const auto& place : sink.places) {
      const std::uint64_t sample = outputAt(place.second);
      for (std::size_t k = 0; k < bookmarks.size() && place.first >= bookmarks[k].from; ++k)
        at[k] = std::min(at[k], sample);
    }
    // Bookmarks before the visemes that start where they stand.
    std::size_t next = 0;
    for (const auto& v : sink.visemes) {
      const std::uint64_t sample = outputAt(v.second);
      for (; next < bookmarks.size() && at[next] <= sample; ++next)
        timeline.bookmark(start + at[next], bookmarks[next].name);
      timeline.viseme(start + sample, v.first);
    }
    for (; next < bookmarks.size(); ++next) timeline.bookmark(start + at[next], bookmarks[next].name);
    return S_OK;
  }

  // The blanks a bookmark stands as in the text spoken: wide enough that
  // espeak-ng's text positions, a character or so off at times, still tell
  // which side of the bookmark a word lies on.
  static constexpr std::size_t kBookmarkBlanks = 8;

  SpEventQueue queue_;
  std::mutex mutex_;
  std::string voice_;
  std::shared_ptr<ISpStream> output_;
  std::uint32_t rate_ = 0;
  SPVOICESTATUS status_;
  ULONG streams_ = 0;
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::uint64_t samplesLeft_ = 0;  // of the Speak running, on its thread
};

}  // namespace

std::uint32_t maxSpeakMs() { return gMaxSpeakMs; }

std::string maxSpeakText() {
  const std::uint32_t ms = maxSpeakMs();
  return ms % 60000u == 0 ? std::to_string(ms / 60000u) + " minutes" : std::to_string(ms) + " ms";
}

void setMaxSpeakMsForTesting(std::uint32_t ms) { gMaxSpeakMs = ms ? ms : kMaxSpeakMs; }

std::uint64_t SpSilenceMs(const char16_t* text, DWORD flags) {
  return text ? silenceMsOf(parseSpeechMarkup(utf16ToUtf8(text), speaksXml(flags))) : 0;
}

std::shared_ptr<ISpVoice> makeEspeakVoice() { return std::make_shared<EspeakVoice>(); }

}  // namespace sapi
}  // namespace platform
