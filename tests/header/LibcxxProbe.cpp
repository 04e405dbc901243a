// Compiles only where clang++ finds libc++.
#include <string>
