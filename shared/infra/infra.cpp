// Anchor of the shared infrastructure library.
namespace hs::infra {
int libraryAnchor() { return 0; }
} // namespace hs::infra
