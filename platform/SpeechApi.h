#pragma once
// A speech API for Linux in the shape of the one the speech engine of the
// player was written against: COM-style objects whose calls return HRESULTs
// (negative on failure), a voice chosen by attributes from the installed
// voices, output bound to a WAVE file, and an event queue of visemes,
// bookmarks and the end of the input. Underneath, espeak-ng speaks.
//
// - COM initialisation does nothing but start espeak-ng early.
// - Voices are espeak-ng's language voices, each also offered with a female
//   variant. Attributes: Name, Gender (Male/Female), Age (Child/Teen/Adult/
//   Senior), Language (hex language ids, mapped onto espeak-ng's languages:
//   409 en-us, 809 en-gb, 410 it, ...), Vendor ("eSpeak NG").
// - Speak reads the speech markup (<silence msec="N"/>, <bookmark mark="..."/>,
//   entities; other tags are dropped), speaks the text on a thread of its own
//   and queues, in audio order: viseme events (the 22 visemes, 0 silence ...
//   21 p/b/m, each lasting from its start to the next one's, the last to the
//   end of the audio, so that their lengths add up to the audio), bookmarks
//   (before a viseme that starts at the same point), and the end of the input.
// - Silences are exact runs of zero samples; audio is resampled to the
//   output's rate.
//
// Objects are held by std::shared_ptr; releasing an object is dropping it.
// Strings at these calls are 16-bit (UTF-16).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace sapi {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using ULONGLONG = std::uint64_t;
using WPARAM = std::uint64_t;
using LPARAM = std::int64_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
// The speech layer's own failures.
constexpr HRESULT SPERR_UNINITIALIZED = static_cast<HRESULT>(0x80045001u);  // no synthesiser, no notification, no output
constexpr HRESULT SPERR_UNSUPPORTED_FORMAT = static_cast<HRESULT>(0x80045003u);
constexpr HRESULT SPERR_NOT_FOUND = static_cast<HRESULT>(0x8004503Au);     // unknown category or voice
constexpr HRESULT SPERR_SYNTHESIS_FAILED = static_cast<HRESULT>(0x80045100u);
constexpr HRESULT SPERR_TIMEOUT = static_cast<HRESULT>(0x80045101u);       // what a caller makes of a wait that ran out
constexpr HRESULT SPERR_TOO_LONG = static_cast<HRESULT>(0x80045102u);      // the audio would pass maxSpeakMs()
constexpr HRESULT STG_E_CANTCREATE = static_cast<HRESULT>(0x80030050u);    // the output file cannot be created
constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001Du);    // a write failed
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);    // past RIFF's 4 GiB
constexpr HRESULT STG_E_REVERTED = static_cast<HRESULT>(0x80030102u);      // the stream is closed

inline bool failed(HRESULT hr) { return hr < 0; }
inline bool succeeded(HRESULT hr) { return hr >= 0; }

// COM: nothing to start but the synthesiser (started here, once per process).
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
void* CoTaskMemAlloc(std::size_t bytes);
void CoTaskMemFree(void* p);

// Formats.
enum SPSTREAMFORMAT {
  SPSF_Default = -1,
  SPSF_NoAssignedFormat = 0,
  SPSF_8kHz16BitMono,
  SPSF_11kHz16BitMono,
  SPSF_16kHz16BitMono,
  SPSF_22kHz16BitMono,
  SPSF_44kHz16BitMono,
  SPSF_48kHz16BitMono,
};
struct GUID {
  std::uint32_t value = 0;
  bool operator==(const GUID& o) const { return value == o.value; }
  bool operator!=(const GUID& o) const { return value != o.value; }
};
constexpr GUID GUID_NULL{0};
constexpr GUID SPDFID_WaveFormatEx{1};
struct WAVEFORMATEX {
  std::uint16_t wFormatTag = 0;  // 1: PCM
  std::uint16_t nChannels = 0;
  std::uint32_t nSamplesPerSec = 0;
  std::uint32_t nAvgBytesPerSec = 0;
  std::uint16_t nBlockAlign = 0;
  std::uint16_t wBitsPerSample = 0;
  std::uint16_t cbSize = 0;
};
constexpr std::uint16_t WAVE_FORMAT_PCM = 1;
// The format identifier and a wave format (allocated with CoTaskMemAlloc) of a
// stream format.
HRESULT SpConvertStreamFormatEnum(SPSTREAMFORMAT format, GUID* formatId, WAVEFORMATEX** waveFormat);

// Voice tokens.
extern const char16_t* const SPCAT_VOICES;  // u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices"

