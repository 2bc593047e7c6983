// The one callback of a request that is refused on the loop thread after its
// argument checks, such as one on a number that names no open port.
#ifndef CORVANE_FRAME_REFUSED_REQUEST_H_
#define CORVANE_FRAME_REFUSED_REQUEST_H_

#include <napi.h>

#include "frame/system_error.h"

// Loop thread: calls back later, through the worker pool like every Baton,
// with the failure's Error, followed by undefined when withUndefined is set
// (read's failure shape). Nothing else is done.
void RefuseRequest(const Napi::Function& callback, const char* batonName, const Failure& failure,
                   bool withUndefined);

#endif  // CORVANE_FRAME_REFUSED_REQUEST_H_
