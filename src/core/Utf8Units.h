#pragma once

// The marketplace's encoders write UTF-8 one UTF-16 code unit at a time, so a
// character outside the Basic Multilingual Plane becomes the three-byte forms
// of its two surrogate halves. Shared by the percent encoder and the digests.
namespace velmora {

template <typename Sink>
inline void ForEachUtf8Byte(char16_t unit, Sink sink)
{
    const unsigned v = unit;
    if (v < 0x80) {
        sink(static_cast<unsigned char>(v));
    } else if (v < 0x800) {
        sink(static_cast<unsigned char>(0xC0 | (v >> 6)));
        sink(static_cast<unsigned char>(0x80 | (v & 0x3F)));
    } else {
        sink(static_cast<unsigned char>(0xE0 | (v >> 12)));
        sink(static_cast<unsigned char>(0x80 | ((v >> 6) & 0x3F)));
        sink(static_cast<unsigned char>(0x80 | (v & 0x3F)));
    }
}

} // namespace velmora
