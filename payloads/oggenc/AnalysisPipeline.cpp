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

// Blocks per batch and thread. A batch's stage ends when its last block is done, so the threads
// wait on each other for about half a block per stage: with 16 blocks each that is a few percent,
// and a batch holds a second or two of audio (each block keeps its own copy of the samples and
// its work space, some 100 KB for a long stereo block).
constexpr size_t kBlocksPerThread = 16;
constexpr size_t kMaximumBatch = 256;
// A block's memory grows with the channels: batches of many channels on many processors are
// smaller (8 channels, the most oggenc takes, and 64 workers: 64 blocks, one per worker).
constexpr size_t kChannelBlocks = 512;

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
  if (capacity > kMaximumBatch) capacity = kMaximumBatch;
  const size_t channels = dsp.vi->channels > 0 ? static_cast<size_t>(dsp.vi->channels) : 1;
  if (capacity * channels > kChannelBlocks) capacity = kChannelBlocks / channels;
  if (capacity < workers) capacity = workers;
  for (Batch& batch : batches_) {
    batch.blocks.resize(capacity);
    for (auto& block : batch.blocks) {
      block = std::make_unique<vorbis_block>();
      vorbis_block_init(&dsp_, block.get());
    }
  }
  start_ = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr);
  batchDone_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DWORD error = (start_ == nullptr || batchDone_ == nullptr) ? GetLastError() : 0;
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

void AnalysisPipeline::Stop() {
  if (running_) {
    WaitForSingleObject(batchDone_, INFINITE);
    running_ = false;
  }
  if (!workers_.empty()) {
    stopping_ = true;
    ReleaseSemaphore(start_, static_cast<LONG>(workers_.size()), nullptr);
    WaitForMultipleObjects(static_cast<DWORD>(workers_.size()), workers_.data(), TRUE, INFINITE);
    for (HANDLE thread : workers_) CloseHandle(thread);
    workers_.clear();
  }
  if (start_ != nullptr) CloseHandle(start_);
  if (batchDone_ != nullptr) CloseHandle(batchDone_);
  start_ = batchDone_ = nullptr;
  for (Batch& batch : batches_) {
    for (auto& block : batch.blocks) {
      if (block) vorbis_block_clear(block.get());
    }
    batch.blocks.clear();
  }
}

DWORD WINAPI AnalysisPipeline::WorkerEntry(void* self) {
  static_cast<AnalysisPipeline*>(self)->Work();
  return 0;
}

// A wake-up finds work or none: a worker that wakes after the others have claimed every block of
// the stage simply waits again. The semaphore's release and wait, and the interlocked counters,
// order the writes before them before the reads after them.
void AnalysisPipeline::Work() {
  for (;;) {
    WaitForSingleObject(start_, INFINITE);
    if (stopping_) return;
    Claim();
  }
}

void AnalysisPipeline::Claim() {
  for (;;) {
    const LONG index = InterlockedIncrement(&next_) - 1;
    // Read after the claim: a block of the stage is claimed only after its stage was set up. A
    // claim past the end may meet the next stage's set-up, whose batch is never larger.
    Batch* batch = active_;
    const Stage stage = stage_;
    if (batch == nullptr || index < 0 || index >= static_cast<LONG>(batch->taken)) return;
    vorbis_block* block = batch->blocks[static_cast<size_t>(index)].get();
    const int result = stage == Stage::Spectrum ? vorbis_analysis_spectrum(block)
                                                : vorbis_analysis_encode(block);
    if (result != 0) InterlockedExchange(&failed_, 1);
    if (InterlockedDecrement(&remaining_) == 0) EndStage();
  }
}

// On the worker that finished the stage's last block. After the spectra, the chain runs through
// the batch in order, here, and the encodings are put up; after those, the batch is done.
void AnalysisPipeline::EndStage() {
  Batch& batch = *active_;
  if (stage_ == Stage::Spectrum && failed_ == 0) {
    for (size_t i = 0; i < batch.taken; ++i) vorbis_analysis_chain(batch.blocks[i].get());
    stage_ = Stage::Encoding;
    remaining_ = static_cast<LONG>(batch.taken);
    InterlockedExchange(&next_, 0);
    // This worker goes on claiming; the others are woken for their share.
    if (workers_.size() > 1) ReleaseSemaphore(start_, static_cast<LONG>(workers_.size() - 1), nullptr);
    return;
  }
  SetEvent(batchDone_);
}

void AnalysisPipeline::Start(Batch& batch) {
  active_ = &batch;
  stage_ = Stage::Spectrum;
  remaining_ = static_cast<LONG>(batch.taken);
  InterlockedExchange(&next_, 0);
  running_ = true;
  ReleaseSemaphore(start_, static_cast<LONG>(workers_.size()), nullptr);
}

void AnalysisPipeline::FinishRunning() {
  if (!running_) return;
  WaitForSingleObject(batchDone_, INFINITE);
  running_ = false;
  if (failed_ != 0) throw Failure{kExitEncoder, L"the Vorbis encoder failed on the audio data"};
}

void AnalysisPipeline::Emit(Batch& batch, const std::function<void(vorbis_block&)>& emit) {
  for (size_t i = 0; i < batch.taken; ++i) emit(*batch.blocks[i]);
  batch.taken = 0;
}

// The workers' batch is done: they take the full one, and theirs goes out while they work; it
// is the one to fill next.
void AnalysisPipeline::Hand(Batch& full, const std::function<void(vorbis_block&)>& emit) {
  Batch* analyzed = running_ ? active_ : nullptr;
  FinishRunning();
  Start(full);
  filling_ = &full == &batches_[0] ? &batches_[1] : &batches_[0];
  if (analyzed != nullptr) Emit(*analyzed, emit);
}

void AnalysisPipeline::Pump(bool finishing, const std::function<void(vorbis_block&)>& emit) {
  for (;;) {
    Batch& fill = *filling_;
    const size_t capacity = fill.blocks.size();
    while (fill.taken < capacity) {
      const int result = vorbis_analysis_blockout_unchained(&dsp_, fill.blocks[fill.taken].get());
      if (result < 0) throw Failure{kExitEncoder, L"the Vorbis encoder failed on the audio data"};
      if (result == 0) break;
      ++fill.taken;
    }
    if (fill.taken == capacity) {
      Hand(fill, emit);
      continue;
    }
    if (!finishing) return;  // the dsp state needs more audio
    // The end: the last batch, however small, goes too, and everything is emitted.
    if (fill.taken > 0) Hand(fill, emit);
    Batch* last = running_ ? active_ : nullptr;
    FinishRunning();
    if (last != nullptr) Emit(*last, emit);
    return;
  }
}

}  // namespace oggenc
