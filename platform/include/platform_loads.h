// Picture and mesh loads: why the last one of a thread failed, in the reader's
// words (the D3DX and LoadImageA results carry only a code), and the freeing of
// a loaded bitmap.
#pragma once

#include <string>

namespace platform {

// Why the last picture or mesh file load of this thread (the D3DX file loaders,
// LoadImageA) failed, in the reader's words; empty when it succeeded.
std::string LoadFailureReason();
void NoteLoadFailure(const std::string& reason);

// Frees a bitmap made by LoadImageA (GDI's DeleteObject); false for any other handle.
bool DeleteLoadedBitmap(void* object);

}  // namespace platform
