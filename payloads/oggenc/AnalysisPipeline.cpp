#include "AnalysisPipeline.h"

#include "Messages.h"

#include <string>

namespace oggenc {

namespace {

// Windows 7's GetActiveProcessorCount, looked up at run time so that the program still starts on
// Windows XP, which lacks it.
unsigned ActiveProcessors() {
  using CountFunction = DWORD(WINAPI*)(WORD);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto count = kernel == nullptr ? nullptr
      : reinterpret_cast<CountFunction>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetActiveProcessorCount")));
  if (count != nullptr) {
    const DWORD processors = count(0xFFFF);  // ALL_PROCESSOR_GROUPS
    if (processors > 0) return processors;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

// Each slot beyond the workers lets the main thread take out the next blocks while the workers
// are busy, so none of them waits for it.
constexpr size_t kSlotsPerWorker = 3;

struct LockGuard {
  explicit LockGuard(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
  ~LockGuard() { LeaveCriticalSection(&section_); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  CRITICAL_SECTION& section_;
};

}  // namespace

unsigned UsableProcessors() {
  unsigned usable = ActiveProcessors();
  // A process started with "start /AFFINITY" (or one of the groups of a machine of more than 64
  // processors) runs on fewer.
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned allowed = 0;
    for (; process != 0; process &= process - 1) ++allowed;
    if (allowed < usable) usable = allowed;
  }
  return usable > 0 ? usable : 1;
}

AnalysisPipeline::AnalysisPipeline(vorbis_dsp_state& dsp, unsigned workers) : dsp_(dsp) {
  if (workers < 2) workers = 2;
  if (workers > MAXIMUM_WAIT_OBJECTS) workers = MAXIMUM_WAIT_OBJECTS;
  InitializeCriticalSection(&lock_);
  slots_.resize(workers * kSlotsPerWorker);
  for (auto& slot : slots_) {
    slot = std::make_unique<Slot>();
    vorbis_block_init(&dsp_, &slot->block);
  }
  tasksWaiting_ = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr);
  blockDone_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DWORD error = (tasksWaiting_ == nullptr || blockDone_ == nullptr) ? GetLastError() : 0;
  for (unsigned i = 0; error == 0 && i < workers; ++i) {
    HANDLE thread = CreateThread(nullptr, 0, &AnalysisPipeline::WorkerEntry, this, 0, nullptr);
    if (thread == nullptr) {
      error = GetLastError();
    } else {
      threads_.push_back(thread);
    }
  }
  if (error != 0) {
    Stop();
    throw Failure{kExitEncoder, L"the Vorbis encoder could not start its threads (Windows error " +
                                    std::to_wstring(error) + L")"};
  }
}

AnalysisPipeline::~AnalysisPipeline() { Stop(); }

void AnalysisPipeline::Stop() {
  if (!threads_.empty()) {
    {
      LockGuard guard(lock_);
      stopping_ = true;
    }
    ReleaseSemaphore(tasksWaiting_, static_cast<LONG>(threads_.size()), nullptr);
    WaitForMultipleObjects(static_cast<DWORD>(threads_.size()), threads_.data(), TRUE, INFINITE);
    for (HANDLE thread : threads_) CloseHandle(thread);
    threads_.clear();
  }
  if (tasksWaiting_ != nullptr) CloseHandle(tasksWaiting_);
  if (blockDone_ != nullptr) CloseHandle(blockDone_);
  tasksWaiting_ = blockDone_ = nullptr;
  for (auto& slot : slots_) {
    if (slot) vorbis_block_clear(&slot->block);
  }
  slots_.clear();
  DeleteCriticalSection(&lock_);
}

DWORD WINAPI AnalysisPipeline::WorkerEntry(void* self) {
  static_cast<AnalysisPipeline*>(self)->Work();
  return 0;
}

void AnalysisPipeline::Work() {
  for (;;) {
    WaitForSingleObject(tasksWaiting_, INFINITE);
    Task task{};
    {
      LockGuard guard(lock_);
      // Queued work is done before a stop is heeded: a stop comes only when nothing is queued, or
      // when the main thread gives up, and then the blocks are not looked at again.
      if (!encodings_.empty()) {
        task = encodings_.front();
        encodings_.pop_front();
      } else if (!spectra_.empty()) {
        task = spectra_.front();
        spectra_.pop_front();
      } else if (stopping_) {
        return;
      } else {
        continue;
      }
    }
    Slot& slot = *task.slot;
    if (task.encode) {
      const bool failed = vorbis_analysis_encode(&slot.block) != 0;
      {
        LockGuard guard(lock_);
        slot.failed = slot.failed || failed;
        slot.stage = Stage::Done;
      }
      SetEvent(blockDone_);
    } else {
      const bool failed = vorbis_analysis_spectrum(&slot.block) != 0;
      LockGuard guard(lock_);
      slot.failed = failed;
      slot.spectrumDone = true;
      AdvanceChain();
    }
  }
}

// The chain runs in block order: each block whose spectrum is done and whose predecessors are
// chained is chained too, and queued for its encoding. A block whose spectrum failed is not
// chained (nor any after it): the main thread reports it.
void AnalysisPipeline::AdvanceChain() {
  for (;;) {
    Slot& slot = *slots_[chainNext_];
    if (slot.stage != Stage::Spectrum || !slot.spectrumDone) return;
    if (slot.failed) {
      slot.stage = Stage::Done;
      SetEvent(blockDone_);
      return;
    }
    vorbis_analysis_chain(&slot.block);
    slot.stage = Stage::Encoding;
    Queue(slot, true);
    chainNext_ = (chainNext_ + 1) % slots_.size();
  }
}

void AnalysisPipeline::Queue(Slot& slot, bool encode) {
  (encode ? encodings_ : spectra_).push_back(Task{&slot, encode});
  ReleaseSemaphore(tasksWaiting_, 1, nullptr);
}

bool AnalysisPipeline::TakeBlock() {
  Slot& slot = *slots_[newest_];
  // The slot is free: its block was emitted, and no worker touches it until it is queued.
  const int taken = vorbis_analysis_blockout_unchained(&dsp_, &slot.block);
  if (taken < 0) throw Failure{kExitEncoder, L"the Vorbis encoder failed on the audio data"};
  if (taken == 0) return false;
  newest_ = (newest_ + 1) % slots_.size();
  ++inFlight_;
  LockGuard guard(lock_);
  slot.stage = Stage::Spectrum;
  slot.spectrumDone = false;
  slot.failed = false;
  Queue(slot, false);
  return true;
}

void AnalysisPipeline::Pump(bool finishing, const std::function<void(vorbis_block&)>& emit) {
  for (;;) {
    bool more = true;
    while (inFlight_ < slots_.size() && (more = TakeBlock())) {
    }
    // Every analyzed block at the front goes out; then, when the slots are all in use or the
    // stream is ending, the oldest block is waited for.
    for (;;) {
      Slot& slot = *slots_[oldest_];
      Stage stage;
      bool failed;
      {
        LockGuard guard(lock_);
        stage = inFlight_ == 0 ? Stage::Free : slot.stage;
        failed = slot.failed;
      }
      if (stage == Stage::Done) {
        if (failed) throw Failure{kExitEncoder, L"the Vorbis encoder failed on the audio data"};
        emit(slot.block);
        {
          LockGuard guard(lock_);
          slot.stage = Stage::Free;
        }
        oldest_ = (oldest_ + 1) % slots_.size();
        --inFlight_;
        continue;
      }
      if (inFlight_ == 0) {
        if (!more) return;  // the dsp state needs more audio, or has ended
        break;
      }
      if (inFlight_ < slots_.size() && more == false && !finishing) return;
      if (inFlight_ < slots_.size() && more) break;  // a slot is free again: take the next block
      WaitForSingleObject(blockDone_, INFINITE);
    }
  }
}

}  // namespace oggenc
