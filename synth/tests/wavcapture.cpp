// Capturing test host and the WAV writer and reader.
#include "synth/tests/wavcapture.h"

#include <algorithm>
#include <fstream>
#include <iterator>

void CaptureHost::attach(AudioContext& ctx, bool audio, bool timing, bool index, bool phone) {
  if (audio) audioSetCallback(ctx, onAudio, this);
  if (timing) setTimingCallback(ctx, onTiming, this);
  if (index) setIndexCallback(ctx, onIndex, this);
  if (phone) setPhoneCallback(ctx, onPhone, this);
}

std::vector<int32_t> CaptureHost::blockSizes() const {
  std::vector<int32_t> out;
  for (const CaptureEvent& e : events)
    if (e.kind == CaptureEvent::kAudio) out.push_back(e.a);
  return out;
}

std::vector<int32_t> CaptureHost::marks() const {
  std::vector<int32_t> out;
  for (const CaptureEvent& e : events)
    if (e.kind == CaptureEvent::kMark) out.push_back(e.a);
  return out;
}

std::string CaptureHost::trace() const {
  static const char kLetters[] = "AMPT";
  std::string out;
  for (const CaptureEvent& e : events) {
    if (!out.empty()) out += ' ';
    out += kLetters[e.kind];
    out += std::to_string(e.a);
    if (e.kind == CaptureEvent::kPhone || e.kind == CaptureEvent::kTiming) out += "," + std::to_string(e.b);
  }
  return out;
}

int CaptureHost::onAudio(int count, int32_t* words, void* user) {
  auto* host = static_cast<CaptureHost*>(user);
  host->events.push_back({CaptureEvent::kAudio, count, 0, host->samples.size()});
  host->samples.insert(host->samples.end(), words, words + count);
  return 1;
}

int CaptureHost::onTiming(int total, int position, void* user) {
  auto* host = static_cast<CaptureHost*>(user);
  host->events.push_back({CaptureEvent::kTiming, total, position, host->samples.size()});
  return 1;
}

int CaptureHost::onIndex(int value, void* user) {
  auto* host = static_cast<CaptureHost*>(user);
  host->events.push_back({CaptureEvent::kMark, value, 0, host->samples.size()});
  return 1;
}

int CaptureHost::onPhone(int name, int duration, void* user) {
  auto* host = static_cast<CaptureHost*>(user);
  host->events.push_back({CaptureEvent::kPhone, name, duration, host->samples.size()});
  return 1;
}

namespace {

void put16(std::string& b, uint32_t v) {
  b += static_cast<char>(v & 0xff);
  b += static_cast<char>((v >> 8) & 0xff);
}

void put32(std::string& b, uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}

uint32_t get16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8);
}

uint32_t get32(const std::string& b, size_t at) { return get16(b, at) | (get16(b, at + 2) << 16); }

}  // namespace

bool wavWrite(const std::string& path, const std::vector<int32_t>& words, int32_t rate, size_t* clipped) {
  const uint32_t dataBytes = static_cast<uint32_t>(words.size() * 2);
  std::string b;
  b.reserve(44 + dataBytes);
  b += "RIFF";
  put32(b, 36 + dataBytes);
  b += "WAVEfmt ";
  put32(b, 16);
  put16(b, 1);  // PCM
  put16(b, 1);  // mono
  put32(b, static_cast<uint32_t>(rate));
  put32(b, static_cast<uint32_t>(rate) * 2);
  put16(b, 2);
  put16(b, 16);
  b += "data";
  put32(b, dataBytes);
  size_t clips = 0;
  for (int32_t w : words) {
    const int32_t v = std::clamp<int32_t>(w, INT16_MIN, INT16_MAX);
    clips += v != w;
    put16(b, static_cast<uint16_t>(static_cast<int16_t>(v)));
  }
  if (clipped) *clipped = clips;
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(b.data(), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(f);
}

bool wavRead(const std::string& path, std::vector<int16_t>& samples, int32_t& rate, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  const std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 8, "WAVEfmt ") != 0 ||
      b.compare(36, 4, "data") != 0) {
    error = "not a 16-bit PCM WAV file: " + path;
    return false;
  }
  if (get16(b, 20) != 1 || get16(b, 22) != 1 || get16(b, 34) != 16) {
    error = "not mono 16-bit PCM: " + path;
    return false;
  }
  const uint32_t bytes = get32(b, 40);
  if (bytes % 2 != 0 || bytes > b.size() - 44) {
    error = "truncated data chunk: " + path;
    return false;
  }
  rate = static_cast<int32_t>(get32(b, 24));
  samples.resize(bytes / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(static_cast<uint16_t>(get16(b, 44 + 2 * i)));
  return true;
}
