// Test-only probes: small C++ scenarios that run on simulated threads, so the
// simulator's own tests can drive transfers, completion routines and blocking
// calls without the module.
//
//   spawn(op, fd, arg) -> id   op "write" (arg: Buffer), "read" (arg: count),
//                              "readFile" (arg: count) or "flush"
//   join(id, ms)       -> the outcome, or undefined while still running
//   apcScenario(fd)    -> what a thread saw while its write completed
#include <map>
#include <memory>
#include <stdexcept>

#include "platform/sim/control/bindings.h"

namespace corvane::sim::control {
namespace {

// Decides which call JobThread makes, and later which fields JoinBinding reports, so a new value
// needs a branch in both.
enum class Op { kWrite, kRead, kReadFile, kFlush };

// Written by its thread only; read by the loop thread after the join.
struct Job {
  Op op;
  HANDLE file;
  // The source of a write or the target of a read. It gets its size before the thread starts and
  // must not be resized after that, because the transfer holds a pointer into it.
  std::vector<uint8_t> bytes;
  // Must stay at one address while the transfer is pending. The Job is held through a unique_ptr,
  // so it does not move when the map changes.
  OVERLAPPED overlapped = {};
  HANDLE thread = nullptr;
  BOOL returned = FALSE;
  DWORD error = 0;  // GetLastError after the call
  DWORD sleep = 0;  // what the alertable SleepEx returned
  bool routineRan = false;
  bool routineOnIssuer = false;
  DWORD routineError = 0;
  DWORD routineCount = 0;
  BOOL resultOk = FALSE;  // GetOverlappedResult afterwards
  DWORD resultError = 0;
  DWORD resultCount = 0;
  bool eventSignalled = false;
};

// Marks the thread that issued a transfer. Other threads see their own copy, null unless they set
// it, so comparing it with the job or scenario tells a routine whether it runs on the issuing
// thread.
thread_local const void* t_issuer = nullptr;

void CALLBACK JobRoutine(DWORD code, DWORD count, LPOVERLAPPED overlapped) {
  // WriteFileEx and ReadFileEx do not use hEvent, which leaves it free to carry the job to the
  // routine.
  auto* job = static_cast<Job*>(overlapped->hEvent);
  job->routineRan = true;
  job->routineOnIssuer = t_issuer == job;
  job->routineError = code;
  job->routineCount = count;
}

void ReadResult(Job* job) {
  // Waits if the transfer is still pending. For the Ex calls this must follow the alertable sleep,
  // since their hEvent holds a job pointer and not an event that could be waited on.
  job->resultOk = GetOverlappedResult(job->file, &job->overlapped, &job->resultCount, TRUE);
  job->resultError = job->resultOk ? 0 : GetLastError();
}

DWORD WINAPI JobThread(LPVOID parameter) {
  auto* job = static_cast<Job*>(parameter);
  // Set before the transfer is issued, so the routine finds the mark in place when it compares.
  t_issuer = job;
  const auto length = static_cast<DWORD>(job->bytes.size());
  switch (job->op) {
    case Op::kWrite:
    case Op::kRead:
      job->overlapped.hEvent = job;
      // The error is recorded even when the Ex call succeeds, so an old value must be cleared
      // first or it would look like the call's own.
      SetLastError(0);
      job->returned = job->op == Op::kWrite
                          ? WriteFileEx(job->file, job->bytes.data(), length, &job->overlapped, JobRoutine)
                          : ReadFileEx(job->file, job->bytes.data(), length, &job->overlapped, JobRoutine);
      job->error = GetLastError();
      // A failed call queues no routine, and the endless sleep below would then have nothing to
      // wake it.
      if (!job->returned) break;
      // The alertable sleep is what lets the routine run on this thread. It returns once the
      // routine has run, so the routine fields are filled in by the next line.
      job->sleep = SleepEx(INFINITE, TRUE);
      ReadResult(job);
      break;
    case Op::kReadFile: {
      // Manual reset matters: the wait inside GetOverlappedResult would consume the signal of an
      // auto-reset event, and the check of eventSignalled below would then miss it.
      HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      job->overlapped.hEvent = event;
      job->returned = ReadFile(job->file, job->bytes.data(), length, &job->resultCount, &job->overlapped);
      job->error = job->returned ? 0 : GetLastError();
      // Both an immediate success and a pending read have a result to fetch. Any other error skips
      // this and leaves resultOk false.
      if (job->returned || job->error == ERROR_IO_PENDING) ReadResult(job);
      // A zero timeout looks at the event without waiting for it.
      job->eventSignalled = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
      CloseHandle(event);
      break;
    }
    case Op::kFlush:
      job->returned = FlushFileBuffers(job->file);
      job->error = job->returned ? 0 : GetLastError();
      break;
  }
  return 0;
}

// Holds each job from spawn until a join that finds its thread finished. The map owns the job,
// while the thread has a bare pointer to it.
std::map<uint32_t, std::unique_ptr<Job>>& Jobs() {
  static std::map<uint32_t, std::unique_ptr<Job>> jobs;
  return jobs;
}

Napi::Value SpawnBinding(const Napi::CallbackInfo& info) {
  static const std::map<std::string, Op> kOps = {
      {"write", Op::kWrite}, {"read", Op::kRead}, {"readFile", Op::kReadFile}, {"flush", Op::kFlush}};
  auto op = kOps.find(StringArg(info, 0));
  if (op == kOps.end()) throw std::invalid_argument("spawn: op must be write, read, readFile or flush");
  auto job = std::make_unique<Job>();
  job->op = op->second;
  job->file = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(HandleArg(info, 1)));
  if (job->op == Op::kWrite) {
    if (!info[2].IsBuffer()) throw std::invalid_argument("spawn write: argument 3 must be a Buffer");
    auto buffer = info[2].As<Napi::Buffer<uint8_t>>();
    // Copied, because the thread outlives this call and must not read memory that JavaScript may
    // change or collect.
    job->bytes.assign(buffer.Data(), buffer.Data() + buffer.Length());
  } else if (job->op != Op::kFlush) {
    // For reads the count becomes the buffer size, filled with zeros.
    job->bytes.assign(Uint32Arg(info, 2), 0);
  }
  // The thread may start before the job is in the map. That works because moving the unique_ptr
  // leaves the Job at the same address. If no thread is created, the unique_ptr frees the job on
  // the throw.
  job->thread = CreateThread(nullptr, 0, JobThread, job.get(), 0, nullptr);
  if (job->thread == nullptr)
    throw std::runtime_error("spawn: CreateThread failed with " + std::to_string(GetLastError()));
  // Ids start at 1 and keep counting after jobs are erased, so an old id does not soon point to a
  // newer job.
  static uint32_t nextId = 1;
  const uint32_t id = nextId++;
  Jobs().emplace(id, std::move(job));
  return Napi::Number::New(info.Env(), id);
}

Napi::Value JoinBinding(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  auto found = Jobs().find(Uint32Arg(info, 0));
  if (found == Jobs().end()) throw std::invalid_argument("join: no such job");
  Job& job = *found->second;
  // On a timeout the job stays in the map and can be joined again; 0 ms just polls. Once the wait
  // succeeds the thread has ended, so its fields can be read without a lock.
  const DWORD waited = WaitForSingleObject(job.thread, Uint32Arg(info, 1));
  if (waited != WAIT_OBJECT_0) return env.Undefined();
  CloseHandle(job.thread);
  Napi::Object outcome = Napi::Object::New(env);
  outcome.Set("returned", job.returned != FALSE);
  outcome.Set("error", job.error);
  if (job.op == Op::kWrite || job.op == Op::kRead) {
    outcome.Set("sleep", job.sleep);
    Napi::Object routine = Napi::Object::New(env);
    routine.Set("ran", job.routineRan);
    routine.Set("onIssuer", job.routineOnIssuer);
    routine.Set("error", job.routineError);
    routine.Set("count", job.routineCount);
    outcome.Set("routine", routine);
  }
  if (job.op != Op::kFlush) {
    Napi::Object result = Napi::Object::New(env);
    result.Set("ok", job.resultOk != FALSE);
    result.Set("error", job.resultError);
    result.Set("count", job.resultCount);
    outcome.Set("result", result);
    outcome.Set("internal", static_cast<double>(job.overlapped.Internal));
    outcome.Set("internalHigh", static_cast<double>(job.overlapped.InternalHigh));
  }
  if (job.op == Op::kRead || job.op == Op::kReadFile) {
    // The whole buffer is returned, not just the part that was read. If 10 bytes are asked for and
    // 4 arrive, count is 4 and the bytes left unfilled are still 0.
    outcome.Set("bytes", Napi::Buffer<uint8_t>::Copy(env, job.bytes.data(), job.bytes.size()));
  }
  if (job.op == Op::kReadFile) outcome.Set("eventSignalled", job.eventSignalled);
  // Comes last because job refers to this entry. A second join with the same id then throws "no
  // such job".
  Jobs().erase(found);
  return outcome;
}

// The completion-routine rule, seen from the issuing thread: a write that the
// device takes at once, then the waits that must not run its routine (a
// plain sleep, another thread's alertable sleep, a wait for that thread), and
// finally the alertable sleep that must.
struct ApcScenario {
  HANDLE file;
  OVERLAPPED overlapped = {};
  // Raised by the routine. The runsAfter fields are samples of it taken after each step, which
  // shows the step in which the routine ran.
  int runs = 0;
  bool onIssuer = false;
  DWORD code = 0, count = 0;
  bool sameOverlapped = false;
  BOOL written = FALSE;
  DWORD errorAfterWrite = 0;
  int runsAfterWrite = 0;
  DWORD plainSleep = 0;
  int runsAfterPlainSleep = 0;
  DWORD otherSleep = 0;
  DWORD otherWait = 0;
  int runsAfterOther = 0;
  DWORD alertableSleep = 0;
  int runsAfterAlertable = 0;
  DWORD idleSleep = 0;
};

void CALLBACK ScenarioRoutine(DWORD code, DWORD count, LPOVERLAPPED overlapped) {
  auto* scenario = static_cast<ApcScenario*>(overlapped->hEvent);
  ++scenario->runs;
  scenario->onIssuer = t_issuer == scenario;
  scenario->code = code;
  scenario->count = count;
  // Checks that the routine received the very OVERLAPPED given to the write, not a copy.
  scenario->sameOverlapped = overlapped == &scenario->overlapped;
}

DWORD WINAPI OtherSleeper(LPVOID parameter) {
  // Completion routines belong to the thread that issued the transfer. This thread issued none, so
  // its alertable sleep should run its full 50 ms and leave runs unchanged.
  static_cast<ApcScenario*>(parameter)->otherSleep = SleepEx(50, TRUE);
  return 0;
}

DWORD WINAPI ScenarioIssuer(LPVOID parameter) {
  auto* s = static_cast<ApcScenario*>(parameter);
  t_issuer = s;
  s->overlapped.hEvent = s;
  // Static, so the bytes stay valid for as long as the write may need them. The length of 3 leaves
  // out the closing zero.
  static const char kBytes[] = "abc";
  SetLastError(0);
  s->written = WriteFileEx(s->file, kBytes, 3, &s->overlapped, ScenarioRoutine);
  s->errorAfterWrite = GetLastError();
  s->runsAfterWrite = s->runs;
  // Not alertable, so a routine already queued has to stay queued.
  s->plainSleep = SleepEx(20, FALSE);
  s->runsAfterPlainSleep = s->runs;
  HANDLE other = CreateThread(nullptr, 0, OtherSleeper, s, 0, nullptr);
  // A plain wait is not alertable either. It also makes otherSleep readable afterwards, since the
  // other thread has ended.
  s->otherWait = WaitForSingleObject(other, INFINITE);
  CloseHandle(other);
  s->runsAfterOther = s->runs;
  // Ends only when a queued routine is delivered. If none is, the thread stays here and
  // ApcScenarioBinding gives up after its own time limit.
  s->alertableSleep = SleepEx(INFINITE, TRUE);
  s->runsAfterAlertable = s->runs;
  // The queue should be empty by now, so this sleep is expected to time out; a second delivery
  // would show in its return value.
  s->idleSleep = SleepEx(10, TRUE);
  return 0;
}

Napi::Value ApcScenarioBinding(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  auto scenario = std::make_unique<ApcScenario>();
  scenario->file = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(HandleArg(info, 0)));
  HANDLE thread = CreateThread(nullptr, 0, ScenarioIssuer, scenario.get(), 0, nullptr);
  if (thread == nullptr) throw std::runtime_error("apcScenario: CreateThread failed");
  // The timed sleeps add up to about 80 ms (20 + 50 + 10), so 5000 ms leaves ample room on a slow
  // machine and still ends a test that hangs.
  if (WaitForSingleObject(thread, 5000) != WAIT_OBJECT_0) {
    scenario.release();  // the thread still uses it
    throw std::runtime_error("apcScenario: the issuing thread did not end within 5 s");
  }
  CloseHandle(thread);
  const ApcScenario& s = *scenario;
  Napi::Object seen = Napi::Object::New(env);
  seen.Set("written", s.written != FALSE);
  seen.Set("errorAfterWrite", s.errorAfterWrite);
  seen.Set("runsAfterWrite", s.runsAfterWrite);
  seen.Set("plainSleep", s.plainSleep);
  seen.Set("runsAfterPlainSleep", s.runsAfterPlainSleep);
  seen.Set("otherSleep", s.otherSleep);
  seen.Set("otherWait", s.otherWait);
  seen.Set("runsAfterOther", s.runsAfterOther);
  seen.Set("alertableSleep", s.alertableSleep);
  seen.Set("runsAfterAlertable", s.runsAfterAlertable);
  seen.Set("idleSleep", s.idleSleep);
  seen.Set("onIssuer", s.onIssuer);
  seen.Set("code", s.code);
  seen.Set("count", s.count);
  seen.Set("sameOverlapped", s.sameOverlapped);
  seen.Set("internal", static_cast<double>(s.overlapped.Internal));
  seen.Set("internalHigh", static_cast<double>(s.overlapped.InternalHigh));
  return seen;
}

}  // namespace

// Scripts reach the probes through these names alone; the threads and routines above stay
// internal.
void RegisterProbes(Napi::Object exports) {
  Export(exports, "spawn", SpawnBinding);
  Export(exports, "join", JoinBinding);
  Export(exports, "apcScenario", ApcScenarioBinding);
}

}  // namespace corvane::sim::control
