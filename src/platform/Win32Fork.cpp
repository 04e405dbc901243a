/*
 * Windows has no fork, so this reset ignores its callback.
 */
#include "platform/Fork.h"

namespace Quillmark::Platform {

void ResetInForkedChild(void (*)()) {}

}  // namespace Quillmark::Platform
