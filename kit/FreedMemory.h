// Memory a software GL driver frees stays resident otherwise: llvmpipe holds
// megabytes per linked program and an instance's field textures in the C
// library's heap, and glibc keeps pages freed in the middle of its heap until
// trimmed. A show that builds and drops programs for hours would grow by
// the heap's holes, not by memory in use. The kit gives them back after GL
// objects go: at once when an instance ends, at most every few seconds when
// a program is dropped during frames.
#pragma once

namespace ffgl {

enum class FreedBy { InstanceEnd, ProgramDropped };

void ReturnFreedMemory(FreedBy why);

// For tests: trims made so far.
unsigned long FreedMemoryTrimCount();

}  // namespace ffgl
