// The block moves the compiler emits calls to for copies and clears; there is
// no C library underneath. All of them work within the one segment DS = ES.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void* memcpy(void* dest, const void* src, size_t n) {
  void* to = dest;
  asm volatile("rep movsb" : "+D"(to), "+S"(src), "+c"(n) : : "memory");
  return dest;
}

void* memset(void* dest, int value, size_t n) {
  void* to = dest;
  asm volatile("rep stosb" : "+D"(to), "+c"(n) : "a"(value) : "memory");
  return dest;
}

// Overlapping moves toward higher addresses copy backwards so no byte is read
// after it was overwritten.
void* memmove(void* dest, const void* src, size_t n) {
  uintptr_t to_start = reinterpret_cast<uintptr_t>(dest), from_start = reinterpret_cast<uintptr_t>(src);
  if (to_start <= from_start || from_start + n <= to_start) return memcpy(dest, src, n);
  void* to = static_cast<uint8_t*>(dest) + n - 1;
  const void* from = static_cast<const uint8_t*>(src) + n - 1;
  asm volatile("std\n\t"
               "rep movsb\n\t"
               "cld"
               : "+D"(to), "+S"(from), "+c"(n)
               :
               : "memory");
  return dest;
}

}  // extern "C"
