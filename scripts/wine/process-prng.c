/* bcryptprimitives.dll with its one function ProcessPrng, which Wine 8.0 lacks and the Windows
 * builds of Bun and Deno import (Rust's standard library draws its random bytes from it on
 * Windows 10 and later): without it neither starts ("Library bcryptprimitives.dll ... not
 * found"). It fills the buffer from RtlGenRandom, and like Windows' own never fails. */
#include <windows.h>
#include <ntsecapi.h>

__declspec(dllexport) BOOL WINAPI ProcessPrng(PBYTE data, SIZE_T size) {
  while (size > 0) {
    ULONG part = size > 0x10000000 ? 0x10000000 : (ULONG)size;
    if (!RtlGenRandom(data, part)) return FALSE;
    data += part;
    size -= part;
  }
  return TRUE;
}