class ISpObjectToken {
 public:
  ISpObjectToken(std::u16string id, std::map<std::u16string, std::u16string> attributes, std::string engineVoice,
                 std::vector<std::pair<int, std::string>> languages);
  HRESULT GetId(std::u16string* id) const;
  // The attribute's value; SPERR_NOT_FOUND when the token has no such attribute.
  HRESULT GetAttribute(const char16_t* name, std::u16string* value) const;
  // The espeak-ng voice this token speaks with (e.g. "gmw/en-US+f2").
  const std::string& engineVoice() const { return engineVoice_; }
  const std::vector<std::pair<int, std::string>>& languages() const { return languages_; }
  const std::map<std::u16string, std::u16string>& attributes() const { return attributes_; }

 private:
  std::u16string id_;
  std::map<std::u16string, std::u16string> attributes_;  // names in lower case
  std::string engineVoice_;
  std::vector<std::pair<int, std::string>> languages_;
};

class IEnumSpObjectTokens {
 public:
  explicit IEnumSpObjectTokens(std::vector<std::shared_ptr<ISpObjectToken>> tokens);
  // Up to `count` next tokens; S_FALSE when fewer were left.
  HRESULT Next(ULONG count, std::shared_ptr<ISpObjectToken>* tokens, ULONG* fetched);
  HRESULT GetCount(ULONG* count) const;

 private:
  std::vector<std::shared_ptr<ISpObjectToken>> tokens_;
  std::size_t next_ = 0;
};

// The tokens of a category that have every required attribute, best first:
// most optional attributes matched, then the voice most at home in the asked
// language. Attributes are "name=value" pairs separated by ";" (a name alone
// asks for the attribute to exist); names and values compare without regard to
// case. No match is an empty enumeration. E_INVALIDARG for malformed
// attributes, SPERR_NOT_FOUND for an unknown category or when no synthesiser
// runs.
HRESULT SpEnumTokens(const char16_t* category, const char16_t* requiredAttributes,
                     const char16_t* optionalAttributes, std::shared_ptr<IEnumSpObjectTokens>* tokens);

// The espeak-ng language of a language id ("en-us" for 0x409; a bare
// primary language id such as 0x9 gives "en"); empty when unknown.
std::string espeakLanguageOf(std::uint16_t languageId);

// Streams.
// The formats the streams and the voice take: 16-bit mono PCM at any rate.
bool supportedFormat(const WAVEFORMATEX* format);

class IStream {
 public:
  virtual ~IStream() = default;
  virtual HRESULT Write(const void* data, ULONG bytes, ULONG* written) = 0;
  // Everything written so far reached the medium (or the error that stopped it).
  virtual HRESULT Commit() = 0;
};

class ISpStream : public IStream {
 public:
  virtual HRESULT SetBaseStream(const std::shared_ptr<IStream>& base, const GUID& formatId,
                                const WAVEFORMATEX* format) = 0;
  // The stream's format, allocated with CoTaskMemAlloc.
  virtual HRESULT GetFormat(GUID* formatId, WAVEFORMATEX** format) = 0;
  // Ends the stream; a file stream fills in its sizes and reports any write
  // error. Writes after Close fail.
  virtual HRESULT Close() = 0;
};

enum SPFILEMODE { SPFM_OPEN_READONLY, SPFM_OPEN_READWRITE, SPFM_CREATE, SPFM_CREATE_ALWAYS };

// A stream writing a PCM WAVE file in the given format. SPFM_CREATE_ALWAYS
// creates the file anew; SPFM_CREATE fails when it exists; reading is not
// offered. The file name is UTF-16.
HRESULT SPBindToFile(const char16_t* fileName, SPFILEMODE mode, std::shared_ptr<ISpStream>* stream,
                     const GUID* formatId, const WAVEFORMATEX* format, ULONGLONG eventInterest);

// Events.
enum SPEVENTENUM {
  SPEI_UNDEFINED = 0,
  SPEI_START_INPUT_STREAM = 1,
  SPEI_END_INPUT_STREAM = 2,
  SPEI_TTS_BOOKMARK = 4,
  SPEI_VISEME = 8,
};
constexpr ULONGLONG SPFEI(SPEVENTENUM e) { return 1ull << static_cast<unsigned>(e); }
enum SPEVENTLPARAMTYPE {
  SPET_LPARAM_IS_UNDEFINED = 0,
  SPET_LPARAM_IS_POINTER = 3,
  SPET_LPARAM_IS_STRING = 4,
};
struct SPEVENT {
  SPEVENTENUM eEventId = SPEI_UNDEFINED;
  SPEVENTLPARAMTYPE elParamType = SPET_LPARAM_IS_UNDEFINED;
  ULONG ulStreamNum = 0;
  ULONGLONG ullAudioStreamOffset = 0;  // bytes of output before the event
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};
// Frees what an event carries (its string) and empties it.
void SpClearEvent(SPEVENT* event);

