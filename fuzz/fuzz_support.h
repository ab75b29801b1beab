#pragma once
// What every fuzz target shares.
//
// A target defines LLVMFuzzerTestOneInput (and may define
// LLVMFuzzerInitialize). It runs the parser on the input and checks a
// property that must hold for every input: a round trip, two readers that
// agree, a model, or a corrupt file left unchanged. A broken property is
// reported with HS_FUZZ_CHECK, which prints the condition and aborts, so
// libFuzzer keeps the input and the corpus replay test fails.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define HS_FUZZ_CHECK(condition)                                                                                       \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition);                      \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace hs::fuzz {

// Takes values from the front of the input; once it runs out every value is 0
// and every byte string empty, so a target never reads past the input.
class Input
{
public:
    Input(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}

    std::size_t remaining() const { return m_size - m_pos; }
    bool empty() const { return m_pos >= m_size; }

    std::uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::uint32_t u32()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t(byte()) << (8 * i);
        return v;
    }
    // Up to n bytes (fewer when the input runs out).
    const std::uint8_t *take(std::size_t n, std::size_t *got)
    {
        *got = n < remaining() ? n : remaining();
        const std::uint8_t *p = m_data + m_pos;
        m_pos += *got;
        return p;
    }
    // The rest of the input.
    const std::uint8_t *rest(std::size_t *got) { return take(remaining(), got); }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

} // namespace hs::fuzz
