#pragma once
// The heap settings of our programs, applied first thing in main.

namespace hs::infra {

// Keeps freed heap memory with the process instead of handing it back to the
// system after every large free: the C library's defaults trim the heap top
// above 128 KiB and serve blocks from 128 KiB up (later up to 32 MiB) by
// fresh mappings, so an undo, a list filter or a transfer that frees and
// allocates the same amounts again pays page faults and trimming each time.
// With these settings blocks up to 32 MiB come from the heap, the heap top is
// trimmed only when 256 MiB lie free there, and each growth asks for 16 MiB
// more than needed. The process's peak memory is kept until it ends. Returns
// false when the C library refused a setting (then its defaults stay for it).
bool tuneAllocator();

} // namespace hs::infra
