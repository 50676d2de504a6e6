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

// The ring holds a second or two of audio: enough that the workers always find a block to go on
// with while one of them is held up, and that the decoder feeding a pipe can run ahead of the
// encoder for a while. Each block keeps its own copy of the samples and its work space, some
// 100 KB for a long stereo block.
constexpr size_t kBlocksPerThread = 32;
constexpr size_t kMaximumRing = 512;
// A block's memory grows with the channels: rings of many channels on many processors are
// smaller (8 channels, the most oggenc takes, and 64 workers: 128 blocks, two per worker).
constexpr size_t kChannelBlocks = 1024;
// A sleeping worker is woken once this many spectra wait for it (or when the calling thread
// itself would wait), so that a decoder slower than the encoder does not cost a wake-up per block.
constexpr LONG kWakeBatch = 4;

// The counters' differences: how far A is ahead of B.
LONG Ahead(LONG a, LONG b) { return static_cast<LONG>(static_cast<ULONG>(a) - static_cast<ULONG>(b)); }
LONG After(LONG a) { return static_cast<LONG>(static_cast<ULONG>(a) + 1u); }
LONG Load(volatile LONG& value) { return InterlockedCompareExchange(&value, 0, 0); }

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
  size_t capacity = kBlocksPerThread * workers;
  if (capacity > kMaximumRing) capacity = kMaximumRing;
  const size_t channels = dsp.vi->channels > 0 ? static_cast<size_t>(dsp.vi->channels) : 1;
  if (capacity * channels > kChannelBlocks) capacity = kChannelBlocks / channels;
  if (capacity < 2 * workers) capacity = 2 * workers;
  slots_ = std::vector<Slot>(capacity);
  for (Slot& slot : slots_) {
    slot.block = std::make_unique<vorbis_block>();
    vorbis_block_init(&dsp_, slot.block.get());
  }
  wake_ = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr);
  progress_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DWORD error = (wake_ == nullptr || progress_ == nullptr) ? GetLastError() : 0;
  for (unsigned i = 0; error == 0 && i < workers; ++i) {
    HANDLE thread = CreateThread(nullptr, 0, &AnalysisPipeline::WorkerEntry, this, 0, nullptr);
    if (thread == nullptr) {
      error = GetLastError();
    } else {
      workers_.push_back(thread);
    }
  }
  if (error != 0) {
    Stop();
    throw Failure{kExitEncoder, L"the Vorbis encoder could not start its threads (Windows error " +
                                    std::to_wstring(error) + L")"};
  }
}

AnalysisPipeline::~AnalysisPipeline() { Stop(); }

// A worker ends once the block in its hands is done; blocks nobody claimed stay as they are.
void AnalysisPipeline::Stop() {
  if (!workers_.empty()) {
    InterlockedExchange(&stopping_, 1);
    ReleaseSemaphore(wake_, static_cast<LONG>(workers_.size()), nullptr);
    WaitForMultipleObjects(static_cast<DWORD>(workers_.size()), workers_.data(), TRUE, INFINITE);
    for (HANDLE thread : workers_) CloseHandle(thread);
    workers_.clear();
  }
  if (wake_ != nullptr) CloseHandle(wake_);
  if (progress_ != nullptr) CloseHandle(progress_);
  wake_ = progress_ = nullptr;
  for (Slot& slot : slots_) {
    if (slot.block) vorbis_block_clear(slot.block.get());
  }
  slots_.clear();
}

DWORD WINAPI AnalysisPipeline::WorkerEntry(void* self) {
  static_cast<AnalysisPipeline*>(self)->Work();
  return 0;
}

AnalysisPipeline::Slot& AnalysisPipeline::SlotOf(LONG sequence) {
  return slots_[static_cast<ULONG>(sequence) % slots_.size()];
}

void AnalysisPipeline::Work() {
  for (;;) {
    if (Load(stopping_) != 0) return;
    if (!RunOne()) Idle();
  }
}

// Claims the block numbered NEXT when it is below LIMIT. Both only grow; the interlocked write
// that raised LIMIT came after the block's earlier stage was done.
bool AnalysisPipeline::Claim(volatile LONG& next, volatile LONG& limit, LONG& sequence) {
  for (;;) {
    const LONG candidate = Load(next);
    if (Ahead(Load(limit), candidate) <= 0) return false;
    if (InterlockedCompareExchange(&next, After(candidate), candidate) == candidate) {
      sequence = candidate;
      return true;
    }
  }
}

// One stage of one block, the oldest encoding first (it is what the calling thread waits for),
// else the oldest spectrum. False when no stage is ready.
bool AnalysisPipeline::RunOne() {
  if (Load(failed_) != 0) return false;
  LONG sequence = 0;
  if (Claim(encodeNext_, chained_, sequence)) {
    Slot& slot = SlotOf(sequence);
    if (vorbis_analysis_encode(slot.block.get()) != 0) {
      InterlockedExchange(&failed_, 1);
    } else {
      InterlockedExchange(&slot.state, kEncoded);
    }
    TellMain();
    return true;
  }
  if (Claim(spectrumNext_, taken_, sequence)) {
    if (Ahead(Load(taken_), Load(spectrumNext_)) >= kWakeBatch) Wake(1);
    Slot& slot = SlotOf(sequence);
    if (vorbis_analysis_spectrum(slot.block.get()) != 0) {
      InterlockedExchange(&failed_, 1);
      TellMain();
    } else {
      InterlockedExchange(&slot.state, kSpectrum);
      AdvanceChain();
    }
    return true;
  }
  return false;
}

