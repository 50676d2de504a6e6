// libvorbis's analysis of one stream spread over worker threads, with the very packets that the
// one-thread encoder makes.
//
// Each block's analysis has three stages (vorbis/codec.h as patched here): its spectrum, which
// depends on the block alone; the chain of the decaying peak amplitude, which links the block to
// the ones before it and is cheap; and its encoding, which depends on the block and its place in
// the chain alone. The calling thread takes the blocks out of the dsp state into batches. While
// it fills one batch, the workers analyze the one before: its spectra on all workers at once,
// then the chain through the batch in order, then its encodings on all workers at once. The
// calling thread then hands that batch's blocks to bit-rate management and the Ogg framing in
// order.
//
// Threads come from the Windows API itself (CreateThread, semaphores, events and interlocked
// counters), as on Windows XP. Every wait on a Windows object costs a round trip to the
// wineserver under Wine, so the threads meet a few times per batch, not per block: within a stage
// they claim blocks through an interlocked counter. They run at the process's priority, so a
// script started with "start /LOW" keeps every one of them at idle priority.
#pragma once

#include <vorbis/codec.h>

#include <windows.h>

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
  // Lets the workers end the batch they hold, stops them and frees the blocks.
  ~AnalysisPipeline();
  AnalysisPipeline(const AnalysisPipeline&) = delete;
  AnalysisPipeline& operator=(const AnalysisPipeline&) = delete;

  // Takes out every block the dsp state holds now. Each full batch goes to the workers, and the
  // one before it, analyzed, is handed block by block in order to EMIT, which must pass it to
  // vorbis_bitrate_addblock and take its packets. With FINISHING (the end was written), every
  // block is emitted before it returns. Throws Failure when libvorbis fails on a block; what EMIT
  // throws passes through.
  void Pump(bool finishing, const std::function<void(vorbis_block&)>& emit);

 private:
  enum class Stage { Spectrum, Encoding };
  struct Batch {
    std::vector<std::unique_ptr<vorbis_block>> blocks;
    size_t taken = 0;
  };

  static DWORD WINAPI WorkerEntry(void* self);
  void Work();
  void Claim();
  void EndStage();
  void Start(Batch& batch);
  void FinishRunning();
  void Emit(Batch& batch, const std::function<void(vorbis_block&)>& emit);
  void Hand(Batch& full, const std::function<void(vorbis_block&)>& emit);
  void Stop();

  vorbis_dsp_state& dsp_;
  Batch batches_[2];
  Batch* filling_ = &batches_[0];  // the calling thread's
  bool running_ = false;           // the other batch is with the workers

  // The workers' batch and stage. The calling thread writes them before it releases the workers
  // (and a worker, between the stages of a batch, before it resets next_); a worker reads them
  // after it claims a block.
  Batch* volatile active_ = nullptr;
  volatile Stage stage_ = Stage::Spectrum;
  volatile LONG next_ = 0;       // the next block to claim in the stage
  volatile LONG remaining_ = 0;  // blocks of the stage not yet done
  volatile LONG failed_ = 0;
  volatile bool stopping_ = false;
  HANDLE start_ = nullptr;      // semaphore: work for the workers, or the stop
  HANDLE batchDone_ = nullptr;  // auto-reset event: the workers' batch is analyzed
  std::vector<HANDLE> workers_;
};

}  // namespace oggenc
