#include "player/speech/SAPI51.h"

#include <filesystem>
#include <iostream>
#include <locale>
#include <memory>

#include "platform/DataFile.h"
#include "platform/OutputFile.h"
#include "platform/SpeechApi.h"
#include "platform/Utf.h"

using namespace platform::sapi;

const char16_t* const SAPI51::kDefaultRequired = u"Language=409;Name=Microsoft Mary;Gender=Female";
const char16_t* const SAPI51::kDefaultOptional = u"Age=Adult";

namespace {

// One line of the settings file, without its line end ("\n" or "\r\n").
std::u16string settingsLine(std::istream& in) {
  std::string line;
  if (!std::getline(in, line)) return std::u16string();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return platform::utf8ToUtf16(line);
}

}  // namespace

SAPI51::SAPI51(const std::string& ini) {
  CoInitialize(nullptr);
  if (ini.empty()) return;  // no visitor: the script reader falls back to a plain one
  createVisitor();
  // Two lines of voice attributes: a small regular file.
  platform::DataFileStream in("./lang/" + ini, kMaxSettingsBytes);
  if (!in.isOpen()) {
    std::cerr << "cannot find sapi ini file: " << ini << std::endl;
    if (!in.missing()) std::cerr << "SAPI51: " << in.error() << std::endl;
    return;
  }
  requiredAttributes = settingsLine(in);
  optionalAttributes = settingsLine(in);
}

SAPI51::~SAPI51() { CoUninitialize(); }

void SAPI51::createVisitor() { visitor = std::make_unique<VisitorSAPISpeech>(); }

HRESULT SAPI51::chooseVoice(std::shared_ptr<ISpObjectToken>& token) {
  // The installed voices do not change while the program runs: the same
  // attributes choose the same voice.
  if (chosen_ && chosenRequired_ == requiredAttributes && chosenOptional_ == optionalAttributes) {
    token = chosenToken_;
    return S_OK;
  }
  std::shared_ptr<IEnumSpObjectTokens> tokens;
  HRESULT found = E_FAIL;
  if (!requiredAttributes.empty())
    found = SpEnumTokens(SPCAT_VOICES, requiredAttributes.c_str(), optionalAttributes.c_str(), &tokens);
  if (failed(found) || requiredAttributes.empty())
    found = SpEnumTokens(SPCAT_VOICES, kDefaultRequired, kDefaultOptional, &tokens);
  token.reset();
  if (failed(found)) return found;
  tokens->Next(1, &token, nullptr);
  chosen_ = true;
  chosenRequired_ = requiredAttributes;
  chosenOptional_ = optionalAttributes;
  chosenToken_ = token;
  return found;
}

