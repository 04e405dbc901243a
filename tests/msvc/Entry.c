/* The entry point of the MSVC-mode test hosts, which link no C runtime start-up object: msvcrt.dll
 * sets itself up when it is loaded, so main can be called as it is, and its result ends the
 * process. The hosts have no static constructors to run. */

#include <stdio.h>
#include <windows.h>

int main(void);

void HostEntry(void) { ExitProcess((UINT)main()); }

/* Code built with exceptions (as /EHsc builds) ends here when an exception cannot be handled;
 * Visual C++'s own runtime has it, msvcrt.dll does not. Nothing the hosts call throws. */
void __std_terminate(void) { ExitProcess(3); }

/* Wine's headers reach the standard streams as the Universal CRT does, through __acrt_iob_func;
 * msvcrt.dll keeps them in the array that __p__iob returns. The hosts' calls go here instead. */
static FILE* __cdecl StreamOf(unsigned index) { return __p__iob() + index; }
FILE*(__cdecl* _imp____acrt_iob_func)(unsigned) = StreamOf;
