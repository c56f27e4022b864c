// A block whose last byte is the last one before a page that cannot be read,
// so that a read past the end of what is placed there stops the program,
// with or without the address sanitizer.
#pragma once

#include <cstddef>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace pelorin::test {

class PageEnd {
 public:
  PageEnd() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    base_ = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    if (base_ != nullptr) VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old);
#else
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* map = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = map == MAP_FAILED ? nullptr : static_cast<unsigned char*>(map);
    if (base_ != nullptr) mprotect(base_ + page_, page_, PROT_NONE);
#endif
  }
  ~PageEnd() {
#if defined(_WIN32)
    if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
#else
    if (base_ != nullptr) munmap(base_, 2 * page_);
#endif
  }
  PageEnd(const PageEnd&) = delete;
  PageEnd& operator=(const PageEnd&) = delete;

  bool Ready() const { return base_ != nullptr; }

  // Copies `size` bytes so that the last of them ends the readable page and
  // returns where they begin. `size` must be at most a page.
  void* Place(const void* bytes, size_t size) {
    unsigned char* at = base_ + page_ - size;
    std::memcpy(at, bytes, size);
    return at;
  }

 private:
  size_t page_ = 0;
  unsigned char* base_ = nullptr;
};

}  // namespace pelorin::test
