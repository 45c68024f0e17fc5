/*
 * Works out a stream's size by seeking to its end and back.
 */
#include "ziplib/Stream.h"

namespace ziplib {

int64_t TStream::Size() {
    const int64_t position = Seek(0, soCurrent);
    const int64_t size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
}

}  // namespace ziplib
