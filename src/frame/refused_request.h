// The one callback of a request that is refused on the loop thread after its
// argument checks, on a system whose requests have no loop of their own to
// call back on (Windows: an fd that names no open port, a transfer without a
// thread or a copy of its bytes).
#ifndef CORVANE_FRAME_REFUSED_REQUEST_H_
#define CORVANE_FRAME_REFUSED_REQUEST_H_

#include <napi.h>

#include "frame/request_name.h"
#include "frame/system_error.h"

// Loop thread: calls back later, through the worker pool like every Baton,
// under the name's resource, with the failure's Error in the name's failure
// shape. Nothing else is done.
void RefuseRequest(const Napi::Function& callback, const RequestName& name, const Failure& failure);

#endif  // CORVANE_FRAME_REFUSED_REQUEST_H_
