// libvorbis's analysis of one stream spread over worker threads, with the very packets that the
// one-thread encoder makes.
//
// Each block's analysis has three stages (vorbis/codec.h as patched here): its spectrum, which
// depends on the block alone; the chain of the decaying peak amplitude, which links the block to
// the ones before it and is cheap; and its encoding, which depends on the block and its place in
// the chain alone. The main thread takes the blocks out of the dsp state in order; the workers
// compute spectra and encodings in any order and the chain strictly in order; the main thread
// hands the analyzed blocks to bit-rate management and the Ogg framing in order again.
//
// Threads come from the Windows API itself (CreateThread, critical sections, semaphores and
// events), as on Windows XP. They run at the process's priority, so a script started with
// "start /LOW" keeps every worker at idle priority too.
#pragma once

#include <vorbis/codec.h>

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace oggenc {

// How many threads can run this process's work at once: the processors Windows has active
// (GetActiveProcessorCount where the system has it, Windows 7 on; before that, the count
// GetSystemInfo gives), no more than the process's affinity mask allows. At least 1.
unsigned UsableProcessors();

class AnalysisPipeline {
 public:
  // WORKERS threads (2 or more; at most 64) analyze the blocks of DSP, which must have been set
  // up with vorbis_analysis_init and outlive the pipeline. Throws Failure when Windows refuses
  // the threads or their synchronisation.
  AnalysisPipeline(vorbis_dsp_state& dsp, unsigned workers);
  // Stops the workers (after the blocks they hold) and frees the blocks.
  ~AnalysisPipeline();
  AnalysisPipeline(const AnalysisPipeline&) = delete;
  AnalysisPipeline& operator=(const AnalysisPipeline&) = delete;

  // Takes out every block the dsp state holds now and hands each analyzed block, oldest first,
  // to EMIT, which must pass it to vorbis_bitrate_addblock and take its packets. Returns when the
  // dsp state needs more audio; with FINISHING (the end was written), only when every block has
  // been emitted. Throws Failure when libvorbis fails on a block; what EMIT throws passes through.
  void Pump(bool finishing, const std::function<void(vorbis_block&)>& emit);

 private:
  enum class Stage { Free, Spectrum, Encoding, Done };
  struct Slot {
    vorbis_block block;
    Stage stage = Stage::Free;
    bool spectrumDone = false;
    bool failed = false;
  };
  struct Task {
    Slot* slot;
    bool encode;
  };

  static DWORD WINAPI WorkerEntry(void* self);
  void Work();
  bool TakeBlock();
  void AdvanceChain();  // with the lock held
  void Queue(Slot& slot, bool encode);  // with the lock held
  void Stop();

  vorbis_dsp_state& dsp_;
  std::vector<std::unique_ptr<Slot>> slots_;
  size_t oldest_ = 0;    // the next slot to emit
  size_t newest_ = 0;    // the next slot to fill
  size_t inFlight_ = 0;  // slots between them
  size_t chainNext_ = 0; // the next slot for the chain (workers only, under the lock)

  CRITICAL_SECTION lock_;
  HANDLE tasksWaiting_ = nullptr;  // semaphore: one count per queued task or stop request
  HANDLE blockDone_ = nullptr;     // auto-reset event: an encoding has ended
  std::deque<Task> encodings_;     // taken before spectra, so that the oldest blocks finish first
  std::deque<Task> spectra_;
  bool stopping_ = false;
  std::vector<HANDLE> threads_;
};

}  // namespace oggenc
