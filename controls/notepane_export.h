#pragma once
// Marks the classes that the control library exports. Inside the library
// (HS_NOTEPANE_BUILD) they get default visibility so that Notepane.so exports
// them; everywhere else the mark is empty, so a program or module that links
// its own copy of the DPI helper keeps it private to itself.

#if defined(HS_NOTEPANE_BUILD)
#define NOTEPANE_EXPORT __attribute__((visibility("default")))
#else
#define NOTEPANE_EXPORT
#endif
