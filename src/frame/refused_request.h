// The one callback of a request that is refused on the loop thread after its
// argument checks, such as one on a number that names no open port.
#ifndef CORVANE_FRAME_REFUSED_REQUEST_H_
#define CORVANE_FRAME_REFUSED_REQUEST_H_

#include <napi.h>

#include <string>

// Loop thread: calls back later, through the worker pool like every Baton,
// with an Error whose message is text, followed by undefined when
// withUndefined is set (read's failure shape). Nothing else is done.
void RefuseRequest(const Napi::Function& callback, const char* batonName, const std::string& text,
                   bool withUndefined);

#endif  // CORVANE_FRAME_REFUSED_REQUEST_H_
