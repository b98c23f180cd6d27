// Test host for the language module's audio delivery: captures the samples,
// index marks, phone events and timing calls that reach the host callbacks,
// and writes or reads captured samples as 16-bit PCM WAV files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "synth/klatt/audiocontext.h"

struct CaptureEvent {
  enum Kind { kAudio, kMark, kPhone, kTiming } kind;
  int32_t a = 0, b = 0;  // audio: count; mark: value; phone: name, duration; timing: total, position
  size_t at = 0;         // samples delivered before the event
};

class CaptureHost {
 public:
  std::vector<int32_t> samples;
  std::vector<CaptureEvent> events;

  // Installs all four callbacks (or only some) on the context.
  void attach(AudioContext& ctx, bool audio = true, bool timing = true, bool index = true, bool phone = true);
  std::vector<int32_t> blockSizes() const;
  std::vector<int32_t> marks() const;
  // Kinds and values in order, e.g. "A22 M7 A33".
  std::string trace() const;

  static int onAudio(int count, int32_t* words, void* user);
  static int onTiming(int total, int position, void* user);
  static int onIndex(int value, void* user);
  static int onPhone(int name, int duration, void* user);
};

// Mono 16-bit PCM, little-endian, words clipped to 16 bits. Returns false when
// the file cannot be written; *clipped counts the clipped words.
bool wavWrite(const std::string& path, const std::vector<int32_t>& words, int32_t rate, size_t* clipped);
// Reads a file as wavWrite writes it; false (with a message) otherwise.
bool wavRead(const std::string& path, std::vector<int16_t>& samples, int32_t& rate, std::string& error);
