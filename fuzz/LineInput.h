#pragma once
// The layout of a line-writer fuzz input, shared by the fuzzer and the seed writer. All numbers
// are little-endian; an input that ends early simply ends the run.
//
//   u64 clock        UTC file time, folded into the years the timestamp can show
//   u32 threshold    given to SetLogLevel
//   u16 typeUnits    the type text's length in UTF-16 units, at most kMaxTypeUnits
//   typeUnits x u16  the type text
//   then up to kMaxCalls calls, each:
//     u8  op         0 or 3: write the message; 1: write a null message; 2: SetLogLevel(level)
//     u32 level      the level code (or the new threshold)
//     u24 units      the message's length in UTF-16 units
//     units x u16    the message

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace PenholdFuzz {

constexpr size_t kMaxTypeUnits = 1024;
// Bounds what one input can write (the type text is repeated on every line), so a run never
// writes more than a rotation's worth of bytes.
constexpr size_t kMaxCalls = 64;

enum Op : uint8_t { kWrite = 0, kWriteNull = 1, kSetThreshold = 2 };

class InputWriter {
public:
    void U8(uint8_t value) { m_bytes.push_back(static_cast<char>(value)); }
    void U16(uint16_t value) { Little(value, 2); }
    void U24(uint32_t value) { Little(value, 3); }
    void U32(uint32_t value) { Little(value, 4); }
    void U64(uint64_t value) { Little(value, 8); }
    void Units(const std::u16string& text) {
        for (const char16_t unit : text) {
            U16(static_cast<uint16_t>(unit));
        }
    }

    void Header(uint64_t clock, uint32_t threshold, const std::u16string& type) {
        U64(clock);
        U32(threshold);
        U16(static_cast<uint16_t>(type.size()));
        Units(type);
    }
    void Call(uint8_t op, int32_t level, const std::u16string& message) {
        U8(op);
        U32(static_cast<uint32_t>(level));
        U24(static_cast<uint32_t>(message.size()));
        Units(message);
    }

    const std::string& Bytes() const { return m_bytes; }

private:
    void Little(uint64_t value, int count) {
        for (int i = 0; i < count; ++i) {
            U8(static_cast<uint8_t>(value >> (8 * i)));
        }
    }

    std::string m_bytes;
};

class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool Has(size_t count) const { return m_size - m_used >= count; }
    uint64_t Number(int count) {
        uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            value |= static_cast<uint64_t>(m_data[m_used++]) << (8 * i);
        }
        return value;
    }
    // Up to `count` units, fewer when the input ends first.
    std::u16string Units(size_t count) {
        count = count < (m_size - m_used) / 2 ? count : (m_size - m_used) / 2;
        std::u16string text(count, u'\0');
        for (size_t i = 0; i < count; ++i) {
            text[i] = static_cast<char16_t>(Number(2));
        }
        return text;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_used = 0;
};

}  // namespace PenholdFuzz
