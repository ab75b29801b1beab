// Notepane.so: the control library as one shared object. Its code lives in
// notepane_core, which is linked in whole; only the classes marked
// NOTEPANE_EXPORT are visible to the programs and modules that load it. The
// item pictures are drawn in code, so the library has no resources to
// register when it is loaded.
