// RIFF WAVE files: read, then written again and read back, which must give
// the same wave; then joined to itself and given a leading silence. Its seeds
// are its own (corpus/fuzz_wave/): the layouts the reader knows, and the
// start of a file of our it_flite.
// Seeds:
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "FuzzSupport.h"
#include "player/speech/Wave.h"

namespace {

const fuzz::Expect expect("the wave read back differs from the one saved");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CWave wave(fuzz::writeFile("m.wav", data, size));
  if (wave.samples.size() > size) std::abort();

  wave.setFileName(fuzz::folder() + "saved.wav");
  if (wave.save()) {
    const CWave back(wave.getFileName());
    expect(back.riffId == wave.riffId && back.riffSize == wave.riffSize && back.waveId == wave.waveId,
           "RIFF header");
    expect(back.fmtId == wave.fmtId && back.fmtSize == wave.fmtSize, "format chunk header");
    expect(back.formatTag == wave.formatTag && back.channelCount == wave.channelCount &&
               back.sampleRate == wave.sampleRate && back.bytesPerSecond == wave.bytesPerSecond &&
               back.blockAlign == wave.blockAlign && back.bitsPerSample == wave.bitsPerSample,
           "format");
    expect(back.hasExtensionSize == wave.hasExtensionSize && back.extensionSize == wave.extensionSize &&
               back.extension == wave.extension,
           "format extension");
    expect(back.factSize == wave.factSize && back.factSamples == wave.factSamples, "fact chunk");
    expect(back.dataId == wave.dataId && back.dataSize == wave.dataSize && back.samples == wave.samples,
           "samples");
    expect(back.durationMs == wave.durationMs, "duration");
  }

  try {
    const CWave twice = wave.concatenate(wave);
    if (twice.samples.size() != 2 * wave.samples.size()) std::abort();
  } catch (const std::runtime_error&) {
  }
  try {
    // A millisecond of silence at rates up to 1 MB/s: one at the highest
    // rates is megabytes to fill and write, and slows the run down.
    wave.addLeadingSilence(wave.bytesPerSecond <= 1000000u ? 1u : 0u);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