bool AnalysisPipeline::ChainCanAdvance() {
  const LONG next = Load(chained_);
  return Ahead(Load(taken_), next) > 0 && Load(SlotOf(next).state) == kSpectrum;
}

// The chain runs in block order, on one thread at a time: the one that holds chainBusy_ carries
// it through every block whose spectrum is done. A spectrum finished meanwhile finds the chain
// busy; its holder looks again after letting go, so no block is left behind.
void AnalysisPipeline::AdvanceChain() {
  while (ChainCanAdvance()) {
    if (InterlockedCompareExchange(&chainBusy_, 1, 0) != 0) return;
    LONG next = Load(chained_);
    LONG count = 0;
    while (Ahead(Load(taken_), next) > 0 && Load(SlotOf(next).state) == kSpectrum) {
      vorbis_analysis_chain(SlotOf(next).block.get());
      next = After(next);
      InterlockedExchange(&chained_, next);
      ++count;
    }
    InterlockedExchange(&chainBusy_, 0);
    // This thread goes on with one of the encodings; others may take the rest.
    if (count > 1) Wake(count - 1);
  }
}

bool AnalysisPipeline::HasWork() {
  return Ahead(Load(chained_), Load(encodeNext_)) > 0 || Ahead(Load(taken_), Load(spectrumNext_)) > 0;
}

// Wakes up to WANTED sleeping workers.
void AnalysisPipeline::Wake(LONG wanted) {
  while (wanted > 0) {
    const LONG idle = Load(idle_);
    if (idle <= 0) return;
    const LONG woken = idle < wanted ? idle : wanted;
    if (InterlockedCompareExchange(&idle_, idle - woken, idle) == idle) {
      ReleaseSemaphore(wake_, woken, nullptr);
      return;
    }
  }
}

// A worker with nothing to do counts itself idle before it looks once more, and whoever makes
// work looks at the count after publishing it, so one of the two always sees the other. A worker
// that finds work after all takes its count back, unless a waker has already taken it, in which
// case a release is on its way and the wait below returns at once.
void AnalysisPipeline::Idle() {
  InterlockedIncrement(&idle_);
  if ((HasWork() && Load(failed_) == 0) || Load(stopping_) != 0) {
    for (;;) {
      const LONG idle = Load(idle_);
      if (idle <= 0) break;
      if (InterlockedCompareExchange(&idle_, idle - 1, idle) == idle) return;
    }
  }
  WaitForSingleObject(wake_, INFINITE);
}

// After a block's encoding (or a failure): the calling thread may be waiting for it.
void AnalysisPipeline::TellMain() {
  if (Load(mainWaiting_) != 0 && InterlockedExchange(&mainWaiting_, 0) != 0) SetEvent(progress_);
}

// The calling thread has no block to take: it does a stage itself, or else waits until some
// worker has encoded a block or failed. Every stage not in a worker's hands is ready to claim by
// then, or the workers will make it so, so the wait always ends.
void AnalysisPipeline::HelpOrWait() {
  Wake(Ahead(Load(taken_), Load(spectrumNext_)));
  if (RunOne()) return;
  InterlockedExchange(&mainWaiting_, 1);
  const bool front = Ahead(Load(taken_), emitted_) > 0 && Load(SlotOf(emitted_).state) == kEncoded;
  if (front || Load(failed_) != 0 || HasWork()) {
    InterlockedExchange(&mainWaiting_, 0);
    return;
  }
  WaitForSingleObject(progress_, INFINITE);
}

void AnalysisPipeline::EmitReady(const std::function<void(vorbis_block&)>& emit) {
  while (Ahead(Load(taken_), emitted_) > 0) {
    Slot& slot = SlotOf(emitted_);
    if (Load(slot.state) != kEncoded) return;
    emit(*slot.block);
    InterlockedExchange(&emitted_, After(emitted_));
  }
}

void AnalysisPipeline::Pump(bool finishing, const std::function<void(vorbis_block&)>& emit) {
  for (;;) {
    if (Load(failed_) != 0) throw Failure{kExitEncoder, L"the Vorbis encoder failed on the audio data"};
    EmitReady(emit);
    bool needsAudio = false;
    while (Ahead(taken_, emitted_) < static_cast<LONG>(slots_.size())) {
      Slot& slot = SlotOf(taken_);
      // Free since its block was emitted; nobody else looks at it until taken_ passes it.
      slot.state = kTaken;
      const int result = vorbis_analysis_blockout_unchained(&dsp_, slot.block.get());
      if (result < 0) throw Failure{kExitEncoder, L"the Vorbis encoder failed on the audio data"};
      if (result == 0) {
        needsAudio = true;
        break;
      }
      InterlockedExchange(&taken_, After(taken_));
      if (Ahead(taken_, Load(spectrumNext_)) >= kWakeBatch) Wake(1);
    }
    if (needsAudio) {
      if (!finishing) return;
      if (Ahead(taken_, emitted_) == 0) return;  // the end: everything is out
    }
    // The ring is full, or the end was written and blocks are still in work.
    HelpOrWait();
  }
}

}  // namespace oggenc
