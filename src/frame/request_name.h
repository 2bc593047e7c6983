// What a request is called and what its failures say, typed once per
// request kind and shared by every system's request frame.
#ifndef CORVANE_FRAME_REQUEST_NAME_H_
#define CORVANE_FRAME_REQUEST_NAME_H_

struct RequestName {
  // Its async resource, the same on every system: "corvane:" and the kind,
  // such as "corvane:WriteRequest" or "corvane:DrainBaton".
  const char* resourceName;
  // Its failure label, such as "Writing to port (write)": also the label of
  // its refusal when its fd names no open port. Null where each failure
  // names its own (open, list).
  const char* label;
  // read's failure shape: (error, undefined) instead of (error).
  bool withUndefined = false;
};

#endif  // CORVANE_FRAME_REQUEST_NAME_H_
