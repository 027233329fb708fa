/*
 * Assembles a WAVE file as bytes: waveFile builds the body after "RIFF" field by field from a
 * WaveLayout, uses chunk for the fact and LIST chunks, and prefixes the RIFF size last.
 */
#include "support/WaveFiles.h"

#include "support/ImageFiles.h"

namespace testsupport {

std::string chunk(const std::string& id, const std::string& body) {
  // The size counts the body only; a 3-byte body gives size 3 plus one zero pad, 12 bytes in all.
  std::string out = id + le32(static_cast<std::uint32_t>(body.size())) + body;
  if (body.size() % 2) out.push_back('\0');
  return out;
}

std::string waveFile(const WaveLayout& l, const std::string& samples) {
  // With align 0, two channels of 16 bits give 2 * 16 / 8 = 4.
  const std::uint16_t align = l.align ? l.align : static_cast<std::uint16_t>(l.channels * l.bits / 8);
  std::string body = "WAVE" + l.beforeFormat;
  body += "fmt ";
  // extensible wins over extension: 40, else 16 for -1, else 18 + n (extension 2 gives 20).
  body += le32(l.extensible ? 40u : l.extension < 0 ? 16u : 18u + static_cast<std::uint32_t>(l.extension));
  body += le16(l.extensible ? 0xFFFEu : l.tag);
  body += le16(l.channels);
  body += le32(l.rate);
  // kReal derives it, e.g. 8000 * 2 = 16000.
  body += le32(l.byteRate != WaveLayout::kReal ? l.byteRate : l.rate * align);
  body += le16(align);
  body += le16(l.bits);
  if (l.extensible) {
    body += le16(22);
    body += le16(l.bits);  // valid bits
    body += le32(0);       // channel mask
    body += le16(l.tag);   // the sub-format: the tag and the rest of its GUID
    body.append("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  } else if (l.extension >= 0) {
    body += le16(static_cast<std::uint32_t>(l.extension));
    for (int i = 0; i < l.extension; ++i) body.push_back(static_cast<char>(0x40 + i));
  }
  // The two bytes follow a size field computed above, which stays 16 when extension is -1.
  if (l.sizeAfterFormat) body += le16(0);
  // Frames are data bytes divided by align; a zero align writes 0 instead of dividing.
  if (l.fact) body += chunk("fact", le32(align ? static_cast<std::uint32_t>(samples.size() / align) : 0u));
  if (!l.list.empty()) {
    body += chunk("LIST", l.list);
    // Drops the pad byte that chunk added, so the odd size stands unpadded.
    if (l.listUnpadded && l.list.size() % 2) body.pop_back();
  }
  body += "data";
  body += le32(l.dataSize != WaveLayout::kReal ? l.dataSize : static_cast<std::uint32_t>(samples.size()));
  body += samples;
  // The RIFF size counts everything after its own field, "WAVE" included.
  return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

}  // namespace testsupport