MarkTimeMap SAPI51::synthesize(const std::string& text, const std::string& outputName) {
  durationMs = 0;
  marks.clear();
  pastLimit = false;
  // Every step runs only while all before it succeeded; hr keeps the first failure.
  HRESULT hr = S_OK;
  const std::u16string wide = platform::utf8ToUtf16(text);
  // Pauses that alone pass the limit (a begin time hours into the script)
  // are refused before any file is made.
  if (SpSilenceMs(wide.c_str(), SPF_IS_XML) > maxSpeakMs()) {
    pastLimit = true;
    std::cerr << "Speech synthesis by SAPI refused: the speech would last more than " << maxSpeakText()
              << ".\n";
    return marks;
  }

  platform::OutputFileStream pho(outputName + ".pho");
  pho.imbue(std::locale::classic());
  if (!pho.isOpen()) {
    hr = E_FAIL;
    std::cerr << "SAPI51: " << pho.error() << "\n";
  }
  const bool phoMade = pho.isOpen();

  std::shared_ptr<ISpVoice> voice;
  const ULONGLONG interest = SPFEI(SPEI_END_INPUT_STREAM) | SPFEI(SPEI_TTS_BOOKMARK) | SPFEI(SPEI_VISEME);
  if (succeeded(hr)) hr = CoCreateInstance(CLSID::SpVoice, nullptr, CLSCTX_ALL, &voice);
  if (succeeded(hr)) {
    voice->SetNotifyWin32Event();
    voice->SetInterest(interest, interest);
  }

  GUID formatId;
  WAVEFORMATEX* format = nullptr;
  if (succeeded(hr)) hr = SpConvertStreamFormatEnum(SPSF_44kHz16BitMono, &formatId, &format);

  if (succeeded(hr)) {
    std::shared_ptr<ISpObjectToken> token;  // none from an empty list: the default voice
    hr = chooseVoice(token);
    if (succeeded(hr)) hr = voice->SetVoice(token);
  }

  std::shared_ptr<ISpStream> file;
  if (succeeded(hr)) {
    hr = SPBindToFile(platform::utf8ToUtf16(outputName + ".wav").c_str(), SPFM_CREATE_ALWAYS, &file, &formatId,
                      format, ~0ull);
    const std::string refused = failed(hr) ? platform::OutputFile::refusal(outputName + ".wav") : std::string();
    if (!refused.empty()) std::cerr << "SAPI51: cannot write " << outputName << ".wav: " << refused << "\n";
  }
  const bool wavMade = file != nullptr;

  std::shared_ptr<ISpStream> stream;
  if (succeeded(hr)) hr = CoCreateInstance(CLSID::SpStream, nullptr, CLSCTX_ALL, &stream);
  if (succeeded(hr)) hr = stream->SetBaseStream(file, formatId, format);
  if (succeeded(hr)) hr = voice->SetOutput(stream, false);

  if (succeeded(hr)) hr = voice->Speak(wide.c_str(), SPF_ASYNC | SPF_IS_XML, nullptr);

  bool finished = false;
  while (succeeded(hr) && !finished) {
    hr = voice->WaitForNotifyEvent(waitLimitMs);
    if (hr == S_FALSE) hr = SPERR_TIMEOUT;  // no news from the voice for too long
    SPEVENT event;
    ULONG fetched = 0;
    while (succeeded(hr) && succeeded(voice->GetEvents(1, &event, &fetched)) && fetched == 1) {
      switch (event.eEventId) {
        case SPEI_END_INPUT_STREAM:
          finished = true;
          break;
        case SPEI_TTS_BOOKMARK:
          marks.emplace(platform::utf16ToUtf8(bookmarkName(event)), static_cast<float>(durationMs));
          break;
        case SPEI_VISEME:
          durationMs += visemeLengthMs(event);
          pho << visemeOf(event) << ' ' << static_cast<float>(durationMs / 1000.0) << '\n';
          break;
        default:
          break;
      }
      SpClearEvent(&event);
    }
  }
  if (succeeded(hr) && voice) {
    SPVOICESTATUS status;
    if (succeeded(voice->GetStatus(&status))) hr = status.hrLastResult;
  }

  // Both streams closed (the file's sizes written, its errors reported), the
  // objects released, the format freed, the timing file closed.
  if (stream) stream->Close();
  if (file) {
    const HRESULT closed = file->Close();
    if (succeeded(hr)) hr = closed;
  }
  stream.reset();
  file.reset();
  voice.reset();
  CoTaskMemFree(format);
  if (pho.isOpen() && !pho.close()) {
    std::cerr << "SAPI51: " << pho.error() << "\n";
    if (succeeded(hr)) hr = E_FAIL;
  }

  if (failed(hr)) {
    // What was spoken did not reach both files: no length to report, and
    // nothing of it left behind.
    durationMs = 0;
    // (What stood at a name that was refused is not ours to remove.)
    std::error_code ignored;
    if (phoMade) std::filesystem::remove(outputName + ".pho", ignored);
    if (wavMade) std::filesystem::remove(outputName + ".wav", ignored);
    pastLimit = hr == SPERR_TOO_LONG;
    if (pastLimit)
      std::cerr << "Speech synthesis by SAPI stopped: the speech would last more than " << maxSpeakText()
                << ".\n";
    std::cerr << "Some error occured during speech synthesis by SAPI!\n";
  }
  return marks;
}

ITTSEngine* SAPI51Maker::makeEngine(const std::string&, const std::string& ini) { return new SAPI51(ini); }