// Viseme events: the length in milliseconds (32 bits: long silences do not
// wrap) above the low 16 bits of wParam, which hold the next viseme; the
// viseme in the low 16 bits of lParam.
std::uint32_t visemeLengthMs(const SPEVENT& event);
std::uint16_t visemeOf(const SPEVENT& event);
SPEVENT makeVisemeEvent(std::uint16_t viseme, std::uint32_t lengthMs, std::uint16_t nextViseme,
                        ULONGLONG audioOffset);
// A bookmark event carrying a copy of the name (UTF-16, zero-terminated, in lParam).
SPEVENT makeBookmarkEvent(const std::u16string& name, ULONGLONG audioOffset);
// The bookmark's name of a bookmark event (empty for other events).
std::u16string bookmarkName(const SPEVENT& event);
SPEVENT makeEndInputEvent(ULONGLONG audioOffset);

// The queue of a voice's events with its notification: events outside the
// queued interest are dropped; a push signals the waiter.
class SpEventQueue {
 public:
  SpEventQueue();
  ~SpEventQueue();
  SpEventQueue(const SpEventQueue&) = delete;
  SpEventQueue& operator=(const SpEventQueue&) = delete;

  void setInterest(ULONGLONG interest, ULONGLONG queuedInterest);
  void enableNotify();
  // Takes the event (and what it carries).
  void push(SPEVENT event);
  // Takes the events, in order, with one signal; `events` is left empty.
  void pushAll(std::vector<SPEVENT>& events);
  // S_OK once signalled (the signal is then reset), S_FALSE when the time ran
  // out; SPERR_UNINITIALIZED without enableNotify.
  HRESULT wait(DWORD milliseconds);
  // Moves up to `count` events out; S_FALSE when fewer were queued.
  HRESULT get(ULONG count, SPEVENT* events, ULONG* fetched);
  void clear();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

enum SPEAKFLAGS : DWORD {
  SPF_DEFAULT = 0,
  SPF_ASYNC = 1,
  SPF_PURGEBEFORESPEAK = 2,
  SPF_IS_XML = 8,
  SPF_IS_NOT_XML = 16,
};
enum SPRUNSTATE : DWORD { SPRS_DONE = 1, SPRS_IS_SPEAKING = 2 };
struct SPVOICESTATUS {
  DWORD dwRunningState = SPRS_DONE;
  HRESULT hrLastResult = S_OK;  // how the last Speak ended
};

class ISpVoice {
 public:
  virtual ~ISpVoice() = default;
  virtual HRESULT SetNotifyWin32Event() = 0;
  virtual HRESULT SetInterest(ULONGLONG interest, ULONGLONG queuedInterest) = 0;
  // A null token selects the default voice.
  virtual HRESULT SetVoice(const std::shared_ptr<ISpObjectToken>& token) = 0;
  virtual HRESULT SetOutput(const std::shared_ptr<ISpStream>& stream, bool allowFormatChanges) = 0;
  virtual HRESULT Speak(const char16_t* text, DWORD flags, ULONG* streamNumber) = 0;
  virtual HRESULT WaitForNotifyEvent(DWORD milliseconds) = 0;
  virtual HRESULT GetEvents(ULONG count, SPEVENT* events, ULONG* fetched) = 0;
  virtual HRESULT GetStatus(SPVOICESTATUS* status) = 0;
};

// Classes.
enum class CLSID { SpVoice, SpStream };
constexpr DWORD CLSCTX_ALL = 0x17;
HRESULT CoCreateInstance(CLSID clsid, void* outer, DWORD context, std::shared_ptr<ISpVoice>* out);
HRESULT CoCreateInstance(CLSID clsid, void* outer, DWORD context, std::shared_ptr<ISpStream>* out);

// The longest audio one Speak makes: 20 minutes (about 106 MB at 44.1 kHz,
// 16-bit mono). A Speak whose silences alone last longer fails with
// SPERR_TOO_LONG at once, before anything is written; one whose audio reaches
// the limit stops there and ends with SPERR_TOO_LONG.
constexpr std::uint32_t kMaxSpeakMs = 20u * 60u * 1000u;
// kMaxSpeakMs, or what a test set instead.
std::uint32_t maxSpeakMs();
// maxSpeakMs() for a message: "20 minutes" (or "1500 ms" for a limit that is
// no whole number of minutes).
std::string maxSpeakText();
// For tests: a lower limit (0 restores kMaxSpeakMs).
void setMaxSpeakMsForTesting(std::uint32_t ms);
// The milliseconds of silence that the text asks for when spoken with these
// Speak flags: the least its audio can last.
std::uint64_t SpSilenceMs(const char16_t* text, DWORD flags);

// For tests: voices are made by this factory instead (an empty one restores
// the espeak-ng voice).
void setVoiceFactoryForTesting(std::function<std::shared_ptr<ISpVoice>()> factory);

// The viseme (0 silence ... 21 p/b/m) that shows an espeak-ng phoneme.
std::uint16_t visemeForPhoneme(const std::string& espeakPhoneme);

}  // namespace sapi
}  // namespace platform
