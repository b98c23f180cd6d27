#!/usr/bin/env python3
"""Writes tone.wav: 1000 samples of a 500 Hz tone, 16-bit mono at 16 kHz."""
import math
import os
import struct
import wave

path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tone.wav")
with wave.open(path, "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(16000)
    w.writeframes(b"".join(
        struct.pack("<h", int(round(8000 * math.sin(2 * math.pi * 500 * i / 16000))))
        for i in range(1000)))
