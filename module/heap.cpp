// The module's global operator new and delete, in every form.
//
// The library allocates only with the nothrow forms and checks every result,
// so nothing in it throws. The C++ runtime's own nothrow forms call the
// throwing ones inside a try block, and the throwing ones raise
// std::bad_alloc: linking either would bring the runtime's exception
// machinery into the DLL (the throw, the unwinder, the exception pool and
// its thread-local globals), which is what the library does without. Defined
// here, they keep those runtime parts out: each takes its memory from the C
// runtime's malloc, and every delete gives it back with free. The throwing
// forms are not defined, and the link refuses any use of them
// (module/CMakeLists.txt).
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

void* Allocate(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
