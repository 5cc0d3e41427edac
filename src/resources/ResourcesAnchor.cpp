// The resources themselves are linked in through the object library Qt generates for this target;
// a static library needs one source of its own.
namespace tarnwell::resources {
int anchor = 0;
} // namespace tarnwell::resources
