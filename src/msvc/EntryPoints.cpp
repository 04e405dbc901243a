// The members whose MSVC calling convention differs from GCC's, wrapped for MSVC hosts; Penhold.def
// exports these wrappers, and every other member as it is, under MSVC's names.
//
// What is alike needs no wrapper: GCC's __thiscall on i386 Windows is MSVC's (`this` in ECX, the
// callee pops its stack arguments), and a static member returning a class does as MSVC does (the
// hidden result pointer first on the stack, left for the caller to pop, returned in EAX).
// What differs:
// - constructors: MSVC expects `this` back in EAX, GCC's return nothing;
// - a non-static member returning a class (GetFileIO): MSVC passes `this` in ECX and the result
//   pointer first on the stack, GCC the other way round.
// Each wrapper calls or jumps to the exported GCC member itself, so nothing else can drift.

__asm__(
    ".text\n"

    // ??0CLogger@Quillmark@@QAE@XZ: `this` comes in ECX; GCC's constructor keeps no register but
    // the stack pointer, so `this` is kept on the stack across it.
    ".globl _penhold_msvc_construct\n"
    "_penhold_msvc_construct:\n"
    "    pushl %ecx\n"
    "    call __ZN9Quillmark7CLoggerC1Ev\n"
    "    popl %eax\n"
    "    ret\n"

    // ??0CLogger@Quillmark@@QAE@ABV01@@Z: the same, with the source's address passed on; GCC's
    // constructor pops it, this wrapper pops the caller's.
    ".globl _penhold_msvc_construct_copy\n"
    "_penhold_msvc_construct_copy:\n"
    "    pushl %ecx\n"
    "    pushl 8(%esp)\n"
    "    call __ZN9Quillmark7CLoggerC1ERKS0_\n"
    "    popl %eax\n"
    "    ret $4\n"

    // ?GetFileIO@CLogger@Quillmark@@AAE?AV?$CComPtr@VCLoggerFileIO@Quillmark@@@ATL@@PB_W@Z: swaps
    // `this` (ECX) with the result pointer (first on the stack) and goes on into GCC's member,
    // which pops both arguments and returns the result pointer in EAX, as MSVC's would.
    ".globl _penhold_msvc_get_file_io\n"
    "_penhold_msvc_get_file_io:\n"
    "    xchgl %ecx, 4(%esp)\n"
    "    jmp __ZN9Quillmark7CLogger9GetFileIOEPKw\n");
